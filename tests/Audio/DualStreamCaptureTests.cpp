/*
 * Checks how one capture joins a microphone and a system audio source, with both replaced by
 * fakes. Tests set up the two rigs, start the capture, push samples into either side, and then
 * compare the tagged chunks seen by the callback with the separate buffers that stop returns. The
 * two sources are not equal: the microphone is required and a failure there ends the start, while
 * missing system audio only leaves a microphone recording. The fixture installs the chunk callback
 * before each test, so start must come after it.
 */
#include "Audio/DualStreamCapture.h"

#include "AudioStartErrorPrinter.h"
#include "AudioTestSignals.h"
#include "support/EventLoop.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/FakeSystemAudioCapture.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace AudioTestSignals;

namespace dual_capture_tests {

// The fixture carries the capture's name so that every case reads DualStreamCapture.<case>.
class DualStreamCapture : public ::testing::Test {
protected:
    // Both rigs are declared before the capture, because its initializer passes them to the
    // factories.
    std::shared_ptr<FakeMicrophoneCapture::Rig> mic = std::make_shared<FakeMicrophoneCapture::Rig>();
    std::shared_ptr<FakeSystemAudioCapture::Rig> system = std::make_shared<FakeSystemAudioCapture::Rig>();
    // The capture asks for this through a function instead of copying it at construction, so a
    // test can change the choice between two starts.
    std::optional<std::uint32_t> chosenDevice;
    std::unique_ptr<::DualStreamCapture> capture = std::make_unique<::DualStreamCapture>(
        FakeMicrophoneCapture::factory(mic), FakeSystemAudioCapture::factory(system), [this] { return chosenDevice; });

    // Guards chunks, which the callback fills while a test may be reading.
    std::mutex chunksLock;
    std::vector<TaggedAudioChunk> chunks;

    void SetUp() override
    {
        {
            std::lock_guard lock(mic->mutex);
            // At 16 kHz mono no resampling or mixing is needed, so a delivered buffer of 320
            // frames comes back as 320 samples.
            mic->format = MicrophoneCapture::Format { 16000, 1, QStringLiteral("<fake>") };
        }
        capture->onAudioChunk = [this](const TaggedAudioChunk& chunk) {
            std::lock_guard lock(chunksLock);
            chunks.push_back(chunk);
        };
    }

    // Returns a copy, so tests can loop over the chunks without holding the lock and blocking the
    // callback.
    std::vector<TaggedAudioChunk> received()
    {
        std::lock_guard lock(chunksLock);
        return chunks;
    }
};

TEST_F(DualStreamCapture, TagsChunksOfBothSourcesWithIncreasingTimestamps)
{
    ASSERT_TRUE(awaitResult(capture->start()).has_value());
    EXPECT_TRUE(capture->isActive());
    // Microphone samples are positive and system samples negative, so the sign of a chunk reveals
    // its true origin whatever its tag says. Three buffers of 320 make 960 samples for each
    // source.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(mic->deliver(std::vector<float>(320, 0.1f * float(i + 1))));
        ASSERT_TRUE(system->deliver(std::vector<float>(320, -0.1f * float(i + 1)), 1));
    }
    const MeetingAudioBuffers buffers = awaitResult(capture->stop());
    EXPECT_FALSE(capture->isActive());
    EXPECT_EQ(buffers.micBuffer.size(), 960u);
    EXPECT_EQ(buffers.systemBuffer.size(), 960u);

    const auto got = received();
    ASSERT_EQ(got.size(), 6u);
    double lastMic = 0;
    double lastSystem = 0;
    for (const auto& chunk : got) {
        EXPECT_EQ(chunk.samples.size(), 320u);
        // Timestamps have to rise within one source, but the two may interleave freely, so each
        // has its own last value. Both begin at 0, which means that even the first timestamp must
        // be above zero.
        double& last = chunk.source == AudioStreamSource::mic ? lastMic : lastSystem;
        EXPECT_GT(chunk.timestamp, last);
        // An upper bound this small shows that time is counted from around the start and not from
        // a distant epoch.
        EXPECT_LT(chunk.timestamp, 30.0);
        last = chunk.timestamp;
        EXPECT_EQ(chunk.samples[0] > 0, chunk.source == AudioStreamSource::mic);
    }
    // Chunks after the stop are dropped.
    EXPECT_FALSE(mic->deliver(std::vector<float>(320, 0.5f)));
    EXPECT_FALSE(system->deliver(std::vector<float>(320, 0.5f), 1));
    EXPECT_EQ(received().size(), 6u);
}

TEST_F(DualStreamCapture, StartTwiceLeavesOneCaptureAndStopWhenInactiveGivesNothing)
{
    // Stopping before any start must finish with two empty buffers instead of waiting for a
    // capture that does not exist.
    const MeetingAudioBuffers idle = awaitResult(capture->stop());
    EXPECT_TRUE(idle.micBuffer.empty());
    EXPECT_TRUE(idle.systemBuffer.empty());

    ASSERT_TRUE(awaitResult(capture->start()).has_value());
    // The second start reports success but must not reach either source again, as the two counts
    // below confirm.
    ASSERT_TRUE(awaitResult(capture->start()).has_value());
    EXPECT_EQ(system->startCount(), 1);
    const auto calls = mic->callLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("start")), 1);
    awaitResult(capture->stop());
}

TEST_F(DualStreamCapture, WithoutSystemAudioGoesOnWithTheMicrophoneAlone)
{
    {
        std::lock_guard lock(system->mutex);
        // Only the system side fails; the microphone keeps the working format from SetUp.
        system->startFailure = SystemAudioCapture::Failure { SystemAudioCapture::StartError::noOutputDevice, {} };
    }
    testing::internal::CaptureStdout();
    const auto started = awaitResult(capture->start());
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(capture->isActive());
    // The text after the dash is the failure's own description, so this also checks that
    // noOutputDevice is reported with the right reason.
    EXPECT_NE(output.find("DualStreamCapture: system audio unavailable; continuing with microphone-only capture — "
                          "No audio output device available for system audio capture."),
        std::string::npos)
        << output;
    ASSERT_TRUE(mic->deliver(std::vector<float>(320, 0.5f)));
    const MeetingAudioBuffers buffers = awaitResult(capture->stop());
    EXPECT_EQ(buffers.micBuffer, std::vector<float>(320, 0.5f));
    EXPECT_TRUE(buffers.systemBuffer.empty());
    for (const auto& chunk : received()) {
        EXPECT_EQ(chunk.source, AudioStreamSource::mic);
    }
}

TEST_F(DualStreamCapture, WithoutMicrophoneFailsAndNeverStartsSystemAudio)
{
    {
        std::lock_guard lock(mic->mutex);
        mic->format = MicrophoneCapture::Format { 0, 0, QStringLiteral("<no input>") };
    }
    const auto started = awaitResult(capture->start());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().localizedDescription(), QStringLiteral("No audio input device available."));
    EXPECT_FALSE(capture->isActive());
    // The microphone has to be settled first. If system audio were started before it, this failure
    // would leave a count of 1.
    EXPECT_EQ(system->startCount(), 0);
    // A failed start leaves the capture inactive, so a stop afterwards still completes and has
    // nothing to return.
    const MeetingAudioBuffers buffers = awaitResult(capture->stop());
    EXPECT_TRUE(buffers.micBuffer.empty());
}

TEST_F(DualStreamCapture, RecordsTheMicrophoneTheUserChose)
{
    chosenDevice = 7;
    ASSERT_TRUE(awaitResult(capture->start()).has_value());
    awaitResult(capture->stop());
    const auto calls = mic->callLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("setCurrentDevice 7")), 1);

    // A chosen microphone that cannot be opened is no input: no other microphone is recorded.
    {
        std::lock_guard lock(mic->mutex);
        // Selecting device 9 fails with this status, while device 7 above had no entry and was
        // accepted.
        mic->deviceStatus[9] = -5;
    }
    chosenDevice = 9;
    const auto refused = awaitResult(capture->start());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), AudioStartError(AudioRecorderError::noInputAvailable));
    EXPECT_FALSE(capture->isActive());
}

} // namespace dual_capture_tests
