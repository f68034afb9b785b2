/*
 * Checks against a fake control which pause and resume calls MediaPlaybackController sends. The
 * test keeps a pointer to the control it hands over, sets who is playing, and afterwards reads the
 * recorded calls. The fake answers a pause at once unless deferPauses is set; then the answer
 * waits for finishPauses().
 */
#include "Media/MediaPlaybackController.h"

#include "support/FakeMediaPlaybackControl.h"

#include <gtest/gtest.h>

TEST(MediaPlaybackController, PausesWhatPlaysAndResumesExactlyThose)
{
    auto control = std::make_shared<FakeMediaPlaybackControl>();
    control->playing = { QStringLiteral("org.mpris.MediaPlayer2.vlc") };
    control->paused = { QStringLiteral("org.mpris.MediaPlayer2.spotify") };
    MediaPlaybackController controller([] { return true; }, control);
    controller.pauseIfPlaying();
    EXPECT_EQ(controller.pausedPlayers(), QStringList({ "org.mpris.MediaPlayer2.vlc" }));
    controller.resumeIfPaused();
    EXPECT_EQ(control->playing, QStringList({ "org.mpris.MediaPlayer2.vlc" }));
    EXPECT_EQ(control->paused, QStringList({ "org.mpris.MediaPlayer2.spotify" })) << "paused by the user: left alone";
    EXPECT_TRUE(controller.pausedPlayers().isEmpty());
    // The list was emptied by the first resume, so there is no player left to name.
    controller.resumeIfPaused();
    EXPECT_EQ(control->calls, QStringList({ "pause", "resume:org.mpris.MediaPlayer2.vlc" }))
        << "a second resume sends nothing";
}

TEST(MediaPlaybackController, SendsNothingWhenSwitchedOffOrNothingPlays)
{
    auto control = std::make_shared<FakeMediaPlaybackControl>();
    control->playing = { QStringLiteral("org.mpris.MediaPlayer2.vlc") };
    bool enabled = false;
    // Captured by reference, so the change to enabled further down reaches the same controller.
    MediaPlaybackController controller([&] { return enabled; }, control);
    controller.pauseIfPlaying();
    controller.resumeIfPaused();
    EXPECT_TRUE(control->calls.isEmpty());
    EXPECT_EQ(control->playing, QStringList({ "org.mpris.MediaPlayer2.vlc" }));

    enabled = true;
    // With the switch on, the pause is sent even though nothing plays. It pauses no player, so no
    // resume follows.
    control->playing.clear();
    controller.pauseIfPlaying();
    controller.resumeIfPaused();
    EXPECT_EQ(control->calls, QStringList({ "pause" }));
}

// A resume that comes before the pause is answered is remembered and sent once the answer names
// the players. Dropping it would leave them paused.
TEST(MediaPlaybackController, ResumeDuringAPauseUnderWayWaitsForIt)
{
    auto control = std::make_shared<FakeMediaPlaybackControl>();
    control->playing = { QStringLiteral("org.mpris.MediaPlayer2.vlc") };
    control->deferPauses = true;
    MediaPlaybackController controller([] { return true; }, control);
    controller.pauseIfPlaying();
    EXPECT_TRUE(controller.isPausing());
    controller.resumeIfPaused();
    EXPECT_EQ(control->calls, QStringList({ "pause" })) << "nothing to resume before the pause answered";
    control->finishPauses();
    EXPECT_EQ(control->calls, QStringList({ "pause", "resume:org.mpris.MediaPlayer2.vlc" }));
    EXPECT_EQ(control->playing, QStringList({ "org.mpris.MediaPlayer2.vlc" }));
}

// A null control is allowed, and both calls then return without effect.
TEST(MediaPlaybackController, WithoutAPlatformControlNothingHappens)
{
    MediaPlaybackController controller([] { return true; }, nullptr);
    controller.pauseIfPlaying();
    controller.resumeIfPaused();
    EXPECT_TRUE(controller.pausedPlayers().isEmpty());
}
