// The clip player on the headless session's PulseAudio server, heard through the monitor of its
// sink "speaker".
#include "Platform/Linux/PulseAudioClipPlayer.h"

#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/SinkMonitorRecording.h"

#include <QAudioSink>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

std::vector<float> clipTone(double seconds, float amplitude)
{
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    }
    return samples;
}

TEST(AudioClipPlayer, AClipIsHeardOnTheSinkAndEndsByItselfOrWhenStopped)
{
    if (!SinkMonitorRecording::isAvailable()) {
        VS_MISSING_PART("parec (pulseaudio-utils)");
    }
    SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > 1600; })) << "the monitor records";
    const qsizetype before = monitor.sampleCount();

    PulseAudioClipPlayer player;
    player.play(clipTone(0.5, 0.5f), 16000);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(spinUntil([&] { return monitor.peakSince(before) > 4000; })) << "the tone was not heard";
    ASSERT_TRUE(spinUntil([&] { return !player.isPlaying(); })) << "a clip ends by itself";
    EXPECT_EQ(player.sink()->error(), QAudio::NoError);

    player.play(clipTone(5.0, 0.5f), 16000);
    ASSERT_TRUE(spinUntil([&] { return player.isPlaying() && player.sink()->processedUSecs() > 0; }));
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // a little later the sink is quiet again
    runEventsFor(std::chrono::milliseconds(600));
    const qsizetype afterStop = monitor.sampleCount();
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > afterStop + 4800; }));
    EXPECT_LT(monitor.peakSince(afterStop), 200) << "the stopped clip still plays";
}

} // namespace
