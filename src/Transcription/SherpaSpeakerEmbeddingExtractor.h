#pragma once
#include "Transcription/SpeakerEmbeddingExtractor.h"

#include <memory>
#include <mutex>

struct SherpaOnnxSpeakerEmbeddingExtractor;
struct SherpaOnnxFunctions;

// Speaker embeddings by a WeSpeaker, 3D-Speaker or NeMo model run in sherpa-onnx, on one thread.
// One computation at a time; any thread.
class SherpaSpeakerEmbeddingExtractor : public SpeakerEmbeddingExtractor {
public:
    // Checks the library's version and that sherpa-onnx accepts the model (its metadata first);
    // the error names the file. The caller has checked the file's size and digest.
    static std::expected<std::unique_ptr<SherpaSpeakerEmbeddingExtractor>, QString> load(const QString& modelPath);
    ~SherpaSpeakerEmbeddingExtractor() override;

    int dimension() const override { return dimension_; }
    // Fails when the samples are too short for one embedding or the model fails.
    std::expected<std::vector<float>, QString> embedding(const std::vector<float>& samples) override;

private:
    SherpaSpeakerEmbeddingExtractor(
        const SherpaOnnxFunctions* api, const SherpaOnnxSpeakerEmbeddingExtractor* extractor, int dimension);
    std::mutex mutex_;
    const SherpaOnnxFunctions* api_;
    const SherpaOnnxSpeakerEmbeddingExtractor* extractor_;
    int dimension_;
};
