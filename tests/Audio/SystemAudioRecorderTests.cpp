/*
 * Exercises the recorder against a fake capture, with the rig standing in for the platform: it
 * delivers buffers, refuses to start or ends the stream on demand. Buffers delivered between a
 * start and a stop are turned into mono samples, reported as chunks and handed back by the stop.
 * The cases also cover repeated starts, idle stops and what survives a stream that ends by itself.
 */
#include "Audio/SystemAudioRecorder.h"

#include "AudioStartErrorPrinter.h"
#include "AudioTestSignals.h"
#include "support/EventLoop.h"
#include "support/FakeSystemAudioCapture.h"

#include <gtest/gtest.h>

using namespace AudioTestSignals;

namespace system_recorder_tests {

// The fixture carries the recorder's name so that every case reads SystemAudioRecorder.<case>.
class SystemAudioRecorder : public ::testing::Test {
protected:
    // Shared with the factory, so the test can steer and inspect the capture that the recorder
    // makes. It must be declared before the recorder, whose initializer uses it.
    std::shared_ptr<FakeSystemAudioCapture::Rig> rig = std::make_shared<FakeSystemAudioCapture::Rig>();
    std::unique_ptr<::SystemAudioRecorder> recorder
        = std::make_unique<::SystemAudioRecorder>(FakeSystemAudioCapture::factory(rig));
};

TEST_F(SystemAudioRecorder, RecordsDeliveredBuffersAndReturnsThemAtStop)
{
    int started = 0;
    int stopped = 0;
    std::vector<std::vector<float>> chunks;
    recorder->onRecordingStarted = [&started] { ++started; };
    recorder->onRecordingStopped = [&stopped] { ++stopped; };
    recorder->onConvertedAudioChunk = [&chunks](const std::vector<float>& samples) { chunks.push_back(samples); };
    ASSERT_TRUE(awaitResult(recorder->startRecording()).has_value());
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(rig->deliver({ 0.5f, -0.25f }, 1));
    // Two interleaved channels are averaged: (0.5, 0.1) and (-0.2, 0.2) give 0.3 and 0.0.
    ASSERT_TRUE(rig->deliver({ 0.5f, 0.1f, -0.2f, 0.2f }, 2));
    // Fewer floats than channels give nothing.
    ASSERT_TRUE(rig->deliver({ 0.5f }, 2));
    // Capturing begins just before the stop, so the exact comparison below sees nothing printed by
    // the start or the deliveries.
    testing::internal::CaptureStdout();
    const auto recording = awaitResult(recorder->stopRecording());
    const std::string output = testing::internal::GetCapturedStdout();
    // Two samples from the mono buffer, two from the averaged stereo frames and none from the
    // incomplete frame.
    ASSERT_EQ(recording.size(), 4u);
    EXPECT_FLOAT_EQ(recording[0], 0.5f);
    EXPECT_FLOAT_EQ(recording[1], -0.25f);
    EXPECT_FLOAT_EQ(recording[2], 0.3f);
    EXPECT_FLOAT_EQ(recording[3], 0.0f);
    // Only a lower bound, which leaves open whether the incomplete buffer is reported as an empty
    // chunk.
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], (std::vector<float> { 0.5f, -0.25f }));
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(rig->stopCount(), 1);
    // Four samples at 16 kHz last 4 / 16000 = 0.00025 s, and the largest magnitude delivered is
    // 0.5.
    EXPECT_EQ(output,
        "SystemAudioRecorder: stopped, buffer has 4 samples (0.00025s of audio)\n"
        "SystemAudioRecorder: max amplitude = 0.5\n");
}

TEST_F(SystemAudioRecorder, StartWhileRecordingKeepsTheRecordingAndStopWhenIdleDoesNothing)
{
    bool stopped = false;
    recorder->onRecordingStopped = [&stopped] { stopped = true; };
    // An idle stop still completes, with an empty result, and must not fire the stopped callback.
    EXPECT_TRUE(awaitResult(recorder->stopRecording()).empty());
    EXPECT_FALSE(stopped);

    ASSERT_TRUE(awaitResult(recorder->startRecording()).has_value());
    ASSERT_TRUE(rig->deliver({ 0.5f }, 1));
    // The second start reports success but leaves the running capture alone: the start count stays
    // at 1 and the sample already delivered is kept.
    ASSERT_TRUE(awaitResult(recorder->startRecording()).has_value());
    EXPECT_EQ(rig->startCount(), 1);
    EXPECT_EQ(recorder->audioBuffer(), std::vector<float> { 0.5f });
    EXPECT_EQ(awaitResult(recorder->stopRecording()), std::vector<float> { 0.5f });
}

TEST_F(SystemAudioRecorder, StartFailuresAreRaised)
{
    using Failure = SystemAudioCapture::Failure;
    using StartError = SystemAudioCapture::StartError;
    // Pairs a capture failure with the error the caller sees. A missing output is mapped to a
    // fixed message and its own text is dropped, while a platform failure passes its text through.
    struct Case {
        Failure failure;
        AudioStartError expected;
        QString description;
    };
    const Case cases[] = {
        { Failure { StartError::noOutputDevice, QStringLiteral("no default output device") },
            AudioStartError(SystemAudioRecorderError::noDisplayAvailable),
            QStringLiteral("No audio output device available for system audio capture.") },
        { Failure { StartError::platform, QStringLiteral("Connection refused") },
            AudioStartError(AudioStartError::Platform { QStringLiteral("Connection refused") }),
            QStringLiteral("Connection refused") },
    };
    for (const auto& c : cases) {
        {
            // The rig's mutex guards this field. The inner scope releases it before
            // startRecording, so it is not held while the capture runs.
            std::lock_guard lock(rig->mutex);
            rig->startFailure = c.failure;
        }
        bool started = false;
        recorder->onRecordingStarted = [&started] { started = true; };
        // The same recorder is used for both cases, so the second also shows that a failed start
        // does not block another attempt.
        const auto result = awaitResult(recorder->startRecording());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(result.error().localizedDescription(), c.description);
        EXPECT_FALSE(started);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_TRUE(awaitResult(recorder->stopRecording()).empty());
    }
}

TEST_F(SystemAudioRecorder, AfterThePlatformEndsTheStreamStopGivesWhatWasRecordedAndTheNextStartIsFresh)
{
    QStringList causes;
    recorder->onCaptureFailed = [&](const QString& cause) { causes << cause; };
    ASSERT_TRUE(awaitResult(recorder->startRecording()).has_value());
    ASSERT_TRUE(rig->deliver({ 0.5f, 0.25f }, 1));
    testing::internal::CaptureStdout();
    // Ends the stream from the capture's side, without a stop from the caller. The cause must
    // reach the failure callback as well as the log.
    rig->endWithError(QStringLiteral("Entity killed"));
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(), "SystemAudioRecorder: stream stopped with error — Entity killed\n");
    EXPECT_EQ(causes, QStringList { QStringLiteral("Entity killed") });
    EXPECT_FALSE(recorder->isRecording());
    // what was captured before the end is not lost
    testing::internal::CaptureStdout();
    // The recorder already reports that it is not recording, yet this first stop must still hand
    // over the samples and clear them.
    EXPECT_EQ(awaitResult(recorder->stopRecording()), (std::vector<float> { 0.5f, 0.25f }));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(awaitResult(recorder->stopRecording()).empty()) << "a second stop has nothing to give";

    ASSERT_TRUE(awaitResult(recorder->startRecording()).has_value());
    // Samples from the ended stream must not leak into the new recording.
    EXPECT_TRUE(recorder->audioBuffer().empty());
    ASSERT_TRUE(rig->deliver({ 0.125f }, 1));
    EXPECT_EQ(awaitResult(recorder->stopRecording()), std::vector<float> { 0.125f });
}

} // namespace system_recorder_tests
