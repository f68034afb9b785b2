// The first run's test dictation: a chord monitor whose starts answer from a script and whose
// press and release come from a worker thread (as the real monitor's event queue calls them), a
// recorder over the scripted microphone, a transcriber that answers when told and timers fired by
// hand.
#include "App/TryItController.h"

#include "App/AppSettings.h"
#include "App/LoadedFakeEngine.h"
#include "App/SettingsDictationTestSupport.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitor.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace tryittest {

// A chord monitor whose start() answers come from a script (the last answer repeats).
class ScriptedHotkeyMonitor final : public HotkeyMonitoring {
public:
    // Takes the front answer and drops it only while others follow. With { false, false, true }
    // the calls give false, false, true and then true again; with { false } each call fails; with
    // no answers each call succeeds.
    bool start() override
    {
        std::lock_guard lock(mutex);
        ++starts;
        const bool answer = answers.empty() ? true : answers.front();
        if (answers.size() > 1) {
            answers.pop_front();
        }
        running = answer;
        return answer;
    }
    // Counts each call, also one on a monitor that is not running, so a test sees a surplus stop
    // as well as a lacking one.
    void stop() override
    {
        std::lock_guard lock(mutex);
        ++stops;
        running = false;
    }
    void updateBindings(const ChordBindings&) override { }
    void setSuspended(bool) override { }

    // The chord pressed / released, told from a thread of its own like the monitor's event queue.
    void press() { fromWorker(onRecordingStart); }
    // Does not look at `running`: a test can send the release after stop(), as a late event would
    // come.
    void release() { fromWorker(onRecordingStop); }

    // Held by start() and stop() but not by press() and release(), so a callback that stops the
    // monitor does not block on it.
    std::mutex mutex;
    std::deque<bool> answers;
    int starts = 0;
    int stops = 0;
    bool running = false;

private:
    // Joins the worker, so the callback has returned when press() or release() returns. Work that
    // the callback posts to the test's thread is still waiting then, which is why the tests spin
    // the event loop afterwards. A callback that waited for the test's thread would hang here.
    static void fromWorker(const std::function<void()>& callback)
    {
        std::thread worker([callback] {
            // The callbacks may be unset. Calling an empty std::function throws, and an exception
            // leaving a thread's function ends the process.
            if (callback) {
                callback();
            }
        });
        worker.join();
    }
};

class TryItControllerFixture : public ::testing::Test {
protected:
    // Puts empty preferences in place of the process-wide ones, so neither stored settings nor
    // another test's values reach the controller.
    TryItControllerFixture()
    {
        previous = UserDefaults::standard();
        UserDefaults::setStandard(standard);
    }
    // The controller goes first, while the microphone, monitor and timers it uses still exist.
    // Events it left behind are then run under the test's preferences, and only after that are the
    // earlier preferences put back.
    ~TryItControllerFixture() override
    {
        controller.reset();
        drainEvents();
        UserDefaults::setStandard(previous);
    }

    // `environment` with the rig's recorders and device and the hand-fired timers.
    TryItController::Environment onRig(TryItController::Environment environment = {})
    {
        // The count shows when a recorder is made. Each one works over the same scripted
        // microphone, which the test holds through the rig.
        environment.makeRecorder = [this] {
            ++recordersMade;
            return std::make_unique<AudioRecorder>(FakeMicrophoneCapture::factory(rig.microphone));
        };
        // Read at each call, so a test can change rig.device after the controller is made.
        environment.targetDevice = [this] { return rig.device; };
        // The timer source is handed over when the controller is made. A test that replaces
        // `timers` has to do so before make().
        environment.timers = timers;
        return environment;
    }

    // A second call replaces the controller and ends the life of the one returned before, so a
    // reference from an earlier make() must not be used again. The monitor factory reads `monitor`
    // when it is called, not when the controller is built.
    TryItController& make()
    {
        controller = std::make_unique<TryItController>(
            [this](std::vector<float> samples) { return rig.transcriber.transcribe(std::move(samples)); },
            [this](const ChordBindings& bindings) {
                // Keeps the table that the controller asked for, so a test can check which chords
                // it binds.
                boundTables.push_back(bindings);
                return monitor;
            },
            onRig());
        return *controller;
    }

    // As the setup window makes it: over the app's shared transcriber, here on a loaded speech
    // engine that counts its holds.
    TryItController& makeOnEngine()
    {
        // The environment from readying() ties the engine's holds to the recording. onRig() then
        // sets the recorder, device and timers on it and leaves its other fields as they are.
        loaded = std::make_unique<LoadedFakeEngine>();
        controller = std::make_unique<TryItController>(
            TryItController::transcribing(*loaded->transcriber), [this](const ChordBindings&) { return monitor; },
            onRig(TryItController::readying(*loaded->transcriber)));
        return *controller;
    }

    // The callback given here is the one that the timed hand-over runs. Tests that call advance()
    // themselves pass a callback of their own, which adds to the same counter.
    void start()
    {
        controller->start([this] { ++advances; });
    }

    // Holds the chord for 100 ms of sound, then lets go.
    void dictate()
    {
        // The sound may only come once the recording runs, hence the wait between press and speak.
        // An ASSERT that fails here leaves this helper only; the calling test goes on and fails at
        // its own next check.
        monitor->press();
        ASSERT_TRUE(spinUntil([&] { return controller->isRecording(); }));
        ASSERT_TRUE(rig.speak());
        monitor->release();
    }

    // Counts the timers with the retry interval that are still pending. Entries stay in the list
    // after they have fired or were cancelled, so `valid` has to be checked too.
    int retryTimers() const
    {
        int count = 0;
        for (const auto& entry : timers->entries) {
            count += entry->interval == TryItController::retryInterval && entry->valid ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<UserDefaults> standard = std::make_shared<UserDefaults>();
    std::shared_ptr<UserDefaults> previous;
    settingstest::DictationTestRig rig;
    std::shared_ptr<ScriptedHotkeyMonitor> monitor = std::make_shared<ScriptedHotkeyMonitor>();
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    // Filled by make() only; a controller from makeOnEngine() leaves it empty.
    std::vector<ChordBindings> boundTables;
    int recordersMade = 0;
    int advances = 0;
    // Declared before the controller, which uses its transcriber, so that it is destroyed after
    // it.
    std::unique_ptr<LoadedFakeEngine> loaded;
    std::unique_ptr<TryItController> controller;
};

// The suite is named after the type; inside the tests the type itself is ::TryItController.
using TryItController = TryItControllerFixture;

// start() makes the recorder and takes the monitor but leaves the microphone off. Only the press
// turns it on and empties the waiting message.
TEST_F(TryItController, APressClearsTheStatusAndRecords)
{
    auto& tryIt = make();
    EXPECT_EQ(tryIt.statusMessage(), QStringLiteral("Waiting for you to hold Right Super + Right Alt..."));
    start();
    EXPECT_EQ(recordersMade, 1);
    EXPECT_EQ(tryIt.hotkeyMonitor(), monitor.get());
    EXPECT_FALSE(rig.microphone->running()) << "prewarmed, not recording";

    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return tryIt.isRecording(); }));
    EXPECT_TRUE(tryIt.statusMessage().isEmpty());
    EXPECT_TRUE(rig.microphone->running());
    EXPECT_FALSE(tryIt.isTranscribing());
}

// The transcriber is told to hold its answer, which keeps the transcribing state in place long
// enough to be checked. Otherwise it could pass between two looks.
TEST_F(TryItController, AReleaseWithTextTranscribesShowsTheTextAndAdvancesOnce2sLater)
{
    auto& tryIt = make();
    start();
    rig.transcriber.hold = true;
    dictate();
    ASSERT_TRUE(spinUntil([&] { return tryIt.isTranscribing(); }));
    EXPECT_FALSE(tryIt.isRecording());
    ASSERT_TRUE(spinUntil([&] { return rig.transcriber.held.size() == 1; }));
    EXPECT_EQ(rig.transcriber.calls.front().size(), 1600u) << "the recording of the held chord";

    rig.transcriber.release();
    ASSERT_TRUE(spinUntil([&] { return !tryIt.isTranscribing(); }));
    // The scripted transcriber names the number of samples it got, so the text also proves that
    // the whole recording reached it.
    EXPECT_EQ(tryIt.transcribedText(), std::optional<QString>(QStringLiteral("heard 1600 samples")));
    EXPECT_EQ(advances, 0) << "the hand-over waits 2.0 s";
    EXPECT_EQ(monitor->stops, 0);

    // fire() returns how many timers of that interval it ran: exactly one hand-over was waiting.
    EXPECT_EQ(timers->fire(2000ms), 1);
    EXPECT_EQ(advances, 1);
    EXPECT_TRUE(tryIt.hasAdvanced());
    EXPECT_EQ(monitor->stops, 1) << "the hand-over stops the monitor first";
    EXPECT_EQ(tryIt.hotkeyMonitor(), nullptr);
}

// Three tries in a row: without text, with text, and without text again. The last one changes the
// message but keeps the text of the second.
TEST_F(TryItController, NoTextSaysNoSpeechWhileAnEarlierTextStays)
{
    auto& tryIt = make();
    start();
    rig.transcriber.answer = [](const std::vector<float>&) { return std::optional<QString>(); };
    dictate();
    // Not transcribing is also true just after the release, before the work has begun. The press
    // has emptied the message, so a message that is there again marks the end of the try.
    ASSERT_TRUE(spinUntil([&] { return !tryIt.isTranscribing() && !tryIt.statusMessage().isEmpty(); }));
    EXPECT_EQ(
        tryIt.statusMessage(), QStringLiteral("No speech detected. Check the selected microphone and try again."));
    EXPECT_FALSE(tryIt.transcribedText().has_value());
    EXPECT_TRUE(timers->entries.empty()) << "no hand-over without text";

    rig.transcriber.answer
        = [](const std::vector<float>&) { return std::optional<QString>(QStringLiteral("first words")); };
    dictate();
    ASSERT_TRUE(spinUntil([&] { return tryIt.transcribedText().has_value(); }));

    rig.transcriber.answer = [](const std::vector<float>&) { return std::optional<QString>(); };
    dictate();
    ASSERT_TRUE(spinUntil([&] { return !tryIt.isTranscribing() && !tryIt.statusMessage().isEmpty(); }));
    EXPECT_EQ(tryIt.transcribedText(), std::optional<QString>(QStringLiteral("first words")));
    EXPECT_EQ(tryIt.statusMessage(), ::TryItController::noSpeechMessage());
}

// Each success sets a 2 s timer of its own, so two of them fire, but only the first hands over.
TEST_F(TryItController, TwoSuccessesAdvanceOnce)
{
    auto& tryIt = make();
    start();
    dictate();
    ASSERT_TRUE(spinUntil([&] { return tryIt.transcribedText().has_value(); }));
    // the monitor still listens until the hand-over: a second try before it
    dictate();
    // The text of the first try is still there, so its presence says nothing about the second. The
    // number of calls does.
    ASSERT_TRUE(spinUntil([&] { return rig.transcriber.calls.size() == 2 && !tryIt.isTranscribing(); }));
    EXPECT_EQ(timers->fire(2000ms), 2);
    EXPECT_EQ(advances, 1);
}

// Skipping does not cancel the running transcription: its text still arrives and still sets a
// timer. That timer fires and finds the hand-over already made, so the count stays at 1.
TEST_F(TryItController, SkipDuringATranscriptionAdvancesAtOnceAndTheLaterTimedAdvanceDoesNothing)
{
    auto& tryIt = make();
    start();
    rig.transcriber.hold = true;
    dictate();
    ASSERT_TRUE(spinUntil([&] { return rig.transcriber.held.size() == 1; }));

    tryIt.advance([this] { ++advances; });
    EXPECT_EQ(advances, 1);
    EXPECT_EQ(monitor->stops, 1);

    rig.transcriber.release();
    ASSERT_TRUE(spinUntil([&] { return tryIt.transcribedText().has_value(); }));
    EXPECT_EQ(timers->fire(2000ms), 1);
    EXPECT_EQ(advances, 1);
    tryIt.advance([this] { ++advances; });
    EXPECT_EQ(advances, 1) << "\"Continue\" after the hand-over does nothing";
}

// The first start is not a retry, so a monitor that keeps failing is started 1 + 5 = 6 times with
// a retry count of 5. Success on the third attempt means 3 starts and a count of 2.
TEST_F(TryItController, AMonitorThatDoesNotStartIsRetriedFiveTimes2sApart)
{
    struct Case {
        const char* name;
        std::deque<bool> answers;
        int starts;
        bool failed;
    };
    for (const Case& c : { Case { "six failures", { false }, 6, true },
             Case { "success on the third attempt", { false, false, true }, 3, false } }) {
        SCOPED_TRACE(c.name);
        // Each case gets a new monitor and timer source, since their counters and entries would
        // add up over the cases. Both have to be in place before make().
        monitor = std::make_shared<ScriptedHotkeyMonitor>();
        monitor->answers = c.answers;
        timers = std::make_shared<FakeMeetingTimerSource>();
        auto& tryIt = make();
        start();
        EXPECT_EQ(monitor->starts, 1);
        EXPECT_EQ(tryIt.hotkeyMonitor(), nullptr);
        // every retry waits 2.0 s on a timer of its own; nothing else retries
        for (int fired = 0; fired < 10 && timers->fire(::TryItController::retryInterval) == 1; ++fired) {
            // A one-second timer must not exist beside the retry timer. The loop's limit of 10
            // lies above the five retries, so endless retrying ends in a wrong count and not in a
            // hang.
            EXPECT_EQ(timers->fire(1000ms), 0);
        }
        EXPECT_EQ(monitor->starts, c.starts);
        EXPECT_EQ(tryIt.monitorStartFailed(), c.failed);
        EXPECT_EQ(tryIt.retryCount(), c.starts - 1);
        EXPECT_EQ(retryTimers(), 0);
        if (c.failed) {
            EXPECT_EQ(tryIt.hotkeyMonitor(), nullptr);
            continue;
        }
        // a monitor that started on a retry reacts like one that started at once
        ASSERT_EQ(tryIt.hotkeyMonitor(), monitor.get());
        monitor->press();
        EXPECT_TRUE(spinUntil([&] { return tryIt.isRecording(); }));
    }
}

// cleanup() cancels the pending retry, so firing that interval finds nothing. The retries were not
// used up, so the start does not count as failed.
TEST_F(TryItController, CleanupWithARetryPendingStartsNothingLater)
{
    monitor->answers = { false };
    auto& tryIt = make();
    start();
    ASSERT_EQ(retryTimers(), 1);
    tryIt.cleanup();
    EXPECT_EQ(timers->fire(::TryItController::retryInterval), 0);
    EXPECT_EQ(monitor->starts, 1);
    EXPECT_FALSE(monitor->running);
    EXPECT_FALSE(tryIt.monitorStartFailed());
}

// Sound is delivered before the cleanup, so there is a recording that could be transcribed by
// mistake.
TEST_F(TryItController, CleanupWhileTheChordIsHeldStopsTheRecorderAndTranscribesNothing)
{
    auto& tryIt = make();
    start();
    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return tryIt.isRecording(); }));
    ASSERT_TRUE(rig.speak());

    tryIt.cleanup();
    EXPECT_EQ(monitor->stops, 1);
    EXPECT_FALSE(tryIt.isRecording());
    ASSERT_TRUE(spinUntil([&] { return !rig.microphone->running(); }));
    // a stopped monitor reports the release of the chord it forgot: it changes nothing now
    monitor->release();
    // Runs whatever the late release may have posted, so the checks below would see its effect.
    drainEvents();
    EXPECT_TRUE(rig.transcriber.calls.empty());
    EXPECT_FALSE(tryIt.isTranscribing());
    EXPECT_TRUE(timers->entries.empty());
}

// The scripted status makes device 7 fail to start, and the rig names it as the target device. The
// message has to outlast the release, which ends a recording that never began.
TEST_F(TryItController, ARecorderThatDoesNotStartSaysWhy)
{
    rig.device = 7;
    rig.microphone->deviceStatus[7] = -1; // the chosen microphone is gone
    auto& tryIt = make();
    start();
    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return tryIt.statusMessage() != ::TryItController::waitingMessage(); }));
    EXPECT_EQ(tryIt.statusMessage(), QStringLiteral("No audio input device available."));
    EXPECT_FALSE(tryIt.isRecording());

    monitor->release();
    drainEvents();
    EXPECT_TRUE(rig.transcriber.calls.empty()) << "nothing was recorded, so nothing is transcribed";
    EXPECT_EQ(tryIt.statusMessage(), QStringLiteral("No audio input device available."));
    EXPECT_FALSE(tryIt.isTranscribing());
}

// As for a dictation: the press readies the speech engine, so the transcription at the release
// finds its state made, and the engine is let go once the text is in.
TEST_F(TryItController, ThePressReadiesTheSpeechEngineUntilTheTryIsTranscribed)
{
    auto& tryIt = makeOnEngine();
    start();
    EXPECT_EQ(loaded->engine->holdsAsked, 0) << "the engine was readied before the press";
    // The second round shows that a hold is taken for each press and not kept from the first: the
    // number asked for grows to 2, while the number alive is 1 again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // A closed gate keeps the transcription running, so the hold can be checked in the middle
        // of it. Opening the gate lets the answer through.
        loaded->engine->setGateOpen(false);
        monitor->press();
        ASSERT_TRUE(spinUntil([&] { return tryIt.isRecording(); }));
        EXPECT_EQ(loaded->engine->holdsAsked, attempt) << "not readied while the user speaks";
        EXPECT_EQ(loaded->liveHolds(), 1);
        ASSERT_TRUE(rig.speak());
        monitor->release();
        ASSERT_TRUE(spinUntil([&] { return loaded->running() == 1; }));
        EXPECT_EQ(loaded->liveHolds(), 1) << "let go before its transcription ran";
        loaded->engine->setGateOpen(true);
        ASSERT_TRUE(spinUntil([&] { return !tryIt.isTranscribing(); }));
        EXPECT_EQ(tryIt.transcribedText(), QStringLiteral("Hello."));
        // Waits, because the hold may be released a little after the transcribing state has ended.
        EXPECT_TRUE(spinUntil([&] { return loaded->liveHolds() == 0; })) << "still held after the try";
    }
}

// Two ways out without a transcription: a recorder that fails to start, and a cleanup during the
// recording. Both have to give back the hold that the press took.
TEST_F(TryItController, ATryThatDoesNotStartOrIsLeftLetsTheSpeechEngineGo)
{
    rig.device = 7;
    rig.microphone->deviceStatus[7] = -1;
    auto& tryIt = makeOnEngine();
    start();
    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return tryIt.statusMessage() != ::TryItController::waitingMessage(); }));
    EXPECT_EQ(loaded->engine->holdsAsked, 1);
    EXPECT_EQ(loaded->liveHolds(), 0) << "a try that never recorded keeps the engine ready";

    // the page is left while the chord is held
    monitor->release();
    drainEvents();
    // Without the scripted failure device 7 works again, so the next press on the same controller
    // records.
    rig.microphone->deviceStatus.erase(7);
    start();
    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return tryIt.isRecording(); }));
    EXPECT_EQ(loaded->liveHolds(), 1);
    tryIt.cleanup();
    // Checked without a wait: the hold is gone when cleanup() returns.
    EXPECT_EQ(loaded->liveHolds(), 0);
}

// A stored binding of Right Super + O for the same action must not reach this controller, which
// binds the default chord whatever the preferences say.
TEST_F(TryItController, OnlyTheDefaultChordIsBound)
{
    ChordBindingStore store(standard);
    ASSERT_TRUE(
        store.setBinding(KeyChord { PhysicalKey::rightSuper, PhysicalKey::o }, ChordAction::pushToTalk).has_value());
    make();
    start();
    const ChordBindings expected { { ChordAction::pushToTalk, AppSettings::defaultPushToTalkChord } };
    ASSERT_EQ(boundTables.size(), 1u);
    EXPECT_EQ(boundTables.front(), expected);

    // the default factory's monitor binds that table, over the installed keyboard
    const auto made = ::TryItController::defaultHotkeyMonitorFactory()(::TryItController::bindings());
    // The cast gives access to the bindings of the real monitor type. The monitor is made but not
    // started, so it does not listen to the keyboard during the test.
    auto* real = dynamic_cast<HotkeyMonitor*>(made.get());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->bindings(), expected);
    EXPECT_FALSE(real->isRunning());
}

} // namespace tryittest
