#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>

// Pictures of the windows for a reviewer: PNG files in the build folder's "screenshots"
// (VS_SCREENSHOTS_DIR overrides it).
inline QString screenshotsFolder()
{
    QString folder = qEnvironmentVariable("VS_SCREENSHOTS_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    }
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// Saves the picture as <name>.png; true when it was written.
inline bool saveScreenshot(const QPixmap& picture, const QString& name)
{
    return !picture.isNull()
        && picture.save(screenshotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}
