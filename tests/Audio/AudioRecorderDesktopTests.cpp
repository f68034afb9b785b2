/*
 * Runs the recorder against a live PulseAudio server, from capture to the finished recording. The
 * session must provide the inputs "virtmic" and "pipemic", the playback target "micfeed" and the
 * HEADLESS_MIC_FIFO variable; one case starts a server of its own instead. The recording cases
 * start the recorder, feed it known audio, wait on sampleCount and then compare what stopRecording
 * delivers; the others check that a start is refused.
 */
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Audio/WavFile.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"

#include "AudioStartErrorPrinter.h"
#include "AudioTestSignals.h"
#include "PulseAudioTestServer.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace AudioTestSignals;

namespace recorder_desktop_tests {

// The fixture carries the recorder's name so that every case reads AudioRecorder.<case>.
class AudioRecorder : public ::testing::Test {
protected:
    // The leading :: selects the real recorder, because the plain name means the fixture in this
    // namespace. It takes a factory for the capture, not a capture object.
    std::unique_ptr<::AudioRecorder> recorder
        = std::make_unique<::AudioRecorder>([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });

    // Finds a device on the session's server by uid, since the numeric id is assigned by the
    // server and cannot be written into a test. Monitors are not found here, as listInputDevices
    // leaves them out.
    static std::optional<std::uint32_t> deviceNamed(const QString& uid)
    {
        PulseAudioInputDevices server;
        for (const auto& device : AudioDeviceManager::listInputDevices(server)) {
            if (device.uid == uid) {
                return device.id;
            }
        }
        return std::nullopt;
    }
};

TEST_F(AudioRecorder, RecordsWhatIsPlayedIntoTheVirtualMicrophone)
{
    // The session's default input "virtmic" hears what is played into "micfeed" (44.1 kHz stereo
    // there, so both the server's resampling and ours are on the way).
    const std::vector<float> signal = toneMix(16000, 2.0);
    QTemporaryDir folder(privateTemporaryTemplate());
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("signal.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*WavFile::serializePlayableArchiveAudioBuffer(signal));
    file.close();

    // Atomic because the chunk callback may run on another thread than the test. The callback is
    // set before the start so that the first chunk is counted too.
    std::atomic<std::size_t> chunkSamples = 0;
    recorder->onConvertedAudioChunk
        = [&chunkSamples](const std::vector<float>& samples) { chunkSamples += samples.size(); };
    const auto started = recorder->startRecording();
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription().toStdString();

    QProcess player;
    player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), path });
    ASSERT_TRUE(player.waitForFinished(30000));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    // Let the monitor's last fragments arrive (a wait on recorded audio, not on the clock).
    const std::size_t afterPlayback = recorder->sampleCount();
    // 8000 more samples are half a second at 16 kHz; the 20 seconds are just the limit for giving
    // up.
    ASSERT_TRUE(spinUntil([&] { return recorder->sampleCount() >= afterPlayback + 8000; }, std::chrono::seconds(20)));
    const std::vector<float> recording = awaitResult(recorder->stopRecording());

    // The chunks handed out while recording must add up to the final result.
    EXPECT_EQ(recording.size(), chunkSamples.load());
    ASSERT_GE(recording.size(), signal.size());
    EXPECT_LT(recording.size(), signal.size() + 16000 * 20);
    // Playback begins at an unknown moment after the recording does, so the signal is searched at
    // the offsets where it fits completely. The size check above keeps this unsigned subtraction
    // from wrapping around.
    const Alignment at = bestAlignment(signal, recording, 0, std::ptrdiff_t(recording.size() - signal.size()));
    EXPECT_GT(at.correlation, 0.99) << "offset " << at.offset;
    RecordProperty("correlation", std::to_string(at.correlation));
}

TEST_F(AudioRecorder, StopReturnsTheSamplesUpToReleaseWithinOneFragment)
{
    // "pipemic" records exactly the 16 kHz mono samples written to its pipe.
    const QByteArray fifo = qgetenv("HEADLESS_MIC_FIFO");
    ASSERT_FALSE(fifo.isEmpty());
    const auto pipemic = deviceNamed(QStringLiteral("pipemic"));
    ASSERT_TRUE(pipemic.has_value());
    // Has to be set before the start; otherwise the session's default input would be recorded.
    recorder->targetDeviceID = pipemic;
    ASSERT_TRUE(recorder->startRecording().has_value());

    constexpr int count = 16000 + 100;
    QByteArray pcm;
    std::vector<float> expected;
    for (int i = 0; i < count; ++i) {
        // A ramp in steps of 37 between 1000 and 20999: it fits 16 bits, is never zero and so
        // differs from silence, and a dropped sample shows at once. It runs 1000, 1037, 1074 and
        // wraps at i = 541, where 20017 % 20000 gives 1017.
        const auto v = std::int16_t(1000 + (i * 37) % 20000);
        // Low byte first, as signed 16-bit little-endian PCM.
        pcm.append(char(v & 0xFF));
        pcm.append(char((v >> 8) & 0xFF));
        // Dividing by a power of two is exact in float, which is why the comparison at the end can
        // demand equality.
        expected.push_back(float(v) / 32768.0f);
    }
    QFile pipe(QString::fromLocal8Bit(fifo));
    ASSERT_TRUE(pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(pipe.write(pcm), pcm.size());
    pipe.close();
    // Release once all but the last two fragments have come through.
    ASSERT_TRUE(
        spinUntil([&] { return recorder->sampleCount() >= std::size_t(count - 2 * 320); }, std::chrono::seconds(20)));
    const std::vector<float> recording = awaitResult(recorder->stopRecording());

    // The wait may end at 15460 samples, yet at least 15780 of the 16100 are required, so stopping
    // must still bring in audio on its way. At most one fragment of 320 samples, 20 ms, may be
    // missing.
    ASSERT_GE(recording.size(), std::size_t(count - 320));
    ASSERT_LE(recording.size(), std::size_t(count));
    // No offset is searched here: the recording must begin with the first sample written.
    for (std::size_t i = 0; i < recording.size(); ++i) {
        ASSERT_EQ(recording[i], expected[i]) << "sample " << i;
    }
}

TEST_F(AudioRecorder, ServerWithoutARealMicrophoneGivesNoInputAvailable)
{
    // The server falls back to the output's monitor as its default source: that is no microphone.
    PulseAudioTestServer server(QStringLiteral("load-module module-null-sink sink_name=out\nset-default-sink out\n"));
    ASSERT_TRUE(server.isReady());
    ::AudioRecorder lonely(
        [address = server.server()] { return std::make_unique<PulseAudioMicrophoneCapture>(address); });
    const auto started = lonely.startRecording();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().localizedDescription(), QStringLiteral("No audio input device available."));
}

TEST_F(AudioRecorder, ChosenMonitorOrMissingDeviceIsRefused)
{
    PulseAudioInputDevices server;
    const auto devices = server.devices();
    ASSERT_TRUE(devices.has_value());
    // Whichever monitor comes last is used; any of them will do.
    std::optional<std::uint32_t> monitor;
    for (const auto& device : *devices) {
        if (device.isMonitor) {
            monitor = device.id;
        }
    }
    ASSERT_TRUE(monitor.has_value());
    // The second id stands for a device that is not there. Both must be refused without falling
    // back to the default input, and since the same recorder is used twice, one refused start must
    // not change the error of the next.
    for (std::uint32_t device : { *monitor, 4'000'000u }) {
        recorder->targetDeviceID = device;
        const auto started = recorder->startRecording();
        ASSERT_FALSE(started.has_value()) << device;
        EXPECT_EQ(started.error(), AudioStartError(AudioRecorderError::noInputAvailable));
    }
}

} // namespace recorder_desktop_tests
