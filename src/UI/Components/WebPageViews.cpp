#include "UI/Components/WebPageViews.h"

#include "Support/RuntimePlugin.h"

#include <QCoreApplication>
#include <QOpenGLContext>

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

} // namespace

QString WebPageViews::pluginFileName()
{
    return QStringLiteral("libvs_web_page_view.so");
}

QStringList WebPageViews::pluginDirectories()
{
    return RuntimePlugin::directories();
}

bool WebPageViews::isLoaded()
{
    return loadedFactory != nullptr;
}

std::expected<WebPageView*, QString> WebPageViews::create(QWidget* parent)
{
    if (loadedFactory == nullptr) {
        static RuntimePlugin plugin(pluginFileName(), QStringLiteral("The web view plugin"));
        // (before the engine is loaded: it looks for the shared context as it starts)
        if (!plugin.locate().isEmpty()) {
            provideSharedOpenGLContext();
        }
        const auto factory = plugin.get<WebPageViewFactory>();
        if (!factory) {
            return std::unexpected(factory.error());
        }
        loadedFactory = *factory;
    }
    WebPageView* view = loadedFactory->create(parent);
    if (view == nullptr) {
        return std::unexpected(QStringLiteral("The web view plugin made no view."));
    }
    return view;
}
