// The chord monitor's callbacks wired to the application object, and shortcut changes.
#include "App/AppState.h"
#include "App/ChordRoad.h"
#include "App/SaffelChatRoad.h"

#include "App/MenuBarMenu.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"

#include "AppStateTestRig.h"
#include "support/FakePermissionProbe.h"

#include <QScopeGuard>
#include <QThreadPool>

namespace appstatetest {

// The fake microphone delivers 16 kHz mono, so one second is 16000 samples and the counts the
// tests deliver can be compared directly with those the recorder reports.
class ChordWiring : public AppStateRig {
protected:
    ChordWiring() { microphone->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake 16 kHz mono>") }; }
};

TEST_F(ChordWiring, UpgradingToToggleKeepsASecondOfAudioAndDiscardsLess)
{
    auto& app = build();
    app.chords().startHotkeyMonitor();
    // The two lengths lie on either side of the limit: 15999 samples are thrown away, 16000 are
    // just enough to be kept.
    for (const std::size_t samples : { std::size_t(15999), std::size_t(16000) }) {
        ASSERT_TRUE(app.audioRecorder().startRecording().has_value());
        ASSERT_TRUE(microphone->deliver(std::vector<float>(samples, 0.1f)));
        // The callback is called directly, as the monitor would do it, and the events are drained
        // before the log and the sample count are read.
        hotkeyMonitor->onRecordingRestart();
        drainEvents();
        if (samples < 16000) {
            EXPECT_EQ(logMessages().last(),
                QStringLiteral("Recording restarted (push-to-talk upgraded to toggle, 15999 samples discarded)."));
            // Only the samples collected so far are dropped; the microphone check below shows that
            // capture itself is not interrupted.
            EXPECT_EQ(app.audioRecorder().sampleCount(), 0u);
        } else {
            EXPECT_EQ(logMessages().last(),
                QStringLiteral("Push-to-talk upgraded to toggle, keeping 16000 samples of existing audio."));
            EXPECT_EQ(app.audioRecorder().sampleCount(), 16000u);
        }
        EXPECT_EQ(app.debugLogStore().entries().last().category, DebugLogCategory::hotkey);
        EXPECT_TRUE(microphone->running()) << "the recording goes on";
        // The same recorder serves both rounds, so the stop has to finish before the next round
        // starts it again.
        auto stopped = app.audioRecorder().stopRecording();
        ASSERT_TRUE(spinUntil([&] { return stopped.isFinished(); }));
    }
}

TEST_F(ChordWiring, TheMonitorStartsOnceAndASecondCallOnlyRefreshes)
{
    auto& app = build();
    // Loading is set first so that the ready status seen below must come from the monitor's start.
    app.setStatus(AppStatus::loading);
    app.chords().startHotkeyMonitor();
    EXPECT_EQ(hotkeyMonitor->starts, 1);
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(logMessages().last(), QStringLiteral("Hotkey monitor is ready."));
    // The two general recording callbacks stay unset; the road wires the ones that belong to a
    // particular action.
    EXPECT_FALSE(hotkeyMonitor->onRecordingStart);
    EXPECT_FALSE(hotkeyMonitor->onRecordingStop);
    EXPECT_TRUE(
        hotkeyMonitor->onPushToTalkStart && hotkeyMonitor->onToggleToTalkStop && hotkeyMonitor->onSaffelChatStop);
    // The count so far is the baseline, so the check below measures only what the second call
    // adds.
    const std::size_t updates = hotkeyMonitor->bindingUpdates.size();

    // This message has no error status beside it, so the second call may clear it while it moves
    // loading to ready.
    app.setErrorMessage(QStringLiteral("earlier"));
    app.setStatus(AppStatus::loading);
    app.chords().startHotkeyMonitor();
    EXPECT_EQ(hotkeyMonitor->starts, 1);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.size(), updates + 1) << "bindings pushed every time";
    EXPECT_EQ(logMessages().last(), QStringLiteral("Hotkey monitor start skipped because it is already active."));
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(app.errorMessage(), std::nullopt);

    // With a real error status the already active path leaves both status and message alone;
    // otherwise a failed model would be hidden behind "Ready".
    app.setStatus(AppStatus::error);
    app.setErrorMessage(QStringLiteral("model failed"));
    app.chords().startHotkeyMonitor();
    EXPECT_EQ(app.status(), AppStatus::error) << "an error stays";
    EXPECT_EQ(app.errorMessage(), QStringLiteral("model failed"));
}

TEST_F(ChordWiring, AMonitorThatCannotStartAsksForAccessibilityAndARetryCanSucceed)
{
    hotkeyMonitor->startResult = false;
    bool prompted = false;
    auto deps = dependencies();
    // A failed check triggers the prompt and a log line but does not stop the attempt: the monitor
    // is still asked to start, and its own false result is what sets the error.
    deps.inputMonitoringChecker = [] { return false; };
    deps.inputMonitoringPrompter = [&] { prompted = true; };
    auto& app = build(std::move(deps));
    app.chords().startHotkeyMonitor();
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(logMessages().contains(
        QStringLiteral("Global keys not available, attempting to start the chord monitor anyway.")));
    EXPECT_EQ(app.status(), AppStatus::error);
    EXPECT_EQ(app.errorMessage(),
        QStringLiteral("Global Keys (X Server) unavailable — log in to an X11 session, then click Retry"));
    EXPECT_EQ(logMessages().last(),
        QStringLiteral("Global Keys (X Server) unavailable — log in to an X11 session, then click Retry"));

    // A failed start is not remembered as active, so the same call tries again and the start count
    // reaches 2. Because the monitor really starts this time, its earlier error is cleared, unlike
    // an error met while it is already running.
    hotkeyMonitor->startResult = true;
    app.chords().startHotkeyMonitor();
    EXPECT_EQ(hotkeyMonitor->starts, 2);
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(app.errorMessage(), std::nullopt);
}

TEST_F(ChordWiring, InAWaylandSessionTheMessageNamesTheSessionAndAsksForNoPermission)
{
    // The session counts as Wayland for as long as this object lives, so it has to exist before
    // the application is built and the monitor is started.
    const ScopedWaylandSession wayland;
    hotkeyMonitor->startResult = false;
    int prompts = 0;
    PermissionChecker::Client& client = PermissionChecker::current();
    const PermissionChecker::Client saved = client;
    // The client is shared by the whole process, and the replacement prompt below captures a local
    // counter by reference. The saved copy is put back however the test ends, so no later test can
    // call into a counter that is gone.
    const auto restore = qScopeGuard([&] { PermissionChecker::current() = saved; });
    client.promptAccessibility = [&] { ++prompts; };
    auto& app = build();
    app.chords().startHotkeyMonitor();
    EXPECT_EQ(app.status(), AppStatus::error);
    EXPECT_EQ(app.errorMessage(), MenuBarMenu::waylandChordsMessage());
    EXPECT_TRUE(app.errorMessage()->contains(QStringLiteral("Wayland session")));
    EXPECT_FALSE(app.errorMessage()->contains(QStringLiteral("Accessibility")));
    EXPECT_EQ(logMessages().last(), MenuBarMenu::waylandChordsMessage());
    // A prompt could be running on the background pool, so the pool is emptied before counting; a
    // zero read earlier would prove nothing.
    BackgroundWork::pool()->waitForDone();
    EXPECT_EQ(prompts, 0) << "no permission prompt: none would help";
}

TEST_F(ChordWiring, ADuplicateShortcutIsRefusedAndAValidOneClearsTheMessage)
{
    auto& app = build();
    app.chords().startHotkeyMonitor();
    const KeyChord pushToTalk = app.settings().pushToTalkChord();
    const KeyChord toggle = app.settings().toggleToTalkChord();
    const std::size_t updates = hotkeyMonitor->bindingUpdates.size();

    // The chord of push-to-talk is offered to the other action. It is refused before anything is
    // stored or sent: both settings and the number of binding updates stay as they were.
    app.chords().updateShortcut(pushToTalk, ChordAction::toggleToTalk);
    EXPECT_EQ(app.shortcutErrorMessage(), QStringLiteral("That shortcut is already in use."));
    EXPECT_EQ(app.settings().pushToTalkChord(), pushToTalk);
    EXPECT_EQ(app.settings().toggleToTalkChord(), toggle);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.size(), updates);

    const KeyChord fresh { PhysicalKey::rightControl, PhysicalKey::rightShift };
    app.chords().updateShortcut(fresh, ChordAction::toggleToTalk);
    EXPECT_EQ(app.shortcutErrorMessage(), std::nullopt);
    EXPECT_EQ(app.settings().toggleToTalkChord(), fresh);
    // This is an assertion because the next line reads the last update, which must be the one this
    // change sent.
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), updates + 1);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().at(ChordAction::toggleToTalk), fresh);
}

// A chord whose key another application grabs is kept (it still listens) but reported, at start-up
// and when recorded; a chord that is free clears the report.
TEST_F(ChordWiring, AShortcutWhoseKeyAnotherApplicationHoldsIsReported)
{
    auto& app = build();
    // The refusal is set before the start because the report is expected from the start itself,
    // not from a later change.
    hotkeyMonitor->refusedKeyGrabs = { ChordAction::saffelChat };
    app.chords().startHotkeyMonitor();
    EXPECT_EQ(app.shortcutErrorMessage(), QStringLiteral("That shortcut is in use by another application."));

    const KeyChord fresh { PhysicalKey::rightSuper, PhysicalKey::a };
    // With no refusals left, recording a free chord both stores it and clears the report from the
    // start.
    hotkeyMonitor->refusedKeyGrabs = {};
    app.chords().updateShortcut(fresh, ChordAction::saffelChat);
    EXPECT_EQ(app.shortcutErrorMessage(), std::nullopt);
    EXPECT_EQ(app.settings().saffelChatChord(), fresh);

    // Unlike a duplicate inside the application, a key held elsewhere gives a message but does not
    // undo the change, so the new chord is stored all the same.
    hotkeyMonitor->refusedKeyGrabs = { ChordAction::saffelChat };
    app.chords().updateShortcut(KeyChord { PhysicalKey::rightSuper, PhysicalKey::o }, ChordAction::saffelChat);
    EXPECT_EQ(app.shortcutErrorMessage(), QStringLiteral("That shortcut is in use by another application."));
    EXPECT_EQ(app.settings().saffelChatChord(), (KeyChord { PhysicalKey::rightSuper, PhysicalKey::o }))
        << "kept: it still listens";
}

TEST_F(ChordWiring, CapturingAShortcutSuspendsTheMonitor)
{
    auto& app = build();
    app.chords().setShortcutCaptureActive(true);
    app.chords().setShortcutCaptureActive(false);
    // True suspends and false resumes, and each call reaches the monitor once, in that order.
    // Without the second call the chords would stay suspended after the capture.
    EXPECT_EQ(hotkeyMonitor->suspensions, (std::vector<bool> { true, false }));
}

TEST_F(ChordWiring, TheChatChordTogglesTheChatRecordingAndItsReleaseDoesNothing)
{
    auto& app = build();
    app.chords().startHotkeyMonitor();
    // The log is copied before the release so that even one added line would show.
    const QStringList before = logMessages();
    hotkeyMonitor->onSaffelChatStop();
    drainEvents();
    EXPECT_EQ(logMessages(), before);
    EXPECT_FALSE(app.saffelChat().saffelChatRecorder());

    // A recorder is put in place by hand so that the press finds a chat recording under way. The
    // press then takes the ending branch of the toggle and leaves no recorder behind.
    app.saffelChat().setSaffelChatRecorder(std::make_shared<AudioRecorder>(FakeMicrophoneCapture::factory(microphone)));
    hotkeyMonitor->onSaffelChatStart();
    drainEvents();
    EXPECT_FALSE(app.saffelChat().saffelChatRecorder()) << "pressing it during a chat recording ends that recording";
}

} // namespace appstatetest
