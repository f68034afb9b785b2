/*
 * Drives a recorder over a fake microphone and checks what it records, reports and refuses. A test
 * first puts a format, start error or device status into the shared rig, then calls
 * startRecording, pushes samples in with rig->deliver, and takes the finished recording from the
 * future that stopRecording returns. The rig also looks back the other way: its call log, engine
 * count and tap count show what the recorder asked of the microphone. Tests write rig fields only
 * under the rig's mutex, and where printed messages matter they capture stdout around just the
 * calls concerned.
 */
#include "Audio/AudioRecorder.h"

#include "AudioStartErrorPrinter.h"
#include "AudioTestSignals.h"
#include "support/EventLoop.h"
#include "support/FakeMicrophoneCapture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace AudioTestSignals;
using Format = MicrophoneCapture::Format;

namespace recorder_tests {

// The fixture carries the recorder's name so that every case reads AudioRecorder.<case>.
class AudioRecorder : public ::testing::Test {
protected:
    // Must stay declared before the recorder, whose initializer hands this rig to the factory;
    // members are initialized in declaration order.
    std::shared_ptr<FakeMicrophoneCapture::Rig> rig = std::make_shared<FakeMicrophoneCapture::Rig>();
    std::unique_ptr<::AudioRecorder> recorder = std::make_unique<::AudioRecorder>(FakeMicrophoneCapture::factory(rig));

    // Affects the starts that follow, so call it before startRecording. The rig is locked because
    // its fields are also used from the capture side.
    void setFormat(double rate, std::uint32_t channels)
    {
        std::lock_guard lock(rig->mutex);
        rig->format = Format { rate, channels, QStringLiteral("<fake>") };
    }

    // Matches whole log entries, argument included, so "setCurrentDevice 7" does not count calls
    // for device 8. The log runs on across all starts in a test, which makes the result a running
    // total.
    int count(const QString& call)
    {
        const auto calls = rig->callLog();
        return int(std::count(calls.begin(), calls.end(), call));
    }

    // Compare this with an earlier reading instead of a fixed number, as the device tests do, so
    // that engines made beforehand do not matter.
    int enginesMade()
    {
        std::lock_guard lock(rig->mutex);
        return rig->enginesMade;
    }
};

TEST_F(AudioRecorder, InstallsTapsOfAboutTwentyMilliseconds)
{
    struct Case {
        double rate;
        std::uint32_t frames;
        std::uint64_t durationNanoseconds;
    };
    // Twenty milliseconds is rate / 50: 48000 gives 960 frames and 44100 gives 882. At 10 Hz that
    // would be 0.2 of a frame, so the size is held at a minimum of one frame, which lasts 100 ms.
    const Case cases[] = { { 48000, 960, 20'000'000 }, { 44100, 882, 20'000'000 }, { 16000, 320, 20'000'000 },
        { 10, 1, 100'000'000 } };
    for (const auto& c : cases) {
        setFormat(c.rate, 1);
        int started = 0;
        recorder->onRecordingStarted = [&started] { ++started; };
        ASSERT_TRUE(recorder->startRecording().has_value());
        EXPECT_EQ(started, 1);
        // The log still holds the earlier iterations' taps, but every case has its own frame
        // count, so one match means exactly one tap from this start.
        EXPECT_EQ(count(QStringLiteral("installTap %1").arg(c.frames)), 1) << c.rate;
        EXPECT_EQ(::AudioRecorder::tapBufferFrames(c.rate), c.frames);
        // The flush before the first chunk is one buffer duration plus 5 ms.
        EXPECT_EQ(::AudioRecorder::flushDelayNanoseconds(c.durationNanoseconds, std::nullopt, 0),
            c.durationNanoseconds + ::AudioRecorder::stopFlushSlackNanoseconds);
        // Waiting for the stop lets the next iteration change the format and start again on an
        // idle recorder.
        awaitResult(recorder->stopRecording());
    }
}

TEST_F(AudioRecorder, WithoutUsableInputRaisesNoInputAvailable)
{
    // Each format breaks one condition only: zero rate, zero channels, negative rate. A check that
    // looked at one field, or compared only with zero, would let one of them through.
    for (const Format& format : { Format { 0, 2, {} }, Format { 48000, 0, {} }, Format { -1, 1, {} } }) {
        {
            std::lock_guard lock(rig->mutex);
            rig->format = format;
        }
        bool started = false;
        recorder->onRecordingStarted = [&started] { started = true; };
        const auto result = recorder->startRecording();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), AudioStartError(AudioRecorderError::noInputAvailable));
        EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("No audio input device available."));
        // The started callback belongs to a successful start alone; a refused one must neither
        // announce itself nor leave the engine running.
        EXPECT_FALSE(started);
        EXPECT_FALSE(rig->running());
    }
}

// With no target device set, the engine's own message reaches the caller as it is. With a chosen
// device the same kind of failure turns into noInputAvailable, which a later case covers.
TEST_F(AudioRecorder, EngineStartFailureIsRaisedUnchanged)
{
    {
        std::lock_guard lock(rig->mutex);
        rig->startError = QStringLiteral("Connection refused");
    }
    bool started = false;
    recorder->onRecordingStarted = [&started] { started = true; };
    const auto result = recorder->startRecording();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Connection refused"));
    EXPECT_FALSE(started);
}

TEST_F(AudioRecorder, ConvertsEachBufferAndStopReturnsTheChunksInOrder)
{
    setFormat(48000, 2);
    std::vector<std::vector<float>> chunks;
    recorder->onConvertedAudioChunk = [&chunks](const std::vector<float>& samples) { chunks.push_back(samples); };
    ASSERT_TRUE(recorder->startRecording().has_value());
    const std::vector<float> input = toneMix(48000, 1.0, 2);
    // The step counts interleaved samples, not frames: 960 frames of 2 channels are 1920 values.
    // One second of input has 96000 of them, so the loop makes exactly 50 buffers and the end
    // iterator never runs past the input.
    for (std::size_t at = 0; at < input.size(); at += 960 * 2) {
        ASSERT_TRUE(rig->deliver(
            std::vector<float>(input.begin() + std::ptrdiff_t(at), input.begin() + std::ptrdiff_t(at + 960 * 2))));
    }
    const std::vector<float> recording = awaitResult(recorder->stopRecording());

    ASSERT_EQ(chunks.size(), 50u);
    std::vector<float> joined;
    // A buffer of 960 frames at 48 kHz becomes 320 samples at 16 kHz. Later chunks may be one
    // sample off either way, as the resampler carries its position from buffer to buffer.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The first chunk is short by the resampling filter's half length.
        EXPECT_GE(chunks[i].size(), i == 0 ? 280u : 319u) << i;
        EXPECT_LE(chunks[i].size(), 321u) << i;
        joined.insert(joined.end(), chunks[i].begin(), chunks[i].end());
    }
    // The chunks handed out live, the vector from the stop, and the buffer still held by the
    // recorder must be the same samples, with nothing lost or reordered between them.
    EXPECT_EQ(recording, joined);
    EXPECT_EQ(recorder->audioBuffer(), recording);
    EXPECT_EQ(recorder->sampleCount(), recording.size());
    // The reference is the same signal generated directly at 16 kHz. Its first 100 and last 200
    // samples are left out to keep the filter's edges from counting. Offset 100 pairs
    // expected[100] with recording[100], so a shift in time lowers the result, while a plain
    // change of gain would not.
    const std::vector<float> expected = toneMix(16000, 1.0);
    EXPECT_GT(
        correlationAt(std::vector<float>(expected.begin() + 100, expected.begin() + 15800), recording, 100), 0.999);
}

TEST_F(AudioRecorder, ManyChannelInterfaceRecordsTheAverageOfAllChannels)
{
    // The input already has the recording's rate, so 320 frames in give 320 samples out and each
    // value can be checked on its own.
    setFormat(16000, 6);
    ASSERT_TRUE(recorder->startRecording().has_value());
    std::vector<float> frames;
    // The factor runs through 0, 0.25, 0.5, 0.75, 1. At full scale the channels add up to 1.2, so
    // the average over six is 0.2; leaving the LFE out would give 0.6 / 5 = 0.12 instead.
    for (int i = 0; i < 320; ++i) {
        // Front pair, centre, LFE, surround pair: the LFE counts like any other channel.
        for (float v : { 0.1f, 0.2f, 0.3f, 0.6f, -0.4f, 0.4f }) {
            frames.push_back(v * float(i % 5) / 4.0f);
        }
    }
    ASSERT_TRUE(rig->deliver(frames));
    const auto recording = awaitResult(recorder->stopRecording());
    ASSERT_EQ(recording.size(), 320u);
    for (int i = 0; i < 320; ++i) {
        EXPECT_FLOAT_EQ(
            recording[std::size_t(i)], (0.1f + 0.2f + 0.3f + 0.6f - 0.4f + 0.4f) / 6.0f * float(i % 5) / 4.0f)
            << i;
    }
}

TEST_F(AudioRecorder, BufferWithoutConverterIsDroppedAndRecordingGoesOn)
{
    setFormat(16000, 1);
    int chunkCalls = 0;
    recorder->onConvertedAudioChunk = [&chunkCalls](const std::vector<float>&) { ++chunkCalls; };
    ASSERT_TRUE(recorder->startRecording().has_value());
    testing::internal::CaptureStdout();
    // The zero rate applies to this one buffer; the start itself saw a valid format. deliver still
    // returns true because the buffer reached the tap, even though nothing is recorded from it.
    ASSERT_TRUE(rig->deliver(std::vector<float>(320, 0.5f), Format { 0, 1, {} }));
    // A different value from the dropped buffer, so the final comparison shows which of the two
    // was kept.
    ASSERT_TRUE(rig->deliver(std::vector<float>(320, 0.25f)));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("AudioRecorder: failed to create converter from"), std::string::npos) << output;
    // Read before the stop, so the test relies on the chunk callback having run by the time
    // deliver returns.
    EXPECT_EQ(chunkCalls, 1);
    const auto recording = awaitResult(recorder->stopRecording());
    EXPECT_EQ(recording, std::vector<float>(320, 0.25f));
}

TEST_F(AudioRecorder, FlushDelayCoversTheRestOfTheBufferBeingFilled)
{
    constexpr std::uint64_t ms = 1'000'000;
    struct Case {
        const char* name;
        std::uint64_t duration;
        std::optional<std::uint64_t> lastChunk;
        std::uint64_t now;
        std::uint64_t expected;
    };
    // The delay is what remains of the current buffer plus 5 ms of slack: 2 ms into a 20 ms buffer
    // leaves 18 + 5 = 23 ms, and once 20 ms have passed only the slack remains. Without a chunk
    // the whole buffer counts, 20 + 5. The times are unsigned, so a clock behind the chunk must
    // count as no time passed; a plain 999 - 1000 would wrap to a huge value. A zero duration
    // gives zero, without slack.
    const Case cases[] = {
        { "2 ms after the last chunk", 20 * ms, 1000 * ms, 1002 * ms, 23 * ms },
        { "30 ms after the last chunk", 20 * ms, 1000 * ms, 1030 * ms, 5 * ms },
        { "exactly one buffer later", 20 * ms, 1000 * ms, 1020 * ms, 5 * ms },
        { "no chunk yet", 20 * ms, std::nullopt, 5 * ms, 25 * ms },
        { "clock earlier than the chunk", 20 * ms, 1000 * ms, 999 * ms, 25 * ms },
        { "no buffer duration", 0, 1000 * ms, 1002 * ms, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::AudioRecorder::flushDelayNanoseconds(c.duration, c.lastChunk, c.now), c.expected) << c.name;
    }
}

// Holds one tap callback open in the middle of a chunk and checks that the stop's future stays
// unfinished until that callback returns.
TEST_F(AudioRecorder, StopWaitsForTheTapCallbackStillRunning)
{
    setFormat(16000, 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool insideCallback = false;
    bool release = false;
    std::atomic<bool> callbackFinished = false;
    // Waiting on the condition variable gives the mutex back, which lets the test thread see
    // insideCallback and later set release. callbackFinished is set last, so it marks the end of
    // the callback's work.
    recorder->onConvertedAudioChunk = [&](const std::vector<float>&) {
        std::unique_lock lock(mutex);
        insideCallback = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        callbackFinished = true;
    };
    std::atomic<bool> stoppedCallbackSawChunk = false;
    // Takes the flag's value at the moment the stop is announced. Checking it only after the test
    // ends could not prove the order.
    recorder->onRecordingStopped = [&] { stoppedCallbackSawChunk = callbackFinished.load(); };
    ASSERT_TRUE(recorder->startRecording().has_value());

    // deliver does not return while the callback is held, so on the test thread it would block
    // before stopRecording could be called.
    std::thread audioThread([this] { rig->deliver(std::vector<float>(320, 0.125f)); });
    {
        // Without this wait the stop could come before the buffer, and there would be no running
        // callback to wait for.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return insideCallback; });
    }
    QFuture<std::vector<float>> stop = recorder->stopRecording();
    // The stop has flushed and stopped the engine, but the callback still runs.
    ASSERT_TRUE(spinUntil([this] { return !rig->running(); }));
    // The result is ignored because running into the time limit is the expected outcome; these 200
    // ms only give a premature finish the chance to show.
    spinUntil([&stop] { return stop.isFinished(); }, std::chrono::milliseconds(200));
    EXPECT_FALSE(stop.isFinished());
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    const auto recording = awaitResult(stop);
    audioThread.join();
    EXPECT_TRUE(callbackFinished);
    EXPECT_TRUE(stoppedCallbackSawChunk);
    // The chunk that was in progress when the stop was requested still belongs to the recording.
    EXPECT_EQ(recording, std::vector<float>(320, 0.125f));
}

TEST_F(AudioRecorder, StopWithoutStartReturnsTheEmptyBufferAndReportsIt)
{
    bool stopped = false;
    recorder->onRecordingStopped = [&stopped] { stopped = true; };
    testing::internal::CaptureStdout();
    const auto recording = awaitResult(recorder->stopRecording());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(recording.empty());
    EXPECT_TRUE(stopped);
    // Compared in full, so it also shows that an empty buffer gets no line about the maximum
    // amplitude.
    EXPECT_EQ(output, "AudioRecorder: stopped, buffer has 0 samples (0.0s of audio)\n");
}

TEST_F(AudioRecorder, StopReportsCountDurationAndPeak)
{
    setFormat(16000, 1);
    ASSERT_TRUE(recorder->startRecording().has_value());
    // 8000 samples at 16 kHz are the 0.5 s in the message. The single negative sample below is the
    // largest in magnitude, so a peak taken from signed values would print 0.25 instead of 0.75.
    std::vector<float> samples(8000, 0.25f);
    samples[17] = -0.75f;
    ASSERT_TRUE(rig->deliver(samples));
    testing::internal::CaptureStdout();
    awaitResult(recorder->stopRecording());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "AudioRecorder: stopped, buffer has 8000 samples (0.5s of audio)\nAudioRecorder: max amplitude = 0.75\n");
    // Audio after the stop goes nowhere.
    EXPECT_FALSE(rig->deliver(samples));
    // The count survives the stop and is not changed by the late buffer.
    EXPECT_EQ(recorder->sampleCount(), 8000u);
}

TEST_F(AudioRecorder, AppliesATargetDeviceOnlyWhenItChanges)
{
    setFormat(16000, 1);
    const int initial = enginesMade();
    // The first start with device 7 builds a new engine and selects the device on it; the second
    // finds the same ID and keeps that engine.
    recorder->targetDeviceID = 7;
    ASSERT_TRUE(recorder->startRecording().has_value());
    awaitResult(recorder->stopRecording());
    EXPECT_EQ(enginesMade(), initial + 1);
    ASSERT_TRUE(recorder->startRecording().has_value());
    awaitResult(recorder->stopRecording());
    EXPECT_EQ(enginesMade(), initial + 1) << "same device twice rebuilt the engine";
    EXPECT_EQ(count(QStringLiteral("setCurrentDevice 7")), 1);

    // Clearing counts as a change as well. Of the two starts below, the first rebuilds and the
    // second finds nothing new, which brings the total to initial + 2.
    recorder->targetDeviceID.reset();
    ASSERT_TRUE(recorder->startRecording().has_value());
    awaitResult(recorder->stopRecording());
    ASSERT_TRUE(recorder->startRecording().has_value());
    awaitResult(recorder->stopRecording());
    EXPECT_EQ(enginesMade(), initial + 2) << "clearing the device rebuilds once";
}

TEST_F(AudioRecorder, ChosenDeviceThatCannotBeOpenedIsNotReplacedByAnother)
{
    setFormat(16000, 1);
    {
        std::lock_guard lock(rig->mutex);
        // A nonzero status makes selecting this device fail; erasing the entry further down lets
        // it succeed.
        rig->deviceStatus[7] = -5;
    }
    recorder->targetDeviceID = 7;
    testing::internal::CaptureStdout();
    const auto refused = recorder->startRecording();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), AudioStartError(AudioRecorderError::noInputAvailable));
    EXPECT_NE(output.find("AudioRecorder: failed to set device 7 on audio unit, status=-5"), std::string::npos)
        << output;
    // No engine was started at all, which rules out a silent fall back to another input.
    EXPECT_EQ(count(QStringLiteral("start")), 0);

    // Tried again on the next start.
    {
        std::lock_guard lock(rig->mutex);
        rig->deviceStatus.erase(7);
    }
    ASSERT_TRUE(recorder->startRecording().has_value());
    // A failed selection must not be remembered as applied. If it were, the second start would see
    // an unchanged ID, skip the call, and the count would stay at 1.
    EXPECT_EQ(count(QStringLiteral("setCurrentDevice 7")), 2);
    awaitResult(recorder->stopRecording());

    // A chosen device whose stream cannot be opened is no input either.
    recorder->targetDeviceID = 8;
    {
        std::lock_guard lock(rig->mutex);
        rig->startError = QStringLiteral("No such entity");
    }
    // Device 8 has no failing status, so this time it is the engine's start that fails. Its text
    // "No such entity" is replaced by noInputAvailable because a device was chosen.
    const auto unopened = recorder->startRecording();
    ASSERT_FALSE(unopened.has_value());
    EXPECT_EQ(unopened.error(), AudioStartError(AudioRecorderError::noInputAvailable));
}

TEST_F(AudioRecorder, SecondStartWithoutStopBeginsEmptyWithOneTap)
{
    setFormat(16000, 1);
    ASSERT_TRUE(recorder->startRecording().has_value());
    ASSERT_TRUE(rig->deliver(std::vector<float>(320, 0.5f)));
    ASSERT_TRUE(recorder->startRecording().has_value());
    EXPECT_EQ(recorder->sampleCount(), 0u);
    // The first start's tap has to be removed before the new one goes in; a leftover would make
    // this 2.
    EXPECT_EQ(rig->tapsInstalled(), 1);
    // The new value tells this buffer from the 0.5 samples that the second start discarded.
    ASSERT_TRUE(rig->deliver(std::vector<float>(320, 0.25f)));
    EXPECT_EQ(awaitResult(recorder->stopRecording()), std::vector<float>(320, 0.25f));
}

TEST_F(AudioRecorder, ResetBufferEmptiesWhileRecordingGoesOn)
{
    setFormat(16000, 1);
    ASSERT_TRUE(recorder->startRecording().has_value());
    ASSERT_TRUE(rig->deliver(std::vector<float>(320, 0.5f)));
    recorder->resetBuffer();
    EXPECT_EQ(recorder->sampleCount(), 0u);
    // The tap is still in place after the reset. Both length and value differ from the first
    // buffer, so any remainder of it would show.
    ASSERT_TRUE(rig->deliver(std::vector<float>(160, 0.25f)));
    EXPECT_EQ(awaitResult(recorder->stopRecording()), std::vector<float>(160, 0.25f));
}

TEST_F(AudioRecorder, PrewarmAndDeviceChangePrepareTheEngine)
{
    recorder->targetDeviceID = 3;
    // Runs without any startRecording: device selection and preparation happen ahead of the first
    // recording.
    recorder->prewarm();
    EXPECT_EQ(count(QStringLiteral("setCurrentDevice 3")), 1);
    EXPECT_EQ(count(QStringLiteral("prepare")), 1);
    const int before = enginesMade();
    recorder->resetForDeviceChange();
    // Only growth is required, so the reset may build more than one engine. The exact checks that
    // follow are on the device and prepare calls.
    EXPECT_GT(enginesMade(), before);
    EXPECT_EQ(count(QStringLiteral("setCurrentDevice 3")), 2) << "the device is applied again to the new engine";
    EXPECT_EQ(count(QStringLiteral("prepare")), 2);
}

} // namespace recorder_tests
