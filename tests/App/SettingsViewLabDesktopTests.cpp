// Playing an archived recording from the lab on the headless session's sink "speaker".
#include "App/SettingsWindow/SettingsViewLab.h"
#include "App/SettingsWindow/SettingsWindowServices.h"

#include "AppStateTestRig.h"
#include "Audio/AudioRecorder.h"
#include "Lab/TranscriptionLabStore.h"
#include "Platform/Linux/PulseAudioClipPlayer.h"
#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/SinkMonitorRecording.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

// The fixture has the same name as the class it tests, so inside the tests the real one must be
// written ::SettingsViewLab.
class SettingsViewLab : public appstatetest::AppStateRig {
protected:
    // A lab entry whose archive holds a WAV file of a 440 Hz tone.
    TranscriptionLabEntry toneEntry(const QString& name, double seconds, float amplitude)
    {
        // Samples are at 16 kHz, so 0.5 seconds gives 8000 of them. An amplitude of 0 gives a
        // silent file of the same form.
        std::vector<float> samples(std::size_t(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 16000.0));
        }
        TranscriptionLabEntry entry;
        entry.id = QUuid::createUuid();
        entry.audioFileName = name;
        entry.audioDuration = seconds;
        const QString path = *appState->transcriptionLabStore().audioURL(name);
        // QFile does not create missing folders, so the archive folder has to exist before the
        // open.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*AudioRecorder::serializePlayableArchiveAudioBuffer(samples));
        return entry;
    }
};

TEST_F(SettingsViewLab, ARecordingPlaysOnTheSpeakerAndASecondPlayStopsTheFirst)
{
    if (!SinkMonitorRecording::isAvailable()) {
        VS_MISSING_PART("parec (pulseaudio-utils)");
    }
    build();
    auto player = std::make_shared<PulseAudioClipPlayer>();
    ::SettingsViewLab lab(SettingsWindowServices::of(*appState), ::SettingsViewLab::Services { pasteboard, player });
    SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.started());
    // Sound is played only once the monitor delivers samples; a short clip could otherwise be over
    // before anything is recorded.
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > 1600; })) << "the monitor records";

    const qsizetype before = monitor.sampleCount();
    lab.playTranscriptionLabAudio(toneEntry(QStringLiteral("short.wav"), 0.5, 0.5f));
    ASSERT_TRUE(spinUntil([&] { return monitor.peakSince(before) > 4000; })) << "the recording was not heard";
    // The first clip must have ended, or its tail could pass for the start of the long one.
    ASSERT_TRUE(spinUntil([&] { return !player->isPlaying(); }));

    // a long loud recording, then a short silent one in its place
    lab.playTranscriptionLabAudio(toneEntry(QStringLiteral("long.wav"), 6.0, 0.5f));
    const qsizetype longStart = monitor.sampleCount();
    ASSERT_TRUE(spinUntil([&] { return monitor.peakSince(longStart) > 4000; }));
    // The replacement is silent, so a tone heard after this point can only come from the long
    // recording.
    lab.playTranscriptionLabAudio(toneEntry(QStringLiteral("quiet.wav"), 0.3, 0.0f));
    // The wait outlasts the 0.3 second clip and lets sound already on its way to the sink run out.
    // It stays well short of the 6 seconds that the long recording would last if it were not
    // stopped.
    runEventsFor(std::chrono::milliseconds(800));
    const qsizetype afterSecond = monitor.sampleCount();
    // Another 8000 samples must arrive first, so that the low peak is measured on recorded sound
    // and not on an empty stretch.
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > afterSecond + 8000; }));
    EXPECT_LT(monitor.peakSince(afterSecond), 200) << "the first recording still plays";
}

} // namespace
