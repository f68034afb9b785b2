#pragma once
#include "Audio/AudioRecorder.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SpeechTranscriber;

// The settings window's test dictation: records a short sample with a recorder of its own (on the
// saved microphone while it is connected, else the system default input) and shows the raw
// transcript of the app's shared transcriber, with no language, cleanup or paste. It never goes
// through the dictation road. The speech engine makes its working state while the user speaks, as
// for a dictation, so the transcription does not wait for it. start() is ignored while recording; a new sample may
// start while the previous one is still being transcribed, and that transcription still lands when it ends.
//
// Main thread. The stop's recorder lives until its transcription has finished, even when the
// controller does not.
class SettingsDictationTestController : public QObject {
    Q_OBJECT

public:
    using DeviceID = AudioRecorder::DeviceID;
    // Transcribes the samples with no language; none when there is no text.
    using Transcribe = std::function<QFuture<std::optional<QString>>(std::vector<float> samples)>;

    struct Dependencies {
        Transcribe transcribe;
        // The speech engine kept ready while the result lives: taken when a sample begins, let go
        // once its transcription has answered (or the sample did not start). None: no hold.
        std::function<std::shared_ptr<void>()> keepEngineReady;
        // A fresh recorder for each sample; default: one over the installed audio platform.
        std::function<std::unique_ptr<AudioRecorder>()> makeRecorder;
        // The recorder's device; default: the saved microphone while it is connected (standard
        // user defaults), else none (the system default input).
        std::function<std::optional<DeviceID>()> targetDevice;

        // The app's shared transcriber and the default recorder and device.
        static Dependencies forTranscriber(SpeechTranscriber& transcriber);
    };

    static QString startFailedMessage() { return QStringLiteral("Could not start recording."); }
    static QString noTranscriptMessage() { return QStringLiteral("Vornt Saffel could not transcribe that sample."); }

    explicit SettingsDictationTestController(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsDictationTestController() override;

    bool isRecording() const { return isRecording_; }
    bool isTranscribing() const { return isTranscribing_; }
    const std::optional<QString>& transcript() const { return transcript_; }
    const std::optional<QString>& lastError() const { return lastError_; }

    // Begins a sample; a recorder that does not start leaves "Could not start recording." and the
    // earlier transcript.
    void start();
    // Ends the sample and transcribes it in the background; nothing while not recording.
    void stop();

Q_SIGNALS:
    // Any of the four published values changed.
    void stateChanged();

private:
    void finishTranscription(const std::optional<QString>& text);

    Dependencies dependencies_;
    bool isRecording_ = false;
    bool isTranscribing_ = false;
    std::optional<QString> transcript_;
    std::optional<QString> lastError_;
    std::unique_ptr<AudioRecorder> recorder_;
    // the speech engine's hold of the sample being recorded
    std::shared_ptr<void> engineHold_;
};
