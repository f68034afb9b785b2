// The settings window as the application object opens it: one window for the run, its sidebar
// clicked with the real pointer, closed through the window manager and asked for pages.
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/SettingsWindowController.h"

#include "App/AppStateTestRig.h"
#include "Platform/PermissionChecker.h"
#include "Support/Notifications.h"
#include "UI/SettingsWindow/SettingsSidebarRow.h"
#include "UI/SettingsWindow/SettingsView.h"
#include "UI/WidgetAppWindows.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QLabel>
#include <QThreadPool>
#include <QWindow>

#include "support/XTestPointer.h"
#include "support/WindowManagerClose.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SettingsWindowRig : public appstatetest::AppStateRig {
protected:
    SettingsWindowRig()
    {
        PermissionChecker::current() = PermissionChecker::Client::testClient();
        QObject::connect(&Notifications::instance(), &Notifications::showSettingsSection, &noticeContext,
                         [this](const QVariant& object) { notices << object; });
    }
    ~SettingsWindowRig() override
    {
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::current() = savedClient;
    }

    AppState& open()
    {
        auto deps = dependencies();
        deps.windows = desktop;
        return build(deps);
    }
    ::SettingsWindowController& controller() { return desktop->settingsWindowController(); }
    SettingsView& view() { return *controller().view(); }
    QWidget* window() { return controller().window(); }

    int settingsWindows() const
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            count += widget->windowTitle() == QStringLiteral("Vornt Saffel Settings") ? 1 : 0;
        }
        return count;
    }

    bool shownOnScreen()
    {
        return spinUntil([&] { return window() && window()->isVisible() && window()->windowHandle()->isExposed(); });
    }

    void click(SettingsSection section)
    {
        SettingsSidebarRow* row = view().row(section);
        clickAt(row->mapToGlobal(row->rect().center()));
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    PermissionChecker::Client savedClient = PermissionChecker::current();
    QObject noticeContext;
    QVariantList notices;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsWindowController.
using SettingsWindowController = SettingsWindowRig;

TEST_F(SettingsWindowController, TheTraysSettingsOpensOneFixedWindowAtGeneral)
{
    AppState& app = open();
    EXPECT_EQ(window(), nullptr);
    app.showSettings();  // the tray's "Settings..."
    ASSERT_TRUE(window());
    ASSERT_TRUE(shownOnScreen());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Vornt Saffel Settings"));
    EXPECT_EQ(window()->size(), QSize(960, 720));
    EXPECT_EQ(window()->minimumSize(), QSize(960, 720));
    EXPECT_EQ(window()->maximumSize(), QSize(960, 720));
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::general);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("General"));
    EXPECT_TRUE(view().headerSubtitle()->isVisible());
    EXPECT_EQ(view().headerSubtitle()->text(),
              QStringLiteral("Startup behavior, shortcuts, microphone input, dictation testing, and sound feedback."));
    EXPECT_TRUE(notices.isEmpty());
    // the main window is not what opens
    EXPECT_FALSE(desktop->hasMainWindow());
}

TEST_F(SettingsWindowController, AClickOnEachSidebarRowShowsThatPage)
{
    open().showSettings();
    ASSERT_TRUE(shownOnScreen());
    for (SettingsSection section : allCases<SettingsSection>()) {
        click(section);
        ASSERT_TRUE(spinUntil([&] { return view().headerTitle()->text() == SettingsSections::title(section); }))
            << rawValue(section).toStdString();
        EXPECT_EQ(view().state().selectedSection(), section);
        EXPECT_TRUE(view().row(section)->isSelectedRow());
        EXPECT_TRUE(view().page(section)->isVisible());
        const bool isHistory = section == SettingsSection::transcriptionLab;
        EXPECT_EQ(view().headerSubtitle()->isVisible(), !isHistory) << rawValue(section).toStdString();
        if (!isHistory) {
            EXPECT_EQ(view().headerSubtitle()->text(), SettingsSections::subtitle(section));
        }
        drainEvents();
        EXPECT_TRUE(saveScreenshot(window()->grab(), QStringLiteral("settings-window-") + rawValue(section)));
    }
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Meeting Transcript"));
    EXPECT_TRUE(notices.isEmpty()) << "clicks post no notice";
}

TEST_F(SettingsWindowController, ClosingHidesItAndTheNextShowBringsBackTheSameWindowAtItsLastPage)
{
    AppState& app = open();
    app.showSettings();
    ASSERT_TRUE(shownOnScreen());
    QWidget* first = window();
    SettingsView* firstView = &view();
    click(SettingsSection::models);
    ASSERT_TRUE(spinUntil([&] { return view().state().selectedSection() == SettingsSection::models; }));

    requestWindowManagerClose(window());
    ASSERT_TRUE(spinUntil([&] { return !first->isVisible(); })) << "the window manager's close hides the window";
    ASSERT_TRUE(window()) << "and keeps it";

    app.showSettings();
    ASSERT_TRUE(shownOnScreen());
    EXPECT_EQ(window(), first);
    EXPECT_EQ(&view(), firstView);
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::models);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Models"));
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SettingsWindowController, APageAskedForWhileItExistsSwitchesThroughTheNotice)
{
    AppState& app = open();
    app.showSettings();
    ASSERT_TRUE(shownOnScreen());
    QWidget* first = window();

    app.showSettings(QStringLiteral("models"));
    EXPECT_EQ(notices, QVariantList{QVariant(QStringLiteral("models"))});
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::models);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Models"));
    EXPECT_EQ(window(), first);
    EXPECT_EQ(settingsWindows(), 1);

    // a name that is no page asks for none: the window comes forward where it was
    app.showSettings(QStringLiteral("Models"));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::models);
}

TEST_F(SettingsWindowController, AFirstShowWithAPageOpensThereAndPostsNothing)
{
    AppState& app = open();
    app.showSettings(QStringLiteral("recognizedVoices"));
    ASSERT_TRUE(shownOnScreen());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::recognizedVoices);
    EXPECT_EQ(view().headerTitle()->text(), QStringLiteral("Recognized Voices"));
    EXPECT_TRUE(view().row(SettingsSection::recognizedVoices)->isSelectedRow());
    EXPECT_FALSE(view().row(SettingsSection::general)->isSelectedRow());
}

TEST_F(SettingsWindowController, AFirstShowWithAnUnknownPageOpensAtGeneral)
{
    AppState& app = open();
    app.showSettings(QStringLiteral("history"));
    ASSERT_TRUE(shownOnScreen());
    EXPECT_EQ(view().state().selectedSection(), SettingsSection::general);
}

}  // namespace
