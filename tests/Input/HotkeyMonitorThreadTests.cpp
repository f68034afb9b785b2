/*
 * Drives HotkeyMonitorThread with sources built by a fake keyboard. A caller starts the thread,
 * blocks in waitUntilReady for the outcome of opening the source, and ends the run with
 * stopListening; a source that is null or cannot open ends the thread by itself.
 */
#include "Input/HotkeyMonitorThread.h"

#include "support/FakeKeyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(HotkeyMonitorThread, RunsTheSourceUnderItsNameUntilStopped)
{
    auto keyboard = FakeKeyboard::make();
    std::atomic<int> events = 0;
    HotkeyMonitorThread thread(keyboard->factory()(), [&events](const KeyEventSource::Event&) { ++events; });
    EXPECT_EQ(thread.objectName(), QStringLiteral("VorntSaffel Hotkey Monitor"));
    thread.start();
    EXPECT_TRUE(thread.waitUntilReady().succeeded);
    EXPECT_TRUE(thread.waitUntilReady().succeeded); // again: returns at once
    ASSERT_TRUE(keyboard->waitUntilRunning(true));
    EXPECT_EQ(keyboard->runThreadName(), QStringLiteral("Hotkey Monitor"));
    keyboard->post(KeyEventSource::EventType::keyDown, 49, 0);
    thread.stopListening();
    // No wait comes before this check, so stopListening has to return only once the thread has
    // ended.
    EXPECT_TRUE(thread.isFinished());
    EXPECT_FALSE(keyboard->isRunning());
    thread.stopListening(); // harmless twice
}

TEST(HotkeyMonitorThread, EndsWhenTheSourceCannotOpen)
{
    auto keyboard = FakeKeyboard::make();
    keyboard->setOpenSucceeds(false);
    HotkeyMonitorThread thread(keyboard->factory()(), [](const KeyEventSource::Event&) {});
    thread.start();
    const HotkeyTapInstallRequest& request = thread.waitUntilReady();
    EXPECT_FALSE(request.succeeded);
    EXPECT_EQ(request.failure, QStringLiteral("scripted failure"));
    // The ten-second deadline turns a thread that keeps running into a failed check instead of a
    // hung test.
    EXPECT_TRUE(thread.wait(QDeadlineTimer(10'000)));
    EXPECT_FALSE(keyboard->isRunning());
}

TEST(HotkeyMonitorThread, WithoutASourceReportsFailure)
{
    // With no source to open, waitUntilReady still has to return, reporting failure, or its caller
    // would block for good.
    HotkeyMonitorThread thread(nullptr, [](const KeyEventSource::Event&) {});
    thread.start();
    EXPECT_FALSE(thread.waitUntilReady().succeeded);
    EXPECT_TRUE(thread.wait(QDeadlineTimer(10'000)));
}

} // namespace
