// The monitor as the app runs it: the X11 keyboard services, its own thread and event queue, and
// keys synthesized through XTest on the session's X server.
#include "Input/HotkeyMonitor.h"

#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/Linux/XInput2KeyEventSource.h"
#include "support/EventLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "support/XTestKeyboard.h"

namespace {

using ::testing::ElementsAre;

const ChordBindings defaultBindings{
    {ChordAction::pushToTalk, KeyChord{PhysicalKey::rightSuper, PhysicalKey::rightAlt}},
    {ChordAction::toggleToTalk, KeyChord{PhysicalKey::rightSuper, PhysicalKey::rightAlt, PhysicalKey::space}},
    {ChordAction::saffelChat, KeyChord{PhysicalKey::rightSuper, PhysicalKey::o}},
};

class HotkeyMonitorDesktopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        X11SystemKeyboard::install();
        monitor = std::make_unique<HotkeyMonitor>(defaultBindings);
        auto record = [this](const char* name) {
            return [this, name] {
                std::lock_guard lock(mutex);
                calls.emplace_back(name);
            };
        };
        monitor->onPushToTalkStart = record("pushToTalkStart");
        monitor->onPushToTalkStop = record("pushToTalkStop");
        monitor->onToggleToTalkStart = record("toggleToTalkStart");
        monitor->onToggleToTalkStop = record("toggleToTalkStop");
        monitor->onRecordingRestart = record("recordingRestart");
        monitor->onSaffelChatStart = record("saffelChatStart");
        monitor->onSaffelChatStop = record("saffelChatStop");
        monitor->debugLogger = [this](DebugLogCategory, const QString& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line.toStdString());
        };
    }
    void TearDown() override
    {
        monitor.reset();
        SystemKeyboard::install({});
    }

    std::vector<std::string> takeCalls()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    bool waitForCalls(size_t count)
    {
        return spinUntil([&] {
            std::lock_guard lock(mutex);
            return calls.size() >= count;
        });
    }
    std::vector<std::string> takeLines()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }

    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    std::unique_ptr<HotkeyMonitor> monitor;
};

using HotkeyMonitor = HotkeyMonitorDesktopFixture;

TEST_F(HotkeyMonitor, PushToTalkFromTheXServer)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(monitor->start());
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(waitForCalls(1));
    keys.release(XTestKeyboard::altR);
    ASSERT_TRUE(waitForCalls(2));
    keys.release(XTestKeyboard::superR);
    EXPECT_THAT(takeCalls(), ElementsAre("pushToTalkStart", "pushToTalkStop"));
    const auto logged = takeLines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Event flagsChanged(Right Alt); pressed=Right Alt + Right Super; activeAction=pushToTalk; "
                        "effects=start"),
              logged.end());
}

TEST_F(HotkeyMonitor, ToggleToTalkFromTheXServer)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(monitor->start());
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::space);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(waitForCalls(1));
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::space);
    keys.release(XTestKeyboard::superR);
    // The recording runs on after the keys are up, until the chord comes again.
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    keys.press(XTestKeyboard::space);
    ASSERT_TRUE(waitForCalls(2));
    // Alt first: Space released while both modifiers are held would start push-to-talk.
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::space);
    keys.release(XTestKeyboard::superR);
    EXPECT_THAT(takeCalls(), ElementsAre("toggleToTalkStart", "toggleToTalkStop"));
}

TEST_F(HotkeyMonitor, SaffelChatFromTheXServer)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(monitor->start());
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::letterO);
    ASSERT_TRUE(waitForCalls(1));
    keys.release(XTestKeyboard::letterO);
    ASSERT_TRUE(waitForCalls(2));
    keys.release(XTestKeyboard::superR);
    EXPECT_THAT(takeCalls(), ElementsAre("saffelChatStart", "saffelChatStop"));
}

TEST_F(HotkeyMonitor, StartTwiceOnTheXServerLogsAlreadyActive)
{
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->start());
    monitor->stop();
    EXPECT_THAT(takeLines(), ElementsAre("Hotkey monitor event tap started.",
                                         "Hotkey monitor start skipped because the event tap is already active.",
                                         "Hotkey monitor stopped."));
}

TEST_F(HotkeyMonitor, ResumingWithTheChordHeldOnTheXServerWaitsForRelease)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(monitor->start());
    monitor->setSuspended(true);
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    // Both presses have been seen (and ignored) before capture ends.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return std::find(lines.begin(), lines.end(),
                         "Ignored flagsChanged(Right Alt) because shortcut capture is active.") != lines.end();
    }));
    monitor->setSuspended(false);
    EXPECT_TRUE(monitor->requiresAllKeysReleased());
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::superR);
    ASSERT_TRUE(spinUntil([&] { return !monitor->requiresAllKeysReleased(); }));
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(waitForCalls(1));
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::superR);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_THAT(takeCalls(), ElementsAre("pushToTalkStart", "pushToTalkStop"));
}

TEST_F(HotkeyMonitor, NoDisplayOrWaylandMeansNoStart)
{
    for (const auto& environment : {XInput2KeyEventSource::Environment{QByteArray(), false},
                                    XInput2KeyEventSource::Environment{qgetenv("DISPLAY"), true}}) {
        ::HotkeyMonitor failing(defaultBindings, {}, {}, {},
                              [environment] { return std::make_unique<XInput2KeyEventSource>(environment); });
        failing.debugLogger = monitor->debugLogger;
        EXPECT_FALSE(failing.start());
        EXPECT_FALSE(failing.isRunning());
        EXPECT_THAT(takeLines(),
                    ElementsAre("Hotkey monitor failed to start because Accessibility permission is unavailable."));
    }
}

}  // namespace
