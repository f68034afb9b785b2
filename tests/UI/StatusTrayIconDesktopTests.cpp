/*
 * Checks the tray icon in a session that has no status area. Showing it there fails with a message
 * on stderr, but its icon, tooltip and menu can still be set and read back, which is what the
 * other tests rely on. Menu content starts as MenuBarMenu inputs, becomes a list of entries, and
 * is turned into actions by the tray or by the static fillMenu. The last test saves pictures of
 * the menu in several states.
 */
#include "UI/StatusTrayIcon.h"

#include "App/MenuBarMenu.h"

#include "Screenshots.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

TEST(StatusTrayIcon, WithoutAStatusAreaHostItSaysSoAndTheAppGoesOn)
{
    // The test session has no status-area host (nobody owns the StatusNotifierWatcher name).
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    StatusTrayIcon tray;
    // Capturing starts after the tray is constructed, so only what show() prints is examined.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tray.show());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no status area"), std::string::npos) << said;
}

TEST(StatusTrayIcon, TheIconFollowsTheStatus)
{
    using Kind = StatusTrayIcon::IconKind;
    // Six statuses share four looks: ready, transcribing and cleaning up all keep the plain
    // microphone, while recording, loading and error each have their own.
    const std::pair<AppStatus, Kind> cases[] = {
        { AppStatus::ready, Kind::microphone },
        { AppStatus::transcribing, Kind::microphone },
        { AppStatus::cleaningUp, Kind::microphone },
        { AppStatus::recording, Kind::microphoneRed },
        { AppStatus::loading, Kind::ellipsis },
        { AppStatus::error, Kind::warning },
    };
    // One tray goes through all the rows, so each status must replace the look of the one before.
    // After recording, for example, loading has to turn the red microphone into the ellipsis.
    StatusTrayIcon tray;
    for (const auto& [status, kind] : cases) {
        tray.setStatus(status);
        EXPECT_EQ(tray.iconKind(), kind) << rawValue(status).toStdString();
        EXPECT_FALSE(tray.trayIcon()->icon().isNull());
        EXPECT_TRUE(tray.trayIcon()->toolTip().endsWith(rawValue(status)));
    }
    // the four looks differ
    const QImage red = StatusTrayIcon::icon(Kind::microphoneRed).pixmap(32).toImage();
    EXPECT_NE(red, StatusTrayIcon::icon(Kind::ellipsis).pixmap(32).toImage());
    EXPECT_NE(red, StatusTrayIcon::icon(Kind::warning).pixmap(32).toImage());
    EXPECT_NE(red, StatusTrayIcon::icon(Kind::microphone).pixmap(32).toImage());
}

// Reads the menu back as plain strings, triggers three of its actions and checks which values the
// callback receives, and in what order.
TEST(StatusTrayIcon, TheMenuCarriesTheEntriesAndReportsTheChosenAction)
{
    MenuBarMenu::Inputs inputs;
    inputs.version = QStringLiteral("0.1.0");
    inputs.status = AppStatus::error;
    inputs.errorMessage = QStringLiteral("Window Text (AT-SPI) unavailable \u2014 turn it on, then click Retry");
    StatusTrayIcon tray;
    QList<MenuBarMenu::Action> chosen;
    tray.setEntries(MenuBarMenu::entries(inputs), [&](MenuBarMenu::Action action) { chosen << action; });

    QStringList titles;
    for (QAction* action : tray.menu()->actions()) {
        // Flattens each action to one string so that a single comparison covers order, wording and
        // enabled state. A separator becomes "---" and a disabled row gets " (text)", as the
        // version row does.
        titles << (action->isSeparator()
                ? QStringLiteral("---")
                : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (text)")));
    }
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Settings..."), QStringLiteral("Debug Log..."),
            QStringLiteral("Vornt Saffel v0.1.0 (text)"),
            QStringLiteral("Window Text (AT-SPI) unavailable \u2014 turn it on, then click Retry (text)"),
            QStringLiteral("Check Window Text (AT-SPI)..."), QStringLiteral("Retry"), QStringLiteral("---"),
            QStringLiteral("Check for Updates"), QStringLiteral("---"), QStringLiteral("Quit") }));
    EXPECT_EQ(tray.menu()->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // Positions count from 0 and include text rows and separators. In the list above, 4 is the row
    // that checks window text and 5 is Retry, so adding a row before them means changing these
    // numbers.
    tray.menu()->actions().at(4)->trigger();
    tray.menu()->actions().at(5)->trigger();
    tray.menu()->actions().last()->trigger();
    EXPECT_EQ(chosen,
        (QList<MenuBarMenu::Action> { MenuBarMenu::Action::openAccessibilitySettings,
            MenuBarMenu::Action::retryHotkeyMonitor, MenuBarMenu::Action::quit }));

    // a rebuild replaces the entries
    tray.setEntries(MenuBarMenu::pendingEntries(), {});
    // Separators count too. The first menu had ten actions, so appending instead of replacing
    // would give 15.
    EXPECT_EQ(tray.menu()->actions().size(), 5);
}

namespace {

// Renders a menu that is never shown and needs no tray. The callback is empty because nothing gets
// triggered.
QPixmap pictureOf(const QList<MenuBarMenu::Entry>& entries)
{
    QMenu menu;
    StatusTrayIcon::fillMenu(&menu, entries, {});
    // A menu that was never shown has not been given its final size yet, so it is sized to its
    // contents before the grab.
    menu.adjustSize();
    return menu.grab();
}

} // namespace

// The pictures are for looking at: the checks confirm only that each one was saved, not what it
// shows.
TEST(StatusTrayIcon, PicturesOfTheMenu)
{
    MenuBarMenu::Inputs ready;
    ready.version = QStringLiteral("0.1.0");
    ready.saffelChatEnabled = true;
    ready.meetingTranscriptEnabled = true;
    EXPECT_TRUE(saveScreenshot(pictureOf(MenuBarMenu::entries(ready)), QStringLiteral("menu-ready")));

    // Each later state starts as a copy of the ready one, so the pictures differ only by the
    // fields set after the copy.
    MenuBarMenu::Inputs downloading = ready;
    downloading.status = AppStatus::loading;
    downloading.cleanupModelState = CleanupModelState::downloading(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, 0.42);
    downloading.updateAvailable = true;
    EXPECT_TRUE(saveScreenshot(pictureOf(MenuBarMenu::entries(downloading)), QStringLiteral("menu-download-update")));

    MenuBarMenu::Inputs error = ready;
    error.status = AppStatus::error;
    error.errorMessage = QStringLiteral("Window Text (AT-SPI) unavailable \u2014 turn it on, then click Retry");
    EXPECT_TRUE(saveScreenshot(pictureOf(MenuBarMenu::entries(error)), QStringLiteral("menu-error")));

    MenuBarMenu::Inputs wayland = ready;
    wayland.status = AppStatus::error;
    wayland.errorMessage = MenuBarMenu::waylandChordsMessage();
    EXPECT_TRUE(saveScreenshot(pictureOf(MenuBarMenu::entries(wayland)), QStringLiteral("menu-error-wayland")));

    EXPECT_TRUE(saveScreenshot(pictureOf(MenuBarMenu::pendingEntries()), QStringLiteral("menu-pending")));
}
