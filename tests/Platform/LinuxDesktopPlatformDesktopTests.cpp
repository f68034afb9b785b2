// Which way each service works in a Wayland session, by what the compositor offers: the headless
// sway of scripts/headless-session, and a session whose compositor offers nothing of ours.
#include "Platform/Linux/LinuxDesktopPlatform.h"

#include "Platform/GlobalShortcutsService.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Platform/Linux/ScreenshotPortalCapturer.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "support/HeadlessWayland.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets the variables for its scope and puts back what they were.
struct ScopedEnvironment {
    explicit ScopedEnvironment(const QMap<QByteArray, QByteArray>& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it) {
            saved.insert(
                it.key(), qEnvironmentVariableIsSet(it.key()) ? std::optional(qgetenv(it.key())) : std::nullopt);
            it.value().isNull() ? qunsetenv(it.key()) : qputenv(it.key(), it.value());
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            it.value() ? qputenv(it.key(), *it.value()) : qunsetenv(it.key());
        }
    }
    QMap<QByteArray, std::optional<QByteArray>> saved;
};

} // namespace

TEST(LinuxDesktopPlatform, AWaylandSessionTakesEachServiceWhereItsCompositorOffersIt)
{
    ASSERT_TRUE(HeadlessWayland::isAvailable()) << "the headless session runs no sway (scripts/headless-session)";
    QTemporaryDir empty;
    struct Case {
        const char* session;
        QByteArray display;
        QByteArray swaySocket;
        const char* pasteboard;
        const char* keyPoster;
        const char* windows;
        bool windowPictures;
    };
    const Case cases[] = {
        { "sway", HeadlessWayland::display().toUtf8(), HeadlessWayland::swaySocket().toUtf8(), "wayland-data-control",
            "wayland-virtual-keyboard", "sway-ipc", true },
        // no clipboard control: a portal's keystroke would paste the clipboard's old text; the window
        // in front from the accessibility bus, which tells no frame to cut a picture to
        { "a compositor with none of our protocols", empty.filePath(QStringLiteral("none")).toUtf8(), QByteArray(),
            "qt-wayland", "none", "at-spi", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        ScopedEnvironment environment({ { "WAYLAND_DISPLAY", c.display }, { "SWAYSOCK", c.swaySocket },
            { "XDG_SESSION_TYPE", "wayland" }, { "DISPLAY", QByteArray() } });
        // as make() has them before it takes the Wayland session's
        DesktopPlatform::Services services;
        services.pasteboard = std::make_shared<QtClipboardPasteboard>();
        services.windowCapturer = std::make_shared<X11WindowCapturer>();
        LinuxDesktopPlatform::useWaylandServices(services);
        const auto ways = LinuxDesktopPlatform::describe(services);
        EXPECT_TRUE(ways.wayland);
        EXPECT_EQ(ways.pasteboard.toStdString(), c.pasteboard);
        EXPECT_EQ(ways.keyPoster.toStdString(), c.keyPoster);
        EXPECT_EQ(ways.windows.toStdString(), c.windows);
        EXPECT_EQ(dynamic_cast<ScreenshotPortalCapturer*>(services.windowCapturer.get()) != nullptr, c.windowPictures);
        if (!c.windowPictures) {
            EXPECT_FALSE(services.windowCapturer) << "XWayland's screen shows only its own clients";
        }
        ASSERT_TRUE(services.globalShortcuts) << "the shortcuts portal is asked in every Wayland session";
        EXPECT_EQ(services.globalShortcuts->state(), GlobalShortcutsService::State::idle)
            << "bound when the chord monitor starts";
    }
}
