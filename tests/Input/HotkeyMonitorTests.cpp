/*
 * Drives a hotkey monitor with scripted key events and checks the log line and the callback that
 * each event leads to. The earlier tests hand it a processor that runs work at once on the calling
 * thread, so results can be read as soon as an event has been sent. Later ones start it with a
 * fake keyboard as its source; callbacks then come from another thread and have to be waited for.
 * Both ways fill a Recorder, whose take functions empty what they return, so a check sees just
 * what came since the last one. Tests of the keyboard defaults and of key grabs install shared
 * services and empty them again at their end.
 */
#include "Input/HotkeyMonitor.h"

#include "Platform/ModifierFlags.h"
#include "support/EventLoop.h"
#include "support/FakeKeyboard.h"

#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using Type = KeyEventSource::EventType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const PhysicalKey rs = PhysicalKey::rightSuper;
const PhysicalKey ra = PhysicalKey::rightAlt;
const PhysicalKey sp = PhysicalKey::space;
const PhysicalKey o = PhysicalKey::o;
// Built from raw key codes. The log has no name for such a key and prints "Key Code 96", where the
// others appear as "Right Super" or "Space".
const PhysicalKey f5 { 96 };
const PhysicalKey f6 { 97 };

// Each mask joins the bit for the kind of modifier with the bit for its side. RS and LS therefore
// share the super bit and differ in the side bit, which is what lets a test hold Left Super
// without holding a key of any default chord.
constexpr quint64 RS = ModifierFlags::super | ModifierFlags::rightSuperBit;
constexpr quint64 RA = ModifierFlags::alt | ModifierFlags::rightAltBit;
constexpr quint64 LS = ModifierFlags::super | ModifierFlags::leftSuperBit;

// The push-to-talk chord is a subset of the toggle chord. Pressing Right Super, Right Alt and then
// Space thus passes through push-to-talk on the way to toggle-to-talk, and several tests below
// depend on that overlap.
const ChordBindings defaultBindings {
    { ChordAction::pushToTalk, KeyChord { rs, ra } },
    { ChordAction::toggleToTalk, KeyChord { rs, ra, sp } },
    { ChordAction::saffelChat, KeyChord { rs, o } },
};

// Records the monitor's callbacks and log lines, from whichever thread they come.
struct Recorder {
    // Mutable so that the const readers callCount and hasLine can lock it too.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    // The Qt object name of the thread behind each call. takeCalls leaves this list alone, so it
    // can still be read after the calls have been taken.
    std::vector<QString> callbackThreads;

    // Both lists grow under one lock, so their entries match by index until takeCalls empties the
    // first of them.
    void call(const char* name)
    {
        std::lock_guard lock(mutex);
        calls.emplace_back(name);
        callbackThreads.push_back(QThread::currentThread()->objectName());
    }
    // Swaps in an empty list under the lock. A call arriving from another thread lands either in
    // the returned batch or in the next one, so none is lost or seen twice.
    std::vector<std::string> takeCalls()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    std::vector<std::string> takeLines()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    // Counts without taking, which makes it fit as a condition to poll while callbacks are still
    // arriving.
    size_t callCount() const
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    bool hasLine(const std::string& line) const
    {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The lambdas hold a reference to the recorder, so it must outlive the monitor. The generic
// onRecordingStart and onRecordingStop stay unset here; tests of the fallback set them on their
// own.
void installSpecificCallbacks(HotkeyMonitor& monitor, Recorder& recorder)
{
    monitor.onRecordingRestart = [&recorder] { recorder.call("recordingRestart"); };
    monitor.onPushToTalkStart = [&recorder] { recorder.call("pushToTalkStart"); };
    monitor.onPushToTalkStop = [&recorder] { recorder.call("pushToTalkStop"); };
    monitor.onToggleToTalkStart = [&recorder] { recorder.call("toggleToTalkStart"); };
    monitor.onToggleToTalkStop = [&recorder] { recorder.call("toggleToTalkStop"); };
    monitor.onSaffelChatStart = [&recorder] { recorder.call("saffelChatStart"); };
    monitor.onSaffelChatStop = [&recorder] { recorder.call("saffelChatStop"); };
}

// A line logged under another category gets a prefix, so the exact comparisons in the tests fail
// on it without a check of their own. The logger takes the recorder's mutex, so nobody may hold
// that mutex while calling the monitor.
void installLogger(HotkeyMonitor& monitor, Recorder& recorder)
{
    monitor.debugLogger = [&recorder](DebugLogCategory category, const QString& line) {
        std::lock_guard lock(recorder.mutex);
        recorder.lines.push_back(
            (category == DebugLogCategory::hotkey ? "" : "[wrong category] ") + line.toStdString());
    };
}

// One scripted key event and what it must produce: the log line (or none) and the callback (or
// none).
struct Step {
    Type type;
    PhysicalKey key;
    // The whole modifier state after the event, not the change. flagsChanged stands for both press
    // and release, and the flags tell them apart: Right Alt with RS | RA is a press, Right Alt
    // with RS is its release while Right Super stays down.
    quint64 flags;
    const char* line;
    const char* call;
};

// The monitor with the default chords, fixed providers and a processor that runs every work item
// at once on the calling thread.
class HotkeyMonitorFixture : public ::testing::Test {
protected:
    void SetUp() override { make(defaultBindings); }

    // Replaces the monitor but keeps the keyboard and the recorder, so flags, held keys and
    // recorded entries carry over from one monitor to the next.
    void make(const ChordBindings& bindings)
    {
        // The old monitor goes before the new one is built, so two of them never share the
        // keyboard and the recorder.
        monitor.reset();
        monitor = std::make_unique<HotkeyMonitor>(
            bindings, keyboard->keyStateProvider(), keyboard->modifierFlagsProvider(),
            [](HotkeyMonitor::WorkItem item) { item(); }, keyboard->factory());
        installSpecificCallbacks(*monitor, recorder);
        installLogger(*monitor, recorder);
    }

    // With a listening thread and the monitor's own event queue.
    void makeThreaded()
    {
        // With an empty processor the work no longer runs inside the call that delivers the event.
        // run() checks right after each send and so does not suit this setup; tests poll with
        // spinUntil instead.
        monitor.reset();
        monitor = std::make_unique<HotkeyMonitor>(defaultBindings, keyboard->keyStateProvider(),
            keyboard->modifierFlagsProvider(), HotkeyMonitor::EventProcessor {}, keyboard->factory());
        installSpecificCallbacks(*monitor, recorder);
        installLogger(*monitor, recorder);
    }

    // Destroys the monitor while the recorder that its callbacks write to still exists.
    void TearDown() override { monitor.reset(); }

    // Hands the event straight to the monitor, past the event source, so matching can be tested
    // without calling start().
    void send(Type type, PhysicalKey key, quint64 flags) { monitor->handleEvent(type, key.keyCode, flags); }

    // Takes lines and calls after every step, so an extra or missing entry is reported at the step
    // that caused it. A given line or call must be the single entry of its list. Entries left over
    // from before would be blamed on step 0, which is why tests that log during their preparation
    // call takeLines first.
    void run(const std::vector<Step>& steps)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            send(step.type, step.key, step.flags);
            const auto lines = recorder.takeLines();
            const auto calls = recorder.takeCalls();
            if (step.line == nullptr) {
                EXPECT_THAT(lines, IsEmpty()) << "step " << i;
            } else {
                EXPECT_THAT(lines, ElementsAre(step.line)) << "step " << i;
            }
            if (step.call == nullptr) {
                EXPECT_THAT(calls, IsEmpty()) << "step " << i;
            } else {
                EXPECT_THAT(calls, ElementsAre(step.call)) << "step " << i;
            }
        }
    }

    std::shared_ptr<FakeKeyboard> keyboard = FakeKeyboard::make();
    Recorder recorder;
    // Declared last and therefore destroyed first, before the recorder and the keyboard it uses.
    std::unique_ptr<HotkeyMonitor> monitor;
};

// Suites carry the name of the type under test; inside them ::HotkeyMonitor is the type.
using HotkeyMonitor = HotkeyMonitorFixture;

// Right Super alone matches no chord; the recording starts once the held set equals the chord and
// stops with the first key that leaves it. The pressed list does not follow the order of pressing:
// Right Super goes down first but is printed after Right Alt.
TEST_F(HotkeyMonitor, PushToTalk)
{
    run({
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
        { Type::flagsChanged, ra, RS,
            "Event flagsChanged(Right Alt); pressed=Right Super; activeAction=none; effects=stop", "pushToTalkStop" },
        { Type::flagsChanged, rs, 0, "Event flagsChanged(Right Super); pressed=none; activeAction=none; effects=none",
            nullptr },
    });
}

// Space extends the running push-to-talk chord, which gives one restart callback instead of a stop
// and a start. From then on releasing keys ends nothing, and holding just Right Super + Right Alt
// does not start push-to-talk either: the toggle recording runs until all three keys are down
// again.
TEST_F(HotkeyMonitor, PushToTalkBecomesToggleAndStopsOnTheFullChordAgain)
{
    run({
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
        { Type::keyDown, sp, RS | RA,
            "Event keyDown(Space); pressed=Right Alt + Right Super + Space; activeAction=toggleToTalk; effects=restart",
            "recordingRestart" },
        // auto-repeat: same set, no effect, but a line each time
        { Type::keyDown, sp, RS | RA,
            "Event keyDown(Space); pressed=Right Alt + Right Super + Space; activeAction=toggleToTalk; effects=none",
            nullptr },
        { Type::keyUp, sp, RS | RA,
            "Event keyUp(Space); pressed=Right Alt + Right Super; activeAction=toggleToTalk; effects=none", nullptr },
        { Type::flagsChanged, ra, RS,
            "Event flagsChanged(Right Alt); pressed=Right Super; activeAction=toggleToTalk; effects=none", nullptr },
        { Type::flagsChanged, rs, 0,
            "Event flagsChanged(Right Super); pressed=none; activeAction=toggleToTalk; effects=none", nullptr },
        { Type::flagsChanged, ra, RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt; activeAction=toggleToTalk; effects=none", nullptr },
        { Type::flagsChanged, rs, RS | RA,
            "Event flagsChanged(Right Super); pressed=Right Alt + Right Super; activeAction=toggleToTalk; effects=none",
            nullptr },
        { Type::keyDown, sp, RS | RA,
            "Event keyDown(Space); pressed=Right Alt + Right Super + Space; activeAction=none; effects=stop",
            "toggleToTalkStop" },
    });
}

// With Space down before Right Alt, the held set grows from two keys to all three and is never
// just the push-to-talk chord. The toggle action therefore begins with its own start callback, not
// with a restart.
TEST_F(HotkeyMonitor, ToggleChordPressedDirectly)
{
    run({
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::keyDown, sp, RS, "Event keyDown(Space); pressed=Right Super + Space; activeAction=none; effects=none",
            nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super + Space; activeAction=toggleToTalk; "
            "effects=start",
            "toggleToTalkStart" },
    });
}

// Chat lasts as long as its chord is held, like push-to-talk: letting go of O stops it although
// Right Super is still down.
TEST_F(HotkeyMonitor, SaffelChat)
{
    run({
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::keyDown, o, RS, "Event keyDown(O); pressed=O + Right Super; activeAction=saffelChat; effects=start",
            "saffelChatStart" },
        { Type::keyUp, o, RS, "Event keyUp(O); pressed=Right Super; activeAction=none; effects=stop",
            "saffelChatStop" },
    });
}

// A null line means that the event left no trace in the log at all, which differs from an event
// that is logged with effects=none. O with Left Super is dropped although the super bit is set,
// because the chord needs the right-hand key.
TEST_F(HotkeyMonitor, OrdinaryKeysAndOtherModifiersAreDroppedSilently)
{
    run({
        // no chord modifier held: the gate drops key-downs and untracked key-ups
        { Type::keyDown, sp, 0, nullptr, nullptr },
        { Type::keyUp, sp, 0, nullptr, nullptr },
        { Type::keyDown, o, LS, nullptr, nullptr },
        // modifiers that no chord contains
        { Type::flagsChanged, PhysicalKey::leftSuper, LS, nullptr, nullptr },
        { Type::flagsChanged, PhysicalKey::leftShift, LS | ModifierFlags::shift | ModifierFlags::leftShiftBit, nullptr,
            nullptr },
        { Type::flagsChanged, PhysicalKey::leftShift, LS, nullptr, nullptr },
        { Type::flagsChanged, PhysicalKey::leftSuper, 0, nullptr, nullptr },
        // push-to-talk running: a key in no chord passes the gate but changes nothing
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
        { Type::keyDown, PhysicalKey::a, RS | RA, nullptr, nullptr },
        { Type::keyUp, PhysicalKey::a, RS | RA, nullptr, nullptr },
        // the same held set twice: a line each time, an effect only once
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=none",
            nullptr },
    });
    // The A key pressed in between has neither ended nor replaced the recording.
    EXPECT_TRUE(monitor->chordEngine().activeRecordingAction() == ChordAction::pushToTalk);
}

// If the key-up of Space were dropped for want of a held modifier, Space would stay in the held
// set. The final Right Super + Right Alt would then count as three keys and start toggleToTalk.
TEST_F(HotkeyMonitor, SpaceReleasedLastIsForgotten)
{
    // Stop a toggle recording with the full chord, release the modifiers first and Space last:
    // the next Right Super + Right Alt is push-to-talk, not the toggle chord.
    run({
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::keyDown, sp, RS, "Event keyDown(Space); pressed=Right Super + Space; activeAction=none; effects=none",
            nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super + Space; activeAction=toggleToTalk; "
            "effects=start",
            "toggleToTalkStart" },
        { Type::flagsChanged, ra, RS,
            "Event flagsChanged(Right Alt); pressed=Right Super + Space; activeAction=toggleToTalk; effects=none",
            nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super + Space; activeAction=none; effects=stop",
            "toggleToTalkStop" },
        { Type::flagsChanged, ra, RS,
            "Event flagsChanged(Right Alt); pressed=Right Super + Space; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, rs, 0, "Event flagsChanged(Right Super); pressed=Space; activeAction=none; effects=none",
            nullptr },
        // no chord modifier is held, but Space is counted as held: its key-up passes
        { Type::keyUp, sp, 0, "Event keyUp(Space); pressed=none; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
    });
}

TEST_F(HotkeyMonitor, GenericCallbacksStandInForUnsetSpecificOnes)
{
    make({ { ChordAction::pushToTalk, KeyChord { rs, ra } }, { ChordAction::toggleToTalk, KeyChord { rs, ra, sp } } });
    // The fixture has filled the specific callbacks, so they must be emptied before the generic
    // ones get a turn.
    monitor->onPushToTalkStart = nullptr;
    monitor->onPushToTalkStop = nullptr;
    monitor->onToggleToTalkStart = nullptr;
    monitor->onToggleToTalkStop = nullptr;
    monitor->onRecordingStart = [this] { recorder.call("recordingStart"); };
    monitor->onRecordingStop = [this] { recorder.call("recordingStop"); };
    send(Type::flagsChanged, rs, RS);
    send(Type::flagsChanged, ra, RS | RA);
    send(Type::flagsChanged, ra, RS);
    send(Type::flagsChanged, ra, RS | RA);
    send(Type::keyDown, sp, RS | RA);
    send(Type::keyUp, sp, RS | RA);
    send(Type::keyDown, sp, RS | RA);
    // Right Alt down, up and down again gives start, stop, start. Space then turns push-to-talk
    // into toggle, which is the restart; its release calls nothing, and its second press completes
    // the full chord and stops.
    EXPECT_THAT(recorder.takeCalls(),
        ElementsAre("recordingStart", "recordingStop", "recordingStart", "recordingRestart", "recordingStop"));

    // A specific callback wins over the generic one: Space released with both modifiers held
    // starts push-to-talk.
    monitor->onPushToTalkStart = [this] { recorder.call("pushToTalkStart"); };
    // The held set shrinks from three keys to two. Matching looks at the set, not at the direction
    // of the event, so a key-up can start a recording.
    send(Type::keyUp, sp, RS | RA);
    EXPECT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStart"));
}

// Unlike push-to-talk and toggle-to-talk, chat does not fall back on the generic callbacks. The
// log line checked at the end shows that the chord did match, so the empty call list is not the
// result of a missed chord.
TEST_F(HotkeyMonitor, ChatWithoutItsCallbacksCallsNothing)
{
    monitor->onSaffelChatStart = nullptr;
    monitor->onSaffelChatStop = nullptr;
    monitor->onRecordingStart = [this] { recorder.call("recordingStart"); };
    monitor->onRecordingStop = [this] { recorder.call("recordingStop"); };
    send(Type::flagsChanged, rs, RS);
    send(Type::keyDown, o, RS);
    send(Type::keyUp, o, RS);
    EXPECT_THAT(recorder.takeCalls(), IsEmpty());
    EXPECT_TRUE(recorder.hasLine("Event keyDown(O); pressed=O + Right Super; activeAction=saffelChat; effects=start"));
}

TEST_F(HotkeyMonitor, UpdateBindingsLogsAndDropsRemovedKeys)
{
    // Passed with the toggle chord first, yet the log line puts pushToTalk first: the order of the
    // line does not depend on the order in which bindings are given.
    monitor->updateBindings(
        { { ChordAction::toggleToTalk, KeyChord { rs, ra, sp } }, { ChordAction::pushToTalk, KeyChord { rs, ra } } });
    EXPECT_THAT(recorder.takeLines(),
        ElementsAre(
            "Updated bindings: pushToTalk=Right Super + Right Alt, toggleToTalk=Right Super + Right Alt + Space"));
    // O belonged to the chat chord alone. Once that binding is gone, O passes without a log line
    // even while Right Super is held.
    EXPECT_FALSE(monitor->monitoredKeys().contains(o));
    run({
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::keyDown, o, RS, nullptr, nullptr },
        { Type::keyUp, o, RS, nullptr, nullptr },
    });
    monitor->updateBindings(defaultBindings);
    EXPECT_THAT(recorder.takeLines(),
        ElementsAre("Updated bindings: pushToTalk=Right Super + Right Alt, saffelChat=Right Super + O, "
                    "toggleToTalk=Right Super + Right Alt + Space"));
}

// The stop callback of a recording that the monitor forgets is queued, not lost.
TEST_F(HotkeyMonitor, ResettingTheEngineStopsTheActiveRecording)
{
    // One way of resetting the engine and the exact lines it must log: first the change itself,
    // then the recording it ended.
    struct Case {
        const char* name;
        // Takes the monitor as an argument because every case gets a newly built one.
        std::function<void(::HotkeyMonitor&)> reset;
        std::vector<std::string> lines;
    };
    // The third case matters for anyone tempted to return early on an unchanged value:
    // setSuspended(false) on a monitor that is not suspended still resets the engine and stops the
    // recording.
    const Case cases[] = {
        { "new bindings", [](::HotkeyMonitor& m) { m.updateBindings(defaultBindings); },
            { "Updated bindings: pushToTalk=Right Super + Right Alt, saffelChat=Right Super + O, toggleToTalk=Right "
              "Super + Right Alt + Space",
                "Stopping pushToTalk recording because the bindings changed." } },
        { "suspension", [](::HotkeyMonitor& m) { m.setSuspended(true); },
            { "Shortcut capture suspension changed to true.",
                "Stopping pushToTalk recording because shortcut capture suspension changed." } },
        { "resuming while not suspended", [](::HotkeyMonitor& m) { m.setSuspended(false); },
            { "Shortcut capture suspension changed to false.",
                "Stopping pushToTalk recording because shortcut capture suspension changed." } },
        { "stop", [](::HotkeyMonitor& m) { m.stop(); },
            { "Hotkey monitor stopped.", "Stopping pushToTalk recording because the hotkey monitor stopped." } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh monitor for each case. The suspension case leaves its monitor suspended, and
        // that one would ignore the keys of the next case.
        make(defaultBindings);
        send(Type::flagsChanged, rs, RS);
        send(Type::flagsChanged, ra, RS | RA);
        ASSERT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStart"));
        // Drops the lines of the two key events, so that the comparison below sees the lines of
        // the reset alone.
        recorder.takeLines();
        c.reset(*monitor);
        EXPECT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStop"));
        EXPECT_EQ(recorder.takeLines(), c.lines);
        // The engine must have forgotten the action as well; otherwise the releases below could
        // stop it again.
        EXPECT_FALSE(monitor->chordEngine().activeRecordingAction().has_value());
        // Releasing the chord afterwards stops nothing a second time.
        send(Type::flagsChanged, ra, RS);
        send(Type::flagsChanged, rs, 0);
        EXPECT_THAT(recorder.takeCalls(), IsEmpty());
        // The lines of these releases depend on the case, since a suspended monitor writes
        // "Ignored ..." where another writes "Event ...". They are discarded so that the next case
        // starts with an empty list.
        recorder.takeLines();
    }
}

// Each call still logs its own line, but without an active recording there is no "Stopping ..."
// line and no stop callback. ElementsAre also fixes the number of lines at four.
TEST_F(HotkeyMonitor, ResettingWithoutARecordingCallsNothing)
{
    monitor->updateBindings(defaultBindings);
    monitor->setSuspended(true);
    monitor->setSuspended(false);
    monitor->stop();
    EXPECT_THAT(recorder.takeCalls(), IsEmpty());
    EXPECT_THAT(recorder.takeLines(),
        ElementsAre(::testing::StartsWith("Updated bindings: "), "Shortcut capture suspension changed to true.",
            "Shortcut capture suspension changed to false.", "Hotkey monitor stopped."));
}

// Keys that belong to a chord are logged as ignored, while A, which is in none, stays silent as it
// does without suspension.
TEST_F(HotkeyMonitor, SuspendedMonitorIgnoresMonitoredKeys)
{
    monitor->setSuspended(true);
    recorder.takeLines();
    EXPECT_TRUE(monitor->isSuspended());
    run({
        { Type::flagsChanged, rs, RS, "Ignored flagsChanged(Right Super) because shortcut capture is active.",
            nullptr },
        { Type::flagsChanged, ra, RS | RA, "Ignored flagsChanged(Right Alt) because shortcut capture is active.",
            nullptr },
        { Type::keyDown, sp, RS | RA, "Ignored keyDown(Space) because shortcut capture is active.", nullptr },
        { Type::keyDown, PhysicalKey::a, RS | RA, nullptr, nullptr },
        { Type::flagsChanged, ra, RS, "Ignored flagsChanged(Right Alt) because shortcut capture is active.", nullptr },
    });
    // Ignored keys are not tracked either, so none of them is left over as held when matching
    // resumes.
    EXPECT_TRUE(monitor->chordEngine().pressedKeys().empty());
}

// Keys still down from the capture must not count as a chord the moment matching returns. The
// monitor waits, silently, until the flags of an event show that no chord key is held, and only
// the next full press starts push-to-talk.
TEST_F(HotkeyMonitor, ResumingWithTheChordHeldWaitsForAllKeysUp)
{
    monitor->setSuspended(true);
    // No event is sent for these keys; the monitor learns that they are down by asking its
    // providers when it resumes.
    keyboard->setFlags(RS | RA);
    monitor->setSuspended(false);
    EXPECT_TRUE(monitor->requiresAllKeysReleased());
    EXPECT_FALSE(monitor->isSuspended());
    recorder.takeLines();
    run({
        { Type::flagsChanged, ra, RS, nullptr, nullptr },
        { Type::flagsChanged, rs, 0, "All keys released after shortcut capture; matching re-enabled.", nullptr },
        { Type::flagsChanged, rs, RS,
            "Event flagsChanged(Right Super); pressed=Right Super; activeAction=none; effects=none", nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
    });
    EXPECT_FALSE(monitor->requiresAllKeysReleased());
}

// The fake keeps reporting Space as held, so waiting for all keys up would not end. A fresh press
// of a chord modifier ends the wait instead. That press counts, as the next step shows Right Super
// as held, while the old Space does not: the result is push-to-talk, not toggle-to-talk.
TEST_F(HotkeyMonitor, ResumingWithSpaceHeldRecoversOnAFreshModifier)
{
    monitor->setSuspended(true);
    keyboard->setHeldKeys({ sp });
    monitor->setSuspended(false);
    EXPECT_TRUE(monitor->requiresAllKeysReleased());
    recorder.takeLines();
    run({
        { Type::flagsChanged, rs, RS,
            "Shortcut capture release recovery completed on a fresh modifier press; matching re-enabled.", nullptr },
        { Type::flagsChanged, ra, RS | RA,
            "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
    });
}

// The key press that ends the wait is used up by it: F5 down gives the recovery line but no start,
// although F5 alone is a whole chord here. It has to be released and pressed again to start
// push-to-talk.
TEST_F(HotkeyMonitor, ResumingRecoversOnAFreshKey)
{
    // These chords contain no modifier, so their keys are handled with flags of 0, which the
    // default bindings would drop.
    make({ { ChordAction::pushToTalk, KeyChord { f5 } }, { ChordAction::saffelChat, KeyChord { f6 } } });
    monitor->setSuspended(true);
    // F6 is the key left over from the capture, which makes F5 the fresh one.
    keyboard->setHeldKeys({ f6 });
    monitor->setSuspended(false);
    ASSERT_TRUE(monitor->requiresAllKeysReleased());
    recorder.takeLines();
    run({
        { Type::keyDown, f5, 0,
            "Shortcut capture release recovery completed on a fresh key press; matching re-enabled.", nullptr },
        { Type::keyUp, f5, 0, "Event keyUp(Key Code 96); pressed=none; activeAction=none; effects=none", nullptr },
        { Type::keyDown, f5, 0,
            "Event keyDown(Key Code 96); pressed=Key Code 96; activeAction=pushToTalk; effects=start",
            "pushToTalkStart" },
    });
}

TEST_F(HotkeyMonitor, ResumingWithNothingHeldMatchesAtOnce)
{
    monitor->setSuspended(true);
    keyboard->setHeldKeys({ PhysicalKey::a }); // not a chord key
    keyboard->setFlags(LS); // nor is Left Super
    monitor->setSuspended(false);
    EXPECT_FALSE(monitor->requiresAllKeysReleased());
    // The Left Super bits stay in the flags of both events and do not keep the chord from
    // matching.
    send(Type::flagsChanged, rs, RS | LS);
    send(Type::flagsChanged, ra, RS | RA | LS);
    EXPECT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStart"));
}

// stop() must leave nothing behind from a suspension. Right Super is reported as held throughout,
// which would make a resume wait for its release, yet stopping ends the suspension without
// beginning such a wait and also ends a wait already begun.
TEST_F(HotkeyMonitor, StopClearsSuspensionAndMatchingState)
{
    monitor->setSuspended(true);
    keyboard->setFlags(RS);
    monitor->stop();
    EXPECT_FALSE(monitor->isSuspended());
    EXPECT_FALSE(monitor->requiresAllKeysReleased());
    EXPECT_TRUE(monitor->chordEngine().pressedKeys().empty());
    monitor->setSuspended(true);
    monitor->setSuspended(false);
    ASSERT_TRUE(monitor->requiresAllKeysReleased());
    monitor->stop();
    EXPECT_FALSE(monitor->requiresAllKeysReleased());
    // Right Super has no event of its own here. One Right Alt event whose flags carry both
    // modifiers is enough to complete the chord.
    send(Type::flagsChanged, ra, RS | RA);
    EXPECT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStart"));
}

// A callback may change the monitor while an event is still being handled. The suspension ends the
// recording that has just started, so the stop is recorded from within this one send. A lock held
// by the monitor across its callbacks could deadlock here.
TEST_F(HotkeyMonitor, CallbacksMayCallTheMonitor)
{
    monitor->onPushToTalkStart = [this] {
        // Returns with the recorder's mutex released, which the next line needs: suspending logs
        // lines and leads to the stop callback, and both lock that mutex.
        recorder.call("pushToTalkStart");
        monitor->setSuspended(true);
    };
    send(Type::flagsChanged, rs, RS);
    send(Type::flagsChanged, ra, RS | RA);
    EXPECT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStart", "pushToTalkStop"));
    EXPECT_TRUE(monitor->isSuspended());
}

// Work items can outlive the monitor that queued them. The processor here stores them, so the test
// decides when each one runs: the first before the monitor is destroyed, the second after.
TEST_F(HotkeyMonitor, WorkItemsOfADestroyedMonitorDoNothing)
{
    // The local keyboard, recorder and monitor hide the fixture's members of the same names.
    auto keyboard = FakeKeyboard::make();
    std::vector<::HotkeyMonitor::WorkItem> queued;
    Recorder recorder;
    auto monitor = std::make_unique<::HotkeyMonitor>(
        defaultBindings, keyboard->keyStateProvider(), keyboard->modifierFlagsProvider(),
        [&queued](::HotkeyMonitor::WorkItem item) { queued.push_back(std::move(item)); }, keyboard->factory());
    installSpecificCallbacks(*monitor, recorder);
    monitor->handleEvent(Type::flagsChanged, rs.keyCode, RS);
    monitor->handleEvent(Type::flagsChanged, ra.keyCode, RS | RA);
    ASSERT_EQ(queued.size(), 2u);
    queued[0]();
    monitor.reset();
    // This item completes the push-to-talk chord and would have called pushToTalkStart on a living
    // monitor.
    queued[1]();
    EXPECT_THAT(recorder.takeCalls(), IsEmpty());
}

// The processor counts items without running them, which shows what is turned away before queuing.
// Unknown event types are. A key-up of Space with no modifier held is queued all the same, so the
// decision to drop such a key is taken later, inside the work item.
TEST_F(HotkeyMonitor, OnlyKeyEventTypesAreTaken)
{
    auto keyboard = FakeKeyboard::make();
    int queued = 0;
    ::HotkeyMonitor monitor(
        defaultBindings, keyboard->keyStateProvider(), keyboard->modifierFlagsProvider(),
        [&queued](::HotkeyMonitor::WorkItem) { ++queued; }, keyboard->factory());
    monitor.handleEvent(KeyEventSource::EventType(13), rs.keyCode, RS);
    monitor.handleEvent(KeyEventSource::EventType(0xFFFFFFFE), rs.keyCode, RS);
    EXPECT_EQ(queued, 0);
    monitor.handleEvent(Type::keyUp, sp.keyCode, 0);
    EXPECT_EQ(queued, 1);
}

// Events are read on one named thread and the callbacks run on another, so a slow callback does
// not run on the listening thread.
TEST_F(HotkeyMonitor, StartedMonitorMatchesOnItsQueueInEventOrder)
{
    makeThreaded();
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_TRUE(recorder.hasLine("Hotkey monitor event tap started."));
    ASSERT_TRUE(keyboard->waitUntilRunning(true));
    EXPECT_EQ(keyboard->runThreadName(), QStringLiteral("Hotkey Monitor"));
    // Each round has four events but two callbacks, a start and a stop, since Right Super alone
    // matches nothing. Twenty rounds therefore give the 40 calls awaited below.
    for (int i = 0; i < 20; ++i) {
        keyboard->post(Type::flagsChanged, rs.keyCode, RS);
        keyboard->post(Type::flagsChanged, ra.keyCode, RS | RA);
        keyboard->post(Type::flagsChanged, ra.keyCode, RS);
        keyboard->post(Type::flagsChanged, rs.keyCode, 0);
    }
    ASSERT_TRUE(spinUntil([&] { return recorder.callCount() == 40; }));
    const auto calls = recorder.takeCalls();
    // Starts at even places and stops at odd ones hold only if events are handled in the order
    // they were posted.
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], i % 2 == 0 ? "pushToTalkStart" : "pushToTalkStop") << i;
    }
    // takeCalls has emptied the calls but not the thread names, so all 40 are still here to check.
    std::lock_guard lock(recorder.mutex);
    for (const QString& thread : recorder.callbackThreads) {
        EXPECT_EQ(thread, QStringLiteral("VorntSaffel.HotkeyMonitor.events"));
    }
}

// A second start reports success, because the monitor is listening, but creates no new event
// source and says so in the log.
TEST_F(HotkeyMonitor, StartTwiceKeepsOneThread)
{
    makeThreaded();
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->start());
    EXPECT_EQ(keyboard->sourcesCreated(), 1);
    EXPECT_THAT(recorder.takeLines(),
        ElementsAre("Hotkey monitor event tap started.",
            "Hotkey monitor start skipped because the event tap is already active."));
}

// A start that cannot open its source must not leave a thread behind, and start() has to report
// the failure itself. The number of opens includes the failed one, so the retry brings it to 2.
TEST_F(HotkeyMonitor, FailedStartEndsItsThreadAndCanBeRetried)
{
    makeThreaded();
    keyboard->setOpenSucceeds(false);
    EXPECT_FALSE(monitor->start());
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(keyboard->isRunning());
    EXPECT_THAT(recorder.takeLines(),
        ElementsAre("Hotkey monitor failed to start because Accessibility permission is unavailable."));
    keyboard->setOpenSucceeds(true);
    EXPECT_TRUE(monitor->start());
    EXPECT_EQ(keyboard->opens(), 2);
    EXPECT_TRUE(monitor->isRunning());
}

TEST_F(HotkeyMonitor, StopEndsTheThreadAndAStoppedMonitorRestarts)
{
    makeThreaded();
    // Stopping a monitor that was never started is allowed and still logs its line.
    monitor->stop();
    EXPECT_THAT(recorder.takeLines(), ElementsAre("Hotkey monitor stopped."));
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(keyboard->waitUntilRunning(true));
    // Suspended on purpose before the stop: if the suspension survived, the restarted monitor
    // would ignore the keys posted at the end.
    monitor->setSuspended(true);
    monitor->stop();
    EXPECT_FALSE(keyboard->isRunning());
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(monitor->isSuspended());
    ASSERT_TRUE(monitor->start());
    // Each start makes its own source, so the second start brings the count to 2.
    EXPECT_EQ(keyboard->sourcesCreated(), 2);
    keyboard->post(Type::flagsChanged, rs.keyCode, RS);
    keyboard->post(Type::flagsChanged, ra.keyCode, RS | RA);
    EXPECT_TRUE(spinUntil([&] { return recorder.callCount() == 1; }));
    EXPECT_THAT(recorder.takeCalls(), ElementsAre("pushToTalkStart"));
}

// The destructor has to end the listening thread before it returns, even with an event just
// posted, because the keyboard is asked right afterwards.
TEST_F(HotkeyMonitor, DestroyingARunningMonitorEndsItsThread)
{
    makeThreaded();
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(keyboard->waitUntilRunning(true));
    keyboard->post(Type::flagsChanged, rs.keyCode, RS);
    monitor.reset();
    EXPECT_FALSE(keyboard->isRunning());
}

// Without injected providers the monitor takes them from the installed services. With empty
// services the providers can still be called and answer "not held" and no flags, so callers need
// no check for a missing function.
TEST_F(HotkeyMonitor, WithoutAnInstalledKeyboardStartFailsAndKeysReadAsUp)
{
    SystemKeyboard::install({});
    ::HotkeyMonitor monitor(defaultBindings);
    EXPECT_FALSE(monitor.keyStateProvider()(rs));
    EXPECT_EQ(monitor.modifierFlagsProvider()(), 0u);
    EXPECT_FALSE(monitor.start());
}

TEST_F(HotkeyMonitor, DefaultsComeFromTheInstalledKeyboard)
{
    auto keyboard = FakeKeyboard::make();
    keyboard->setHeldKeys({ sp });
    keyboard->setFlags(RS);
    // Installed before the monitor is built, as the monitor gets its defaults from these services.
    // The inner scope ends the monitor before they are emptied again.
    SystemKeyboard::install(keyboard->systemKeyboard());
    {
        ::HotkeyMonitor monitor(defaultBindings);
        EXPECT_TRUE(monitor.keyStateProvider()(sp));
        EXPECT_EQ(monitor.modifierFlagsProvider()(), RS);
        EXPECT_TRUE(monitor.start());
        EXPECT_EQ(keyboard->sourcesCreated(), 1);
    }
    SystemKeyboard::install({});
}

// What a chord grabs: each ordinary key with the chord's modifiers; nothing for modifiers only;
// Caps Lock, a lock, is no modifier of a grab.
TEST_F(HotkeyMonitor, AChordGrabsItsOrdinaryKeysWithItsModifiers)
{
    using Combination = KeyGrabber::Combination;
    struct Case {
        const char* what;
        KeyChord chord;
        std::vector<Combination> grabs;
    };
    // The grabs are compared in order: F5 comes before F6 although the chord names F6 first. Two
    // ordinary keys give two grabs, each with Right Super as its one modifier; neither key appears
    // in the other's list.
    const Case cases[] = {
        { "modifiers only", KeyChord { rs, ra }, {} },
        { "a letter", KeyChord { rs, o }, { Combination { o.keyCode, { rs.keyCode } } } },
        { "two modifiers and space", KeyChord { ra, sp, rs },
            { Combination { sp.keyCode, { rs.keyCode, ra.keyCode } } } },
        { "a key alone", KeyChord { f5 }, { Combination { f5.keyCode, {} } } },
        { "two keys", KeyChord { rs, f6, f5 },
            { Combination { f5.keyCode, { rs.keyCode } }, Combination { f6.keyCode, { rs.keyCode } } } },
        { "with Caps Lock", KeyChord { PhysicalKey::capsLock, o }, { Combination { o.keyCode, {} } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Combination> grabs = ::HotkeyMonitor::grabCombinations(c.chord);
        // Only the order of modifiers within a grab is left open, so both sides are sorted before
        // they are compared.
        for (Combination& grab : grabs) {
            std::sort(grab.modifierKeys.begin(), grab.modifierKeys.end());
        }
        std::vector<Combination> expected = c.grabs;
        for (Combination& grab : expected) {
            std::sort(grab.modifierKeys.begin(), grab.modifierKeys.end());
        }
        EXPECT_EQ(grabs, expected);
    }
}

// The grabs follow listening, suspension and the bindings; a grab another application holds is
// reported for its action and tried again at the next change.
TEST_F(HotkeyMonitor, KeyGrabsFollowListeningSuspensionAndBindings)
{
    // Stands in for the service that grabs keys: the log keeps every request in order, refused
    // ones included, while held keeps just the grabs in force.
    struct RecordingGrabber : KeyGrabber {
        std::vector<Combination> held;
        // Refusal goes by key code alone, whatever the modifiers.
        std::vector<quint16> refusedKeys;
        QStringList log;
        Outcome grab(const Combination& combination) override
        {
            log << QStringLiteral("grab %1").arg(combination.keyCode);
            if (std::find(refusedKeys.begin(), refusedKeys.end(), combination.keyCode) != refusedKeys.end()) {
                return Outcome::heldByAnotherApplication;
            }
            held.push_back(combination);
            return Outcome::grabbed;
        }
        void release(const Combination& combination) override
        {
            // Logged even if the combination is not held. Removing it from the list would then
            // change nothing, so the log is the one place where a needless release shows up.
            log << QStringLiteral("release %1").arg(combination.keyCode);
            held.erase(std::remove(held.begin(), held.end(), combination), held.end());
        }
    };
    auto grabber = std::make_shared<RecordingGrabber>();
    // Keeps the fake's services and replaces just the grabber, so that start() still finds an
    // event source.
    SystemKeyboard services = keyboard->systemKeyboard();
    services.keyGrabber = grabber;
    SystemKeyboard::install(services);
    {
        ::HotkeyMonitor monitor(defaultBindings);
        EXPECT_TRUE(grabber->log.isEmpty()) << "nothing is grabbed before listening";
        ASSERT_TRUE(monitor.start());
        // Right Super + O, and Space of the toggle chord; the push-to-talk chord only listens
        EXPECT_EQ(grabber->held.size(), 2U);
        monitor.setSuspended(true);
        EXPECT_TRUE(grabber->held.empty()) << "a chord being recorded reaches the recorder";
        monitor.setSuspended(false);
        EXPECT_EQ(grabber->held.size(), 2U);

        // rebinding the chat chord to Right Super + F5, whose key another application holds
        grabber->log.clear();
        grabber->refusedKeys = { f5.keyCode };
        // insert_or_assign replaces the chat chord in a copy; a plain insert would leave an
        // existing entry as it is.
        ChordBindings rebound = defaultBindings;
        rebound.insert_or_assign(ChordAction::saffelChat, KeyChord { rs, f5 });
        monitor.updateBindings(rebound);
        EXPECT_EQ(grabber->log,
            (QStringList { QStringLiteral("release %1").arg(o.keyCode), QStringLiteral("grab %1").arg(f5.keyCode) }))
            << "the unchanged toggle grab stays as it is";
        EXPECT_EQ(monitor.actionsWithRefusedKeyGrab(), std::vector<ChordAction> { ChordAction::saffelChat });
        grabber->refusedKeys.clear();
        // Passing the same bindings again is enough for the refused grab to be retried. It now
        // succeeds, so F5 joins Space and two grabs are held.
        monitor.updateBindings(rebound);
        EXPECT_TRUE(monitor.actionsWithRefusedKeyGrab().empty());
        EXPECT_EQ(grabber->held.size(), 2U);

        monitor.stop();
        EXPECT_TRUE(grabber->held.empty());
        // Starting again takes the grabs of the current bindings anew, without another call to
        // updateBindings.
        ASSERT_TRUE(monitor.start());
        EXPECT_EQ(grabber->held.size(), 2U);
    }
    // The test keeps its own share of the grabber, so it can look at it after the monitor is gone.
    EXPECT_TRUE(grabber->held.empty()) << "a monitor that goes gives its grabs back";
    SystemKeyboard::install({});
}

} // namespace
