/*
 * Builds paths as text from Qt's standard locations and creates no folder itself. The generic
 * locations carry no application name of their own, so it is appended here, which keeps the paths
 * independent of the name set on QCoreApplication.
 */
#include "Support/AppPaths.h"

#include "Support/AppIdentity.h"
#include "Support/UuidString.h"

#include <QDir>
#include <QStandardPaths>

QString AppPaths::applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
        + AppIdentity::name();
}

QString AppPaths::configuration()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + AppIdentity::name();
}

QString AppPaths::cache()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')
        + AppIdentity::name();
}

QString AppPaths::documents()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt returns an empty string when it cannot determine the location.
    return path.isEmpty() ? QDir::homePath() + QLatin1String("/Documents") : path;
}

QString AppPaths::meetingChunkDirectory(const QUuid& sessionID)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')
        + AppIdentity::name() + QLatin1String("/meeting-") + UuidString::from(sessionID) + QLatin1String("/chunks");
}
