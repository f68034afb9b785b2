/*
 * Finds a plugin library in a short list of directories and keeps its root object once loaded.
 * instance checks the cached root_, then calls locate and loads what it finds; a failure is not
 * cached, so the next call searches again.
 */
#include "Support/RuntimePlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPluginLoader>

#include <utility>

RuntimePlugin::RuntimePlugin(QString fileName, QString what)
    : fileName_(std::move(fileName))
    , what_(std::move(what))
{
}

QStringList RuntimePlugin::directories()
{
    const QString app = QCoreApplication::applicationDirPath();
    // With the executable in /opt/app/bin, the second entry becomes /opt/app/lib/vorntsaffel.
    QStringList directories { app, QDir::cleanPath(app + QStringLiteral("/../lib/vorntsaffel")) };
#ifdef VS_PLUGIN_BUILD_DIR
    directories.append(QStringLiteral(VS_PLUGIN_BUILD_DIR));
#endif
    directories.removeDuplicates();
    return directories;
}

QString RuntimePlugin::locate() const
{
    for (const QString& directory : directories()) {
        const QString file = directory + QLatin1Char('/') + fileName_;
        if (QFileInfo::exists(file)) {
            return file;
        }
    }
    return {};
}

std::expected<QObject*, QString> RuntimePlugin::instance()
{
    // Held through the whole load, so simultaneous first callers wait and then get the same root
    // object.
    QMutexLocker lock(&mutex_);
    if (root_ != nullptr) {
        return root_;
    }
    const QString file = locate();
    if (file.isEmpty()) {
        return std::unexpected(QStringLiteral("%1 %2 is missing (looked in %3).")
                                   .arg(what_, fileName_, directories().join(QStringLiteral(", "))));
    }
    QPluginLoader loader(file);
    // Keeps the library mapped until the process ends, so the code behind root_ outlives the local
    // loader.
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    QObject* root = loader.instance();
    if (root == nullptr) {
        return std::unexpected(QStringLiteral("%1 %2 could not be loaded: %3").arg(what_, file, loader.errorString()));
    }
    root_ = root;
    return root_;
}

bool RuntimePlugin::isLoaded()
{
    QMutexLocker lock(&mutex_);
    return root_ != nullptr;
}
