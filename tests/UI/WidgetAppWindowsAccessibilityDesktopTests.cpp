// Every window of the app as a screen reader meets it: no picture is named by its internal symbol
// id. The windows are opened as a user opens them (the main window with a note, each settings page
// clicked with the real pointer, the debug log, the voice chat's panel, each setup page) and their
// accessibility trees walked.
#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsSection.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "UI/OnboardingWindow/OnboardingView.h"
#include "UI/SettingsWindow/SettingsSidebarRow.h"
#include "UI/SettingsWindow/SettingsView.h"
#include "UI/SettingsWindow/SettingsWindowController.h"

#include "AccessibleNameProbe.h"
#include "MainWindowDesktopRig.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Walks the accessibility trees of the app's windows and fails when a picture's accessible name is
// a bare symbol id. The fixture builds on the main window's rig, swaps in a test permission client
// for its lifetime and gathers offending names from the visible top-level windows. One test checks
// the classifier on plain strings, one goes through the main window, settings, debug log and chat
// panel, and the last steps through the setup pages in a window of its own. Both window tests
// collect names over all their states and assert once at the end, so a failure lists the offenders
// together.
class AppWindowsRig : public MainWindowDesktopRig {
protected:
    // current() hands out a reference, so this assignment replaces the client for whoever asks
    // afterwards. The initializer of savedClient has already run when this body starts, so it
    // holds the earlier client.
    AppWindowsRig() { PermissionChecker::current() = PermissionChecker::Client::testClient(); }
    ~AppWindowsRig() override
    {
        // Background jobs finish first and their queued answers are delivered next, both with the
        // test client still in place. Restoring the client earlier would let late work reach the
        // wrong one.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::current() = savedClient;
    }

    QString writeNote() const
    {
        const QString file = archive() + QStringLiteral("/2026-01-01/standup.md");
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function
        // that returns a value.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("# Standup\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n- Ship the build\n\n## Transcript\n\n"
                  "**Speaker 1** (00:01): We ship on Friday.\n");
        return file;
    }

    // Every symbol-id name of every top-level window now open, each line naming its window.
    static QStringList symbolIDNamesOfEveryWindow()
    {
        QStringList found;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // topLevelWidgets() lists windows for as long as they exist, so those that are closed
            // or not yet shown are passed over.
            if (!window->isVisible()) {
                continue;
            }
            for (const QString& line : accessiblenames::symbolIDNames(window)) {
                found << window->windowTitle() + QStringLiteral(" / ") + line;
            }
        }
        return found;
    }

    PermissionChecker::Client savedClient = PermissionChecker::current();
};

using WidgetAppWindows = AppWindowsRig;

TEST(AccessibleNameProbe, TellsSymbolIDsFromWords)
{
    for (const char* symbol : { "brain.head.profile", "tray.and.arrow.down", "checkmark.circle.fill",
             "lock.shield.fill", "battery.75percent", "wifi.slash", "chevron.right" }) {
        EXPECT_TRUE(accessiblenames::isSymbolID(QLatin1String(symbol))) << symbol;
    }
    // The near misses: a file name, a host name and a version hold dots just as symbol ids do, so
    // a dot alone must not decide.
    for (const char* words : { "", "Add to Brain", "Granted", "notes.md", "console.anthropic.com",
             "Right Super + Right Alt", "Vornt Saffel v0.1.0", "ggml-small.en" }) {
        EXPECT_FALSE(accessiblenames::isSymbolID(QLatin1String(words))) << words;
    }
}

TEST_F(WidgetAppWindows, NoWindowNamesAPictureByItsSymbol)
{
    appState->settings().setSaffelChatEnabled(true);
    ASSERT_TRUE(showWindow());
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("accessibility-home")));
    state().openFile(writeNote());
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("accessibility-note")));
    // The first pass, with the note open. Later passes walk any window that is still open again,
    // so one line can come up several times until removeDuplicates() folds it.
    QStringList found = symbolIDNamesOfEveryWindow();

    appState->showSettings();
    SettingsWindowController& settings = desktop->settingsWindowController();
    // Exposure is reported by the window system some time after the call. The order of the checks
    // matters: a widget has no windowHandle() to ask before it has been shown.
    ASSERT_TRUE(spinUntil([&] {
        return settings.window() && settings.window()->isVisible() && settings.window()->windowHandle()->isExposed();
    }));
    for (SettingsSection section : allCases<SettingsSection>()) {
        SettingsSidebarRow* row = settings.view()->row(section);
        // The real pointer works in screen coordinates, hence the mapping. Waiting for the
        // selected section shows that the click landed; otherwise the loop could walk the previous
        // page a second time.
        clickAt(row->mapToGlobal(row->rect().center()));
        ASSERT_TRUE(spinUntil([&] { return settings.view()->state().selectedSection() == section; }))
            << rawValue(section).toStdString();
        settle();
        found << symbolIDNamesOfEveryWindow();
    }
    appState->showDebugLog();
    appState->showSaffelChat();
    settle();
    found << symbolIDNamesOfEveryWindow();
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WidgetAppWindows, NoSetupPageNamesAPictureByItsSymbol)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Setup"));
    // The window on the stack is the view's parent and destroys it with itself. The callback
    // returns a future that is already finished.
    auto* view = new OnboardingView(
        OnboardingServices::of(*appState), [] { return QtFuture::makeReadyFuture(); }, OnboardingView::Pages {},
        &window);
    window.resize(640, 760);
    // No layout holds the view, so it has to be given the window's 640 × 760 by hand.
    view->resize(window.size());
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    QStringList found;
    for (int step = 1; step <= 5; ++step) {
        view->setCurrentStep(step);
        settle();
        found << accessiblenames::symbolIDNames(&window);
    }
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

} // namespace
