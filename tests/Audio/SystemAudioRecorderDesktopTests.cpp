/*
 * Runs the recorder against real PulseAudio servers. One case plays a generated tone on the
 * session's default output with paplay and searches the recording for it, so it needs a working
 * session server. The other points the capture at a private server that has a microphone but no
 * output, and expects the start to fail.
 */
#include "Audio/SystemAudioRecorder.h"
#include "Audio/WavFile.h"
#include "Platform/Linux/PulseAudioSystemAudioCapture.h"

#include "AudioStartErrorPrinter.h"
#include "AudioTestSignals.h"
#include "PulseAudioTestServer.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace AudioTestSignals;

namespace system_recorder_desktop_tests {

// The fixture carries the recorder's name so that every case reads SystemAudioRecorder.<case>.
class SystemAudioRecorder : public ::testing::Test { };

TEST_F(SystemAudioRecorder, RecordsTheToneTheComputerPlays)
{
    // Two seconds at 16 kHz. A 1000 Hz tone has 16 samples per period, and an amplitude of 0.5
    // gives an RMS of about 0.35, well above the 0.2 demanded below.
    std::vector<float> tone(16000 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 16000.0));
    }
    QTemporaryDir folder(privateTemporaryTemplate());
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("tone.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*WavFile::serializePlayableArchiveAudioBuffer(tone));
    // Closing flushes the buffered bytes, so that paplay, a separate process, sees the whole file.
    file.close();

    ::SystemAudioRecorder recorder([] { return std::make_unique<PulseAudioSystemAudioCapture>(); });
    const auto started = awaitResult(recorder.startRecording());
    ASSERT_TRUE(started.has_value()) << started.error().localizedDescription().toStdString();
    // Played on the session's default output "speaker".
    QProcess player;
    player.start(QStringLiteral("paplay"), { path });
    ASSERT_TRUE(player.waitForFinished(30000));
    ASSERT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    const std::vector<float> recording = awaitResult(recorder.stopRecording());

    // Guarantees at least one full window, so the search below runs and the slice copied from it
    // stays in range.
    ASSERT_GE(recording.size(), 16000u);
    // The loudest second of the recording is the tone.
    std::size_t loudest = 0;
    // Below any possible energy, so even a silent recording selects its first window and fails on
    // the checks instead.
    double loudestEnergy = -1;
    // One-second windows advance by 0.1 s. The tone lasts two seconds, so if all of it was
    // recorded some window lies wholly inside it, however much silence surrounds it.
    for (std::size_t at = 0; at + 16000 <= recording.size(); at += 1600) {
        double energy = 0;
        for (std::size_t i = at; i < at + 16000; ++i) {
            energy += double(recording[i]) * recording[i];
        }
        if (energy > loudestEnergy) {
            loudestEnergy = energy;
            loudest = at;
        }
    }
    const std::vector<float> second(
        recording.begin() + std::ptrdiff_t(loudest), recording.begin() + std::ptrdiff_t(loudest + 16000));
    EXPECT_GT(std::sqrt(loudestEnergy / 16000), 0.2);
    EXPECT_GT(toneShare(second, 1000.0, 16000.0), 0.95);
}

TEST_F(SystemAudioRecorder, ServerWithoutAnOutputRaisesNoDisplayAvailable)
{
    // Only a source is loaded and no sink, which leaves the server without an output to capture
    // from.
    PulseAudioTestServer server(QStringLiteral("load-module module-null-source source_name=mic\n"));
    ASSERT_TRUE(server.isReady());
    ::SystemAudioRecorder recorder(
        [address = server.server()] { return std::make_unique<PulseAudioSystemAudioCapture>(address); });
    const auto started = awaitResult(recorder.startRecording());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), AudioStartError(SystemAudioRecorderError::noDisplayAvailable));
    EXPECT_EQ(started.error().localizedDescription(),
        QStringLiteral("No audio output device available for system audio capture."));
}

} // namespace system_recorder_desktop_tests
