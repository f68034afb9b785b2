#include "Platform/SystemKeyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemKeyboard, NothingInstalledMeansNoSourceAndKeysUp)
{
    SystemKeyboard::install({});
    const SystemKeyboard keyboard = SystemKeyboard::installed();
    EXPECT_FALSE(keyboard.eventSourceFactory);
    ASSERT_TRUE(keyboard.keyStateProvider);
    ASSERT_TRUE(keyboard.modifierFlagsProvider);
    EXPECT_FALSE(keyboard.keyStateProvider(PhysicalKey::space));
    EXPECT_EQ(keyboard.modifierFlagsProvider(), 0u);
}

TEST(SystemKeyboard, InstalledServicesAreHandedOut)
{
    int created = 0;
    SystemKeyboard::install(SystemKeyboard {
        .eventSourceFactory = [&created]() -> std::unique_ptr<KeyEventSource> {
            ++created;
            return nullptr;
        },
        .keyStateProvider = [](PhysicalKey key) { return key == PhysicalKey::space; },
        .modifierFlagsProvider = {},
        .keyGrabber = nullptr,
    });
    const SystemKeyboard keyboard = SystemKeyboard::installed();
    ASSERT_TRUE(keyboard.eventSourceFactory);
    keyboard.eventSourceFactory();
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(keyboard.keyStateProvider(PhysicalKey::space));
    EXPECT_FALSE(keyboard.keyStateProvider(PhysicalKey::o));
    EXPECT_EQ(keyboard.modifierFlagsProvider(), 0u);
    SystemKeyboard::install({});
}

} // namespace
