#include "Support/AppPaths.h"

#include "Support/AppIdentity.h"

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

QString AppPaths::documents()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return path.isEmpty() ? QDir::homePath() + QLatin1String("/Documents") : path;
}
