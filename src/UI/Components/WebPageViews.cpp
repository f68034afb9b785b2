#include "UI/Components/WebPageViews.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QPluginLoader>

#include <memory>
#include <utility>

// Qt's own modules (the web engine among them) set the process-wide shared context through this
// exported function of QtGui; it has no public header.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

WebPageViewFactory* loadedFactory = nullptr;
QOpenGLContext* sharedContext = nullptr;

void deleteSharedOpenGLContext()
{
    if (QOpenGLContext::globalShareContext() == sharedContext) {
        qt_gl_set_global_share_context(nullptr);
    }
    delete std::exchange(sharedContext, nullptr);
}

// The context the web engine shares its textures with the widgets through (what Qt makes at start
// under Qt::AA_ShareOpenGLContexts), made now instead. Without one the engine would warn that it
// was loaded late and draw without OpenGL.
void provideSharedOpenGLContext()
{
    if (QOpenGLContext::globalShareContext() != nullptr) {
        return;
    }
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // the engine then draws without OpenGL, as it does on a display that has none
        return;
    }
    sharedContext = context.release();
    qt_gl_set_global_share_context(sharedContext);
    // before the application object takes the display connection down
    qAddPostRoutine(deleteSharedOpenGLContext);
}

}  // namespace

QString WebPageViews::pluginFileName()
{
    return QStringLiteral("libvs_web_page_view.so");
}

QStringList WebPageViews::pluginDirectories()
{
    const QString app = QCoreApplication::applicationDirPath();
    QStringList directories{app, QDir::cleanPath(app + QStringLiteral("/../lib/vorntsaffel"))};
#ifdef VS_WEB_PAGE_PLUGIN_BUILD_DIR
    directories.append(QStringLiteral(VS_WEB_PAGE_PLUGIN_BUILD_DIR));
#endif
    directories.removeDuplicates();
    return directories;
}

bool WebPageViews::isLoaded()
{
    return loadedFactory != nullptr;
}

std::expected<WebPageView*, QString> WebPageViews::create(QWidget* parent)
{
    if (loadedFactory == nullptr) {
        QString file;
        for (const QString& directory : pluginDirectories()) {
            if (QFileInfo::exists(directory + QLatin1Char('/') + pluginFileName())) {
                file = directory + QLatin1Char('/') + pluginFileName();
                break;
            }
        }
        if (file.isEmpty()) {
            return std::unexpected(QStringLiteral("The web view plugin %1 is missing (looked in %2).")
                                       .arg(pluginFileName(), pluginDirectories().join(QStringLiteral(", "))));
        }
        provideSharedOpenGLContext();
        QPluginLoader loader(file);
        // the engine's library stays loaded for the rest of the run anyway
        loader.setLoadHints(QLibrary::PreventUnloadHint);
        QObject* root = loader.instance();
        auto* factory = qobject_cast<WebPageViewFactory*>(root);
        if (factory == nullptr) {
            return std::unexpected(QStringLiteral("The web view plugin %1 could not be loaded: %2").arg(file, loader.errorString()));
        }
        loadedFactory = factory;
    }
    WebPageView* view = loadedFactory->create(parent);
    if (view == nullptr) {
        return std::unexpected(QStringLiteral("The web view plugin made no view."));
    }
    return view;
}
