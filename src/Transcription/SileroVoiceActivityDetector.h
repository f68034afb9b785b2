#pragma once
#include "Transcription/VoiceActivityDetector.h"

#include <memory>
#include <mutex>

struct SherpaOnnxVoiceActivityDetector;
struct SherpaOnnxFunctions;

// Voice activity by the Silero model run in sherpa-onnx, with the usual segmentation: speech
// probability threshold 0.5, at least 0.25 s of speech, at least 0.1 s of silence between
// segments. One recording at a time; any thread.
class SileroVoiceActivityDetector : public VoiceActivityDetector {
public:
    static constexpr float threshold = 0.5f;
    static constexpr float minimumSpeechDuration = 0.25f;
    static constexpr float minimumSilenceDuration = 0.1f;
    static constexpr int sampleRate = 16000;
    // The model the app carries beside its executable.
    static constexpr const char* modelFileName = "silero_vad_v5.onnx";
    static constexpr qint64 modelByteCount = 2327524;
    static constexpr const char* modelSHA256 = "2623a2953f6ff3d2c1e61740c6cdb7168133479b267dfef114a4a3cc5bdd788f";

    // The model of the running executable (`modelPathFor` its folder).
    static QString defaultModelPath();
    // Where an executable in `folder` finds the model: beside it (a build), else in the share
    // folder of its install prefix ("<prefix>/bin/../share/vorntsaffel"); when neither holds it,
    // the path beside it, so that a load's error names that.
    static QString modelPathFor(const QString& executableFolder);
    // Checks the library's version and the model (size and digest when `pinned`, then that
    // sherpa-onnx accepts it); the error names the file.
    static std::expected<std::unique_ptr<SileroVoiceActivityDetector>, QString> load(
        const QString& modelPath, bool pinned = true);
    ~SileroVoiceActivityDetector() override;

    std::expected<QList<DiarizationSummary::MergedSpan>, QString> speechSegments(
        const std::vector<float>& samples) override;

private:
    SileroVoiceActivityDetector(const SherpaOnnxFunctions* api, const SherpaOnnxVoiceActivityDetector* detector);
    std::mutex mutex_;
    const SherpaOnnxFunctions* api_;
    const SherpaOnnxVoiceActivityDetector* detector_;
};
