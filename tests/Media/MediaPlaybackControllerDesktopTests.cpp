// Media pause through MPRIS on the session bus of the headless session.
#include "Media/MediaPlaybackController.h"
#include "Platform/Linux/MprisMediaControl.h"

#include "FakeMprisPlayer.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

// Two players on the bus, one playing and one paused, show that the controller acts on the first
// alone. The exact list of paused players holds only while no other player is playing on this bus.
TEST(MediaPlaybackController, PausesThePlayingMprisPlayerAtStartAndResumesItAfter)
{
    FakeMprisPlayer playing(QStringLiteral("vstestplaying"), QStringLiteral("Playing"));
    FakeMprisPlayer paused(QStringLiteral("vstestpaused"), QStringLiteral("Paused"));
    ASSERT_TRUE(playing.registered());
    ASSERT_TRUE(paused.registered());

    MediaPlaybackController controller([] { return true; }, std::make_shared<MprisMediaControl>());
    controller.pauseIfPlaying();
    // Pausing goes over the bus and is answered later, so the list of paused players is read only
    // after the controller has stopped waiting.
    ASSERT_TRUE(spinUntil([&] { return !controller.isPausing(); }));
    EXPECT_TRUE(spinUntil([&] { return playing.status() == QLatin1String("Paused"); }));
    EXPECT_EQ(controller.pausedPlayers(), QStringList({ playing.serviceName() }));

    controller.resumeIfPaused();
    EXPECT_TRUE(spinUntil([&] { return playing.status() == QLatin1String("Playing"); }));
    EXPECT_EQ(playing.calls(), QStringList({ "Pause", "Play" }));
    // There is no change to wait for when nothing should happen, so pending events are run before
    // the check.
    drainEvents();
    EXPECT_TRUE(paused.calls().isEmpty()) << "a player that was not playing is left alone";
    EXPECT_EQ(paused.status(), QStringLiteral("Paused"));
}

// Both calls are made although the switch is off: resuming must not start a player that the
// controller did not pause.
TEST(MediaPlaybackController, SendsNothingToMprisPlayersWhenSwitchedOff)
{
    FakeMprisPlayer playing(QStringLiteral("vstestoff"), QStringLiteral("Playing"));
    ASSERT_TRUE(playing.registered());
    MediaPlaybackController controller([] { return false; }, std::make_shared<MprisMediaControl>());
    controller.pauseIfPlaying();
    controller.resumeIfPaused();
    drainEvents();
    EXPECT_FALSE(controller.isPausing()) << "nothing was asked";
    EXPECT_TRUE(playing.calls().isEmpty());
    EXPECT_EQ(playing.status(), QStringLiteral("Playing"));
}
