#pragma once
#include "Transcription/SpeakerDiarizationEngine.h"

#include <memory>
#include <mutex>

struct SherpaOnnxOfflineSpeakerDiarization;
struct SherpaOnnxFunctions;

// sherpa-onnx's offline diarization: pyannote-style segmentation, speaker embeddings of each
// local speaker, and clustering with the library's default threshold. Each model runs on one
// thread. One recording at a time; any thread.
class SherpaSpeakerDiarizationEngine : public SpeakerDiarizationEngine {
public:
    // Checks the library's version and both models (metadata first, then that sherpa-onnx
    // accepts them); the error names the file. The caller has checked sizes and digests.
    static std::expected<std::unique_ptr<SherpaSpeakerDiarizationEngine>, QString> load(
        const QString& segmentationModelPath, const QString& embeddingModelPath);
    ~SherpaSpeakerDiarizationEngine() override;

    std::expected<QList<SpeakerDiarizationSegment>, QString> diarize(const std::vector<float>& samples) override;

    // The segmentation model's frame step in seconds.
    float frameDuration() const { return frameDuration_; }

private:
    SherpaSpeakerDiarizationEngine(
        const SherpaOnnxFunctions* api, const SherpaOnnxOfflineSpeakerDiarization* diarization, float frameDuration);
    std::mutex mutex_;
    const SherpaOnnxFunctions* api_;
    const SherpaOnnxOfflineSpeakerDiarization* diarization_;
    float frameDuration_;
};
