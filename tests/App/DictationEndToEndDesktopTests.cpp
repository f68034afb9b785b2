// The dictation road on the real stack of the headless session: a sentence spoken by espeak-ng
// into the pipe microphone, the real recorder, whisper.cpp with the tiny model.
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Transcription/SpeechTranscriber.h"

#include "support/EventLoop.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::optional<std::uint32_t> inputDeviceNamed(const QString& uid)
{
    PulseAudioInputDevices server;
    for (const auto& device : AudioDeviceManager::listInputDevices(server)) {
        if (device.uid == uid) {
            return device.id;
        }
    }
    return std::nullopt;
}

// Writes the clip into the pipe microphone ("pipemic" records exactly what its pipe receives).
bool speakIntoPipeMicrophone(const SpokenClip& clip)
{
    QFile pipe(QString::fromLocal8Bit(qgetenv("HEADLESS_MIC_FIFO")));
    if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    return pipe.write(clip.pcm) == clip.pcm.size();
}

template <class T>
std::optional<T> await(QFuture<T> future, std::chrono::seconds bound)
{
    if (!spinUntil([&] { return future.isFinished(); }, bound)) {
        return std::nullopt;
    }
    return future.result();
}

}  // namespace

TEST(DictationEndToEnd, TheSpokenClipThroughThePipeMicrophoneGivesARawTranscript)
{
    QTemporaryDir folder;
    QString error;
    const auto clip = SpokenClip::make(folder, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    ASSERT_GT(clip->samples.size(), 16000u);

    AudioRecorder recorder([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });
    recorder.targetDeviceID = inputDeviceNamed(QStringLiteral("pipemic"));
    ASSERT_TRUE(recorder.targetDeviceID.has_value());
    ASSERT_TRUE(recorder.startRecording().has_value());
    ASSERT_TRUE(speakIntoPipeMicrophone(*clip));
    ASSERT_TRUE(spinUntil([&] { return recorder.sampleCount() >= clip->samples.size(); }, std::chrono::seconds(30)));
    const auto recording = await(recorder.stopRecording(), std::chrono::seconds(30));
    ASSERT_TRUE(recording.has_value());
    // the pipe is bit-exact: the recording is the clip, so the transcript below is pinned
    ASSERT_EQ(*recording, clip->samples);

    QTemporaryDir models;
    auto manager = TinyWhisperModel::manager(models);
    auto load = manager->loadModel();
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(manager->isReady());
    SpeechTranscriber transcriber(manager.get());
    const auto text = await(transcriber.transcribe(*recording), std::chrono::seconds(300));
    ASSERT_TRUE(text.has_value()) << "the transcription did not finish";
    ASSERT_TRUE(text->has_value()) << "the tiny model heard nothing in the clip";
    EXPECT_FALSE((*text)->trimmed().isEmpty());
    RecordProperty("transcript", (*text)->toStdString());
}
