// The main window's controller on headless windows: where the window goes, when it floats, and
// what a show does before the window can be built.
#include "App/MainWindow/MeetingTranscriptWindowController.h"

#include "App/AppSettings.h"
#include "App/HeadlessAppWindows.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "Cleanup/TextCleanupManager.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "UsageStats/UsageStatsStore.h"
#include "support/EventLoop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The frame is 960 wide and centred on the work area, whose top and height it takes over. For the
// area at x 1920 with width 1280, x is 1920 + (1280 - 960) / 2 = 2080. An 800 wide area is
// narrower than the window, so x becomes (800 - 960) / 2 = -80 and the window sticks out equally
// on both sides. Without a work area a fixed frame is expected.
TEST(MeetingTranscriptWindowController, TheFrameIsCentredAtFullWorkAreaHeight)
{
    struct Case {
        std::optional<QRect> workArea;
        QRect frame;
    };
    const Case cases[] = {
        { QRect(0, 25, 1440, 875), QRect(240, 25, 960, 875) },
        { std::nullopt, QRect(-120, 0, 960, 900) },
        { QRect(1920, 0, 1280, 1024), QRect(2080, 0, 960, 1024) },
        { QRect(0, 0, 800, 600), QRect(-80, 0, 960, 600) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingTranscriptWindowController::windowFrame(c.workArea), c.frame);
    }
}

// All four combinations are listed, and both conditions have to hold for the window to float.
TEST(MeetingTranscriptWindowController, TheWindowFloatsOnlyWhileTheSettingAsksAndATabRecords)
{
    EXPECT_TRUE(MeetingTranscriptWindowController::floats(true, true));
    EXPECT_FALSE(MeetingTranscriptWindowController::floats(true, false));
    EXPECT_FALSE(MeetingTranscriptWindowController::floats(false, true));
    EXPECT_FALSE(MeetingTranscriptWindowController::floats(false, false));
}

namespace {

// Members are initialised in the order they are declared, and this rig depends on it: the old
// standard store is remembered before the new one is installed, and `usage` and `settings` are
// made after the swap.
struct ControllerRig {
    QTemporaryDir folder;
    windowedits::SessionMaker sessions { folder.path() };
    std::shared_ptr<HeadlessAppWindows> windows = std::make_shared<HeadlessAppWindows>();
    MeetingTranscriptWindowController controller { windows };
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    // This must stand above the swap. Read after it, the value would be the rig's own store, and
    // the destructor would restore the wrong one.
    std::shared_ptr<UserDefaults> previousStandard = UserDefaults::standard();
    // the settings write their preferences into the standard store: this rig's own
    bool standardSwapped = (UserDefaults::setStandard(defaults), true);
    UsageStatsStore usage { defaults };
    AppSettings settings { defaults };

    // The standard store is global to the process, so it is put back for the tests that follow.
    // The destructor's body runs before the members are destroyed, so both stores still exist at
    // this point.
    ~ControllerRig() { UserDefaults::setStandard(previousStandard); }

    // Until this has run, a show builds no window. The managers are handed over as shared
    // pointers, while `usage` and `settings` are passed by address and stay owned by the rig.
    void giveServices()
    {
        controller.cleanupManager = std::make_shared<TextCleanupManager>(defaults);
        controller.modelManager = std::make_shared<ModelManager>();
        controller.usageStats = &usage;
        controller.onDownloadSpeechModel = [](const QString&) {};
        controller.settings = &settings;
    }
};

} // namespace

TEST(MeetingTranscriptWindowController, AShowWithoutServicesKeepsItsStateAndTheRecordingTabForTheNextShow)
{
    ControllerRig rig;
    const auto session = rig.sessions.session(QStringLiteral("Standup"));
    // The show cannot build a window yet, but it creates the state and puts the session's tab into
    // it.
    rig.controller.show(session);
    MeetingWindowState* state = rig.controller.windowState();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(rig.controller.isWindowBuilt());
    EXPECT_TRUE(rig.windows->mainWindowCalls.isEmpty());
    EXPECT_TRUE(rig.windows->calls.isEmpty()) << "nothing is shown";

    rig.giveServices();
    rig.controller.show();
    // The pointers are compared, so a state rebuilt with equal contents would fail too.
    EXPECT_EQ(rig.controller.windowState(), state) << "the same state, not a fresh one";
    ASSERT_EQ(state->tabs().size(), 1);
    EXPECT_EQ(state->tabs().first()->session(), session);
    EXPECT_TRUE(rig.controller.isWindowBuilt());
    EXPECT_EQ(rig.windows->mainWindowCalls.count(QStringLiteral("build")), 1);
    // The list holds one entry although show has run twice by now, since the first show reached no
    // window.
    EXPECT_EQ(rig.windows->calls, QStringList { QStringLiteral("meetingTranscript") });
    rig.controller.show();
    EXPECT_EQ(rig.windows->mainWindowCalls.count(QStringLiteral("build")), 1) << "built once";
}

TEST(MeetingTranscriptWindowController, TheLevelFollowsTheSettingAndTheRecordingTabs)
{
    ControllerRig rig;
    bool floatSetting = true;
    // The setting is read through a callback that captures the local variable. Changing the
    // variable tells nobody, so the steps below call refreshPresentation to have it read again.
    rig.controller.shouldFloatWhileRecording = [&floatSetting] { return floatSetting; };
    rig.giveServices();
    rig.controller.show();
    EXPECT_EQ(rig.windows->mainWindowCalls.last(), QStringLiteral("floating off"));

    // A started session is needed here, because a tab that does not record leaves the window at
    // its normal level whatever the setting says.
    const auto recording = rig.sessions.startedSession(QStringLiteral("Review"));
    rig.controller.show(recording);
    EXPECT_EQ(rig.windows->mainWindowCalls.last(), QStringLiteral("floating on"));
    floatSetting = false;
    rig.controller.refreshPresentation();
    EXPECT_EQ(rig.windows->mainWindowCalls.last(), QStringLiteral("floating off"));
    floatSetting = true;
    rig.controller.refreshPresentation();
    EXPECT_EQ(rig.windows->mainWindowCalls.last(), QStringLiteral("floating on"));
    // closing the recording tab ends the float
    rig.controller.windowState()->closeTab(rig.controller.windowState()->tabs().first()->id());
    // No refreshPresentation stands between the closing and this check, so the controller has to
    // notice the tab change by itself.
    EXPECT_EQ(rig.windows->mainWindowCalls.last(), QStringLiteral("floating off"));
    // Closing the tab leaves the session to the test, which stops it and waits before the rig goes
    // away. The continuation turns the empty result into a bool for awaitResult to return.
    awaitResult(recording->stop().then([] { return true; }));
}

TEST(MeetingTranscriptWindowController, TheCloseRequestHidesAndARequestWithoutAStateDoesNothing)
{
    ControllerRig rig;
    // No show has happened, so there is no state to record into. The request is dropped and does
    // not create one.
    rig.controller.requestRecording(QStringLiteral("Early"), true, std::nullopt, std::nullopt);
    EXPECT_EQ(rig.controller.windowState(), nullptr);
    rig.giveServices();
    rig.controller.show();
    // The controller sets this callback on the windows object. It is asserted first because the
    // next step calls it.
    ASSERT_TRUE(rig.windows->closeRequested);
    rig.windows->closeRequested();
    EXPECT_EQ(rig.windows->mainWindowCalls.last(), QStringLiteral("hide"));
    ASSERT_NE(rig.windows->builtFrame, std::nullopt);
    EXPECT_EQ(rig.windows->builtFrame->width(), 960);
}
