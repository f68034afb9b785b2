// The help a user reads when a capability is missing: the dialog the tray's "Open … Settings"
// entries show, with the desktop's own answers filled in from a worker thread.
#include "UI/PermissionHelpDialog.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/LinuxPermissionProbe.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QApplication>

#include <gtest/gtest.h>

// Follows one request from the permission checker to the dialog, then a second that takes the
// first one's place. The platform services and the settings handler are shared by the whole
// process, so the test resets both at its end.
TEST(PermissionHelpDialog, TheTraysEntryShowsWhatIsMissingAndHowToFixIt)
{
    // a desktop whose sound server is gone; the rest is the headless session's
    LinuxPermissionProbe::Options options;
    // Nothing listens at this path, so the microphone check finds no server, whatever sound server
    // the machine itself runs.
    options.pulseServer = "unix:/nonexistent/pulse/native";
    options.timeoutMs = 1000;
    DesktopPlatform::Services services;
    services.permissions = std::make_shared<LinuxPermissionProbe>(options);
    DesktopPlatform::install(services);
    PermissionHelpDialog::install();

    PermissionChecker::openMicrophoneSettings();
    PermissionHelpDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The active window is tried first. A dialog that is visible but was not activated is
        // found in the list of top-level widgets instead; the cast gives null for windows of
        // another type.
        dialog = QApplication::activeWindow() ? qobject_cast<PermissionHelpDialog*>(QApplication::activeWindow())
                                              : nullptr;
        if (dialog == nullptr) {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<PermissionHelpDialog*>(widget); found && found->isVisible()) {
                    dialog = found;
                }
            }
        }
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Microphone"));
    // The dialog appears before its report does, since the answers come from a worker thread,
    // hence the separate and longer wait.
    ASSERT_TRUE(spinUntil([&] { return dialog->hasReport(); }, std::chrono::seconds(20)));
    const QString report = dialog->reportText();
    EXPECT_TRUE(report.contains(QStringLiteral("Microphone: missing. No sound server answers")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Global Keys (X Server): available"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Window Text (AT-SPI): available"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Secret Service: available"))) << report.toStdString();
    drainEvents();
    EXPECT_TRUE(saveScreenshot(dialog->grab(), QStringLiteral("permission-help-microphone")));

    // a second entry replaces the first dialog
    PermissionChecker::openInputMonitoringSettings();
    // Old and new dialog may both be there for a moment, so this spins until exactly one is
    // visible and it bears the new title.
    ASSERT_TRUE(spinUntil([] {
        int visible = 0;
        QString title;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<PermissionHelpDialog*>(widget); found && found->isVisible()) {
                ++visible;
                title = found->windowTitle();
            }
        }
        return visible == 1 && title == QStringLiteral("Global Keys (X Server)");
    }));
    // its own check of the desktop ends before the probe goes
    ASSERT_TRUE(spinUntil(
        [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<PermissionHelpDialog*>(widget);
                    found && found->isVisible() && found->hasReport()) {
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(20)));
    // topLevelWidgets() returns a list of its own, so closing dialogs does not disturb the loop.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<PermissionHelpDialog*>(widget)) {
            found->close();
        }
    }
    // Pending events of the closed dialogs run while the services are still installed.
    drainEvents();
    // Without this reset, a settings request in a later test would still reach the handler.
    PermissionChecker::settingsPaneHandler() = nullptr;
    DesktopPlatform::install({});
}
