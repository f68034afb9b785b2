#include "Transcription/SherpaSpeakerEmbeddingExtractor.h"

#include "Transcription/SherpaOnnxRuntime.h"

#include <c-api.h>

#include <exception>

namespace {

constexpr int embeddingSampleRate = 16000;

} // namespace

std::expected<std::unique_ptr<SherpaSpeakerEmbeddingExtractor>, QString> SherpaSpeakerEmbeddingExtractor::load(const QString& modelPath)
{
    if (const auto version = SherpaOnnxRuntime::checkVersion(); !version) {
        return std::unexpected(version.error());
    }
    if (const auto check = SherpaOnnxRuntime::checkEmbeddingModel(modelPath); !check) {
        return std::unexpected(check.error());
    }
    const QByteArray path = modelPath.toUtf8();
    SherpaOnnxSpeakerEmbeddingExtractorConfig config{};
    config.model = path.constData();
    config.num_threads = SherpaOnnxRuntime::threadCount;
    config.provider = "cpu";
    const SherpaOnnxSpeakerEmbeddingExtractor* extractor = nullptr;
    int dimension = 0;
    try {
        extractor = SherpaOnnxCreateSpeakerEmbeddingExtractor(&config);
        dimension = extractor != nullptr ? SherpaOnnxSpeakerEmbeddingExtractorDim(extractor) : 0;
    } catch (const std::exception& error) {
        if (extractor != nullptr) {
            SherpaOnnxDestroySpeakerEmbeddingExtractor(extractor);
        }
        return std::unexpected(QStringLiteral("sherpa-onnx refused the speaker-embedding model %1: %2").arg(modelPath, QString::fromUtf8(error.what())));
    }
    if (extractor == nullptr || dimension <= 0) {
        if (extractor != nullptr) {
            SherpaOnnxDestroySpeakerEmbeddingExtractor(extractor);
        }
        return std::unexpected(QStringLiteral("sherpa-onnx refused the speaker-embedding model ") + modelPath);
    }
    return std::unique_ptr<SherpaSpeakerEmbeddingExtractor>(new SherpaSpeakerEmbeddingExtractor(extractor, dimension));
}

SherpaSpeakerEmbeddingExtractor::SherpaSpeakerEmbeddingExtractor(const SherpaOnnxSpeakerEmbeddingExtractor* extractor, int dimension)
    : extractor_(extractor), dimension_(dimension)
{
}

SherpaSpeakerEmbeddingExtractor::~SherpaSpeakerEmbeddingExtractor()
{
    SherpaOnnxDestroySpeakerEmbeddingExtractor(extractor_);
}

std::expected<std::vector<float>, QString> SherpaSpeakerEmbeddingExtractor::embedding(const std::vector<float>& samples)
{
    std::lock_guard lock(mutex_);
    const SherpaOnnxOnlineStream* stream = nullptr;
    std::expected<std::vector<float>, QString> result = std::unexpected(QStringLiteral("The audio is too short for a speaker embedding."));
    try {
        stream = SherpaOnnxSpeakerEmbeddingExtractorCreateStream(extractor_);
        SherpaOnnxOnlineStreamAcceptWaveform(stream, embeddingSampleRate, samples.data(), int32_t(samples.size()));
        SherpaOnnxOnlineStreamInputFinished(stream);
        if (SherpaOnnxSpeakerEmbeddingExtractorIsReady(extractor_, stream) != 0) {
            const float* values = SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(extractor_, stream);
            result = std::vector<float>(values, values + dimension_);
            SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(values);
        }
    } catch (const std::exception& error) {
        result = std::unexpected(QStringLiteral("The speaker embedding failed: ") + QString::fromUtf8(error.what()));
    }
    if (stream != nullptr) {
        SherpaOnnxDestroyOnlineStream(stream);
    }
    return result;
}
