// The monitor as the app runs it: the X11 keyboard services, its own thread and event queue, and
// keys synthesized through XTest on the session's X server.
#include "Input/HotkeyMonitor.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/Linux/X11WindowList.h"
#include "Platform/Linux/XInput2KeyEventSource.h"
#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/OtherKeyGrabClient.h"
#include "support/XevWindow.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "support/XTestKeyboard.h"

namespace {

using ::testing::ElementsAre;

const ChordBindings defaultBindings {
    { ChordAction::pushToTalk, KeyChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt } },
    { ChordAction::toggleToTalk, KeyChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt, PhysicalKey::space } },
    { ChordAction::saffelChat, KeyChord { PhysicalKey::rightSuper, PhysicalKey::o } },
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

// Mousepad, a text editor nobody here wrote, editing one file of its own home, in front.
struct MousepadWindow {
    QTemporaryDir home;
    QString file = home.filePath(QStringLiteral("note.txt"));
    QProcess process;

    // False when it did not come up in front.
    bool start()
    {
        QFile(file).open(QIODevice::WriteOnly);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("mousepad"), { QStringLiteral("--disable-server"), file });
        if (!process.waitForStarted(10000)) {
            return false;
        }
        X11WindowList windows;
        return spinUntil(
            [&] {
                const auto active = windows.activeApplication();
                return active && active->processID == process.processId();
            },
            std::chrono::seconds(20));
    }
    // Ctrl+S, then the file's text once written (none when it was not).
    std::optional<QByteArray> save(XTestKeyboard& keys) const
    {
        keys.tapKeysym(XK_s, XK_Control_L);
        std::optional<QByteArray> text;
        spinUntil(
            [&] {
                QFile saved(file);
                if (saved.open(QIODevice::ReadOnly) && saved.size() > 0) {
                    text = saved.readAll();
                }
                return text.has_value();
            },
            std::chrono::seconds(10));
        return text;
    }
    ~MousepadWindow()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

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

// The chat chord's letter never reaches the application in front: its presses, also held long
// enough to repeat and with Num Lock on, leave Mousepad's text as typed. A rebound chord gives the
// old key back and takes the new one.
TEST_F(HotkeyMonitor, AChordWithALetterNeverTypesIntoTheFocusedApplication)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mousepad")).isEmpty()) {
        VS_MISSING_PART("mousepad");
    }
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(monitor->start());
    MousepadWindow editor;
    ASSERT_TRUE(editor.start()) << "mousepad came up in front";
    keys.type("ab");

    const unsigned letterK = keys.keyCode(XK_k);
    const auto pressChord = [&](unsigned letter, std::chrono::milliseconds held) {
        keys.press(XTestKeyboard::superR);
        keys.press(letter);
        spinUntil([] { return false; }, held);
        keys.release(letter);
        keys.release(XTestKeyboard::superR);
    };
    // held for 1.2 s: the key repeats meanwhile
    pressChord(XTestKeyboard::letterO, std::chrono::milliseconds(1200));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_THAT(takeCalls(), ElementsAre("saffelChatStart", "saffelChatStop"));

    // rebound to Right Super + K: O goes back to the editor, K is taken, with Num Lock on too
    ChordBindings rebound = defaultBindings;
    rebound.insert_or_assign(ChordAction::saffelChat,
        KeyChord { PhysicalKey::rightSuper, PhysicalKey(X11KeyCodes::storedKeyCode(letterK)) });
    monitor->updateBindings(rebound);
    pressChord(letterK, std::chrono::milliseconds(100));
    keys.tapKeysym(XK_Num_Lock);
    pressChord(letterK, std::chrono::milliseconds(100));
    keys.tapKeysym(XK_Num_Lock);
    ASSERT_TRUE(waitForCalls(4));
    pressChord(XTestKeyboard::letterO, std::chrono::milliseconds(50));

    const auto text = editor.save(keys);
    ASSERT_TRUE(text.has_value()) << "mousepad saved its text";
    EXPECT_EQ(text->trimmed(), QByteArray("abo")) << "only the typed keys and the released chord's letter";
}

// Left Super + O is another application's shortcut: with the chat chord on Right Super + O it
// still reaches the focused application (xev) and starts no chat; Right Super + O starts the chat
// and reaches the application not at all.
TEST_F(HotkeyMonitor, TheOtherSidesSuperWithTheChordsLetterReachesTheFocusedApplication)
{
    if (!XevWindow::isInstalled()) {
        VS_MISSING_PART("xev");
    }
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(monitor->start());
    XevWindow xev;
    ASSERT_TRUE(xev.start()) << "xev came up in front";
    const auto chord = [&](unsigned modifier) {
        keys.press(modifier);
        keys.tap(XTestKeyboard::letterO);
        keys.release(modifier);
    };
    chord(XTestKeyboard::superL);
    ASSERT_TRUE(xev.awaitPressOf(XTestKeyboard::letterO)) << "Left Super + O reached the application";
    EXPECT_EQ(xev.pressesOf(XTestKeyboard::letterO), std::vector<unsigned> { 0x40 }) << "with Super held";
    chord(XTestKeyboard::superR);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_THAT(takeCalls(), ElementsAre("saffelChatStart", "saffelChatStop")) << "only the right side's chord";
    keys.tapKeysym(XK_x);
    ASSERT_TRUE(xev.awaitPressOf(keys.keyCode(XK_x))) << "the keyboard answers";
    EXPECT_EQ(xev.pressesOf(XTestKeyboard::letterO).size(), 1u) << "Right Super + O typed nothing";
}

// A chord whose key another client grabs already: the chord still matches from the raw events,
// the action is reported, and the grab comes once the other client lets go.
TEST_F(HotkeyMonitor, AKeyGrabbedByAnotherClientIsReportedAndTakenOnceFree)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    OtherKeyGrabClient other;
    ASSERT_TRUE(other.isConnected());
    // Right Super is Mod4 on the session's keyboard
    ASSERT_TRUE(other.hold(XTestKeyboard::letterO, XCB_MOD_MASK_4)) << "nobody holds Super + O before";

    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(monitor->actionsWithRefusedKeyGrab(), std::vector<ChordAction> { ChordAction::saffelChat });
    const auto logged = takeLines();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                  "The key of the saffelChat shortcut is held by another application; the shortcut only listens."),
        logged.end());
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::letterO);
    ASSERT_TRUE(waitForCalls(1));
    keys.release(XTestKeyboard::letterO);
    keys.release(XTestKeyboard::superR);
    ASSERT_TRUE(waitForCalls(2));

    // let go: the next binding update takes the key, which the other client then cannot have
    other.letGo(XTestKeyboard::letterO, XCB_MOD_MASK_4);
    monitor->updateBindings(defaultBindings);
    EXPECT_TRUE(monitor->actionsWithRefusedKeyGrab().empty());
    EXPECT_FALSE(other.canGrab(XTestKeyboard::letterO, XCB_MOD_MASK_4));
    EXPECT_FALSE(other.canGrab(XTestKeyboard::letterO, XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK)) << "with Caps Lock on too";
    // while a chord is recorded, and after the monitor stopped, the key is free again
    monitor->setSuspended(true);
    EXPECT_TRUE(other.canGrab(XTestKeyboard::letterO, XCB_MOD_MASK_4));
    monitor->setSuspended(false);
    EXPECT_FALSE(other.canGrab(XTestKeyboard::letterO, XCB_MOD_MASK_4));
    monitor->stop();
    EXPECT_TRUE(other.canGrab(XTestKeyboard::letterO, XCB_MOD_MASK_4));
}

TEST_F(HotkeyMonitor, StartTwiceOnTheXServerLogsAlreadyActive)
{
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->start());
    monitor->stop();
    EXPECT_THAT(takeLines(),
        ElementsAre("Hotkey monitor event tap started.",
            "Hotkey monitor start skipped because the event tap is already active.", "Hotkey monitor stopped."));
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
        return std::find(
                   lines.begin(), lines.end(), "Ignored flagsChanged(Right Alt) because shortcut capture is active.")
            != lines.end();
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
    for (const auto& environment : { XInput2KeyEventSource::Environment { QByteArray(), false },
             XInput2KeyEventSource::Environment { qgetenv("DISPLAY"), true } }) {
        ::HotkeyMonitor failing(defaultBindings, {}, {}, {},
            [environment] { return std::make_unique<XInput2KeyEventSource>(environment); });
        failing.debugLogger = monitor->debugLogger;
        EXPECT_FALSE(failing.start());
        EXPECT_FALSE(failing.isRunning());
        EXPECT_THAT(takeLines(),
            ElementsAre("Hotkey monitor failed to start because Accessibility permission is unavailable."));
    }
}

} // namespace
