/*
 * Returns the version the build defines; without it, compilation stops.
 */
#include "Support/AppIdentity.h"

#ifndef VS_APP_VERSION
#error "VS_APP_VERSION comes from the project version (src/CMakeLists.txt)"
#endif

QString AppIdentity::version()
{
    return QStringLiteral(VS_APP_VERSION);
}
