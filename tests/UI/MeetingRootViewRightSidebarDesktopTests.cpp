// The right sidebar inside the main window as the application object shows it: opened and closed
// with the tab strip's models button, its tabs clicked with the real pointer, and the cloud key
// saved and cleared on the settings window's Meeting Transcript page while the sidebar is open.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsSection.h"
#include "LabViewTestWindow.h"
#include "MainWindowDesktopRig.h"
#include "Platform/PermissionChecker.h"
#include "Support/AppIdentity.h"
#include "Support/BackgroundWork.h"
#include "UI/MainWindow/FileTabBar.h"
#include "UI/MainWindow/ModelsSidebarView.h"
#include "UI/MainWindow/RightSidebarView.h"
#include "UI/SettingsWindow/SettingsSidebarRow.h"
#include "UI/SettingsWindow/SettingsView.h"
#include "UI/SettingsWindow/SettingsViewMeetings.h"
#include "UI/SettingsWindow/SettingsWindowController.h"
#include "UI/UsageReportView.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleHints>
#include <QThreadPool>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class MeetingRootViewRightSidebar : public MainWindowDesktopRig {
protected:
    MeetingRootViewRightSidebar() { PermissionChecker::current() = PermissionChecker::Client::testClient(); }
    ~MeetingRootViewRightSidebar() override
    {
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::current() = savedClient;
    }

    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        drainEvents();
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents();
    }

    // The tab strip's models button pressed; true once the sidebar shows or has gone.
    bool toggleSidebar(bool shown)
    {
        click(root().tabBar()->modelsButton());
        return spinUntil(
            [&] {
                RightSidebarView* sidebar = root().modelsSidebar();
                return shown ? sidebar && sidebar->isVisible() && sidebar->width() > 0
                             : !sidebar || !sidebar->isVisible();
            },
            10s);
    }

    ModelsSidebarView* modelsTab() const
    {
        RightSidebarView* sidebar = const_cast<MeetingRootViewRightSidebar*>(this)->root().modelsSidebar();
        return sidebar ? qobject_cast<ModelsSidebarView*>(sidebar->currentTabView()) : nullptr;
    }
    QString keyStatus() const
    {
        ModelsSidebarView* models = modelsTab();
        auto* label = models ? models->findChild<QLabel*>(QStringLiteral("claudeKeyStatus")) : nullptr;
        return label ? label->text() : QString();
    }
    std::optional<QByteArray> storedCloudKey()
    {
        const auto items = secrets->itemsSnapshot();
        const auto found = items.find({ AppIdentity::bundleIdentifier(), AppSettings::Keys::claudeAPIKey });
        return found == items.end() ? std::nullopt : std::optional(found->second);
    }

    PermissionChecker::Client savedClient = PermissionChecker::current();
    XTestKeyboard keys;
};

const QString notSet = QStringLiteral("Anthropic API key not set");
const QString configured = QStringLiteral("Anthropic API key configured");

} // namespace

TEST_F(MeetingRootViewRightSidebar, ReopenedItStartsOnModelsAndReadsTheKeyAgain)
{
    ASSERT_TRUE(showWindow());
    ASSERT_TRUE(toggleSidebar(true));
    ASSERT_NE(modelsTab(), nullptr) << "it opens on Models";
    ASSERT_TRUE(spinUntil([&] { return keyStatus() == notSet; }, 10s));

    auto* usageButton = root().modelsSidebar()->findChild<QPushButton*>(QStringLiteral("usageTabButton"));
    click(usageButton);
    ASSERT_TRUE(spinUntil(
        [&] { return qobject_cast<UsageReportView*>(root().modelsSidebar()->currentTabView()) != nullptr; }, 10s));
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewRightSidebar-usage"));

    ASSERT_TRUE(toggleSidebar(false));
    // put into the keyring by another program while the sidebar is away: nothing announces it
    secrets->items[{ AppIdentity::bundleIdentifier(), AppSettings::Keys::claudeAPIKey }] = "sk-ant-elsewhere";
    ASSERT_TRUE(toggleSidebar(true));

    RightSidebarView* sidebar = root().modelsSidebar();
    EXPECT_EQ(sidebar->selectedTab(), RightSidebarView::Tab::models);
    ASSERT_NE(modelsTab(), nullptr) << "a reopened sidebar shows Models";
    EXPECT_TRUE(sidebar->findChild<QPushButton*>(QStringLiteral("modelsTabButton"))->isChecked());
    EXPECT_FALSE(sidebar->findChild<QPushButton*>(QStringLiteral("usageTabButton"))->isChecked());
    EXPECT_TRUE(spinUntil([&] { return keyStatus() == configured; }, 10s)) << keyStatus().toStdString();
    EXPECT_EQ(modelsTab()->refreshTick(), 0) << "without a Re-check";
    EXPECT_EQ(sidebar->width(), MeetingRootView::defaultModelsSidebarWidth);
    settle();
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewRightSidebar-reopened"));
}

TEST_F(MeetingRootViewRightSidebar, AKeySavedAndClearedInTheSettingsShowsInTheOpenSidebar)
{
    ASSERT_TRUE(keys.isAvailable());
    standard->set(AppSettings::Keys::meetingTranscriptEnabled, true);
    ASSERT_TRUE(showWindow());
    ASSERT_TRUE(toggleSidebar(true));
    ASSERT_TRUE(spinUntil([&] { return keyStatus() == notSet; }, 10s));

    appState->showSettings();
    SettingsWindowController& settings = desktop->settingsWindowController();
    ASSERT_TRUE(spinUntil(
        [&] {
            return settings.window() && settings.window()->isVisible()
                && settings.window()->windowHandle()->isExposed();
        },
        10s));
    SettingsSidebarRow* row = settings.view()->row(SettingsSection::meetingTranscript);
    click(row);
    ASSERT_TRUE(spinUntil(
        [&] { return settings.view()->state().selectedSection() == SettingsSection::meetingTranscript; }, 10s));
    auto* page = settings.view()->page(SettingsSection::meetingTranscript)->findChild<SettingsViewMeetings*>();
    ASSERT_NE(page, nullptr);
    QLineEdit* field = page->cloudKeyField();
    QPushButton* save = page->cloudKeySaveButton();
    settings.view()->detail()->ensureWidgetVisible(field, 20, 80);
    drainEvents();
    ASSERT_TRUE(spinUntil([&] { return field->isVisible() && field->isEnabled(); }, 10s));

    ASSERT_TRUE(clickIntoField(field));
    keys.typeText("sk-ant-new");
    ASSERT_TRUE(spinUntil([&] { return field->text() == QStringLiteral("sk-ant-new") && save->isEnabled(); }, 10s));
    click(save);
    ASSERT_TRUE(spinUntil([&] { return storedCloudKey() == QByteArray("sk-ant-new"); }, 10s));

    // the main window's sidebar follows, with no click on it
    EXPECT_TRUE(spinUntil([&] { return keyStatus() == configured; }, 10s)) << keyStatus().toStdString();
    ASSERT_NE(modelsTab(), nullptr);
    EXPECT_EQ(modelsTab()->refreshTick(), 0) << "without a Re-check";
    EXPECT_EQ(modelsTab()->findChild<QLabel*>(QStringLiteral("claudeKeyHint")), nullptr);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewRightSidebar-key-saved"));

    click(page->cloudKeyClearButton());
    ASSERT_TRUE(spinUntil([&] { return !storedCloudKey(); }, 10s));
    EXPECT_TRUE(spinUntil([&] { return keyStatus() == notSet; }, 10s)) << keyStatus().toStdString();
    EXPECT_NE(modelsTab()->findChild<QLabel*>(QStringLiteral("claudeKeyHint")), nullptr);
}
