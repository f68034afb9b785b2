/*
 * Computes one speaker embedding for a stretch of audio. Loading checks the library and the model,
 * creates the extractor and asks it for the vector length, which later says how many floats to
 * copy. Each computation holds the mutex and uses a fresh stream, so no audio carries over from
 * one call to the next. The object owns the extractor and releases it through the same function
 * table that created it.
 */
#include "Transcription/SherpaSpeakerEmbeddingExtractor.h"

#include "Transcription/SherpaOnnxFunctions.h"
#include "Transcription/SherpaOnnxRuntime.h"

#include <exception>

namespace {

// Given to the library along with the samples, which must therefore be at 16 kHz.
constexpr int embeddingSampleRate = 16000;

} // namespace

std::expected<std::unique_ptr<SherpaSpeakerEmbeddingExtractor>, QString> SherpaSpeakerEmbeddingExtractor::load(
    const QString& modelPath)
{
    const auto api = SherpaOnnxRuntime::functions();
    if (!api) {
        return std::unexpected(api.error());
    }
    if (const auto check = SherpaOnnxRuntime::checkEmbeddingModel(modelPath); !check) {
        return std::unexpected(check.error());
    }
    // Must outlive the create call, since the configuration points into it.
    const QByteArray path = modelPath.toUtf8();
    SherpaOnnxSpeakerEmbeddingExtractorConfig config {};
    config.model = path.constData();
    config.num_threads = SherpaOnnxRuntime::threadCount;
    config.provider = "cpu";
    const SherpaOnnxSpeakerEmbeddingExtractor* extractor = nullptr;
    int dimension = 0;
    try {
        extractor = (*api)->CreateSpeakerEmbeddingExtractor(&config);
        dimension = extractor != nullptr ? (*api)->SpeakerEmbeddingExtractorDim(extractor) : 0;
    } catch (const std::exception& error) {
        // Non-null here means that creation succeeded and the dimension query threw, so the
        // extractor has no owner yet and must be released.
        if (extractor != nullptr) {
            (*api)->DestroySpeakerEmbeddingExtractor(extractor);
        }
        return std::unexpected(QStringLiteral("sherpa-onnx refused the speaker-embedding model %1: %2")
                                   .arg(modelPath, QString::fromUtf8(error.what())));
    }
    // A dimension of zero or less is treated as a refusal, because embedding() uses it as the
    // length of the copy.
    if (extractor == nullptr || dimension <= 0) {
        if (extractor != nullptr) {
            (*api)->DestroySpeakerEmbeddingExtractor(extractor);
        }
        return std::unexpected(QStringLiteral("sherpa-onnx refused the speaker-embedding model ") + modelPath);
    }
    return std::unique_ptr<SherpaSpeakerEmbeddingExtractor>(
        new SherpaSpeakerEmbeddingExtractor(*api, extractor, dimension));
}

SherpaSpeakerEmbeddingExtractor::SherpaSpeakerEmbeddingExtractor(
    const SherpaOnnxFunctions* api, const SherpaOnnxSpeakerEmbeddingExtractor* extractor, int dimension)
    : api_(api)
    , extractor_(extractor)
    , dimension_(dimension)
{
}

SherpaSpeakerEmbeddingExtractor::~SherpaSpeakerEmbeddingExtractor()
{
    api_->DestroySpeakerEmbeddingExtractor(extractor_);
}

std::expected<std::vector<float>, QString> SherpaSpeakerEmbeddingExtractor::embedding(const std::vector<float>& samples)
{
    std::lock_guard lock(mutex_);
    const SherpaOnnxOnlineStream* stream = nullptr;
    // Starts as the "too short" error and is replaced in two cases: the stream is ready and yields
    // a vector, or the library throws. Audio that never makes the stream ready thus leaves this
    // first value standing.
    std::expected<std::vector<float>, QString> result
        = std::unexpected(QStringLiteral("The audio is too short for a speaker embedding."));
    try {
        stream = api_->SpeakerEmbeddingExtractorCreateStream(extractor_);
        api_->OnlineStreamAcceptWaveform(stream, embeddingSampleRate, samples.data(), int32_t(samples.size()));
        // Marks the end of the audio before readiness is asked, so the library knows that no more
        // samples will follow.
        api_->OnlineStreamInputFinished(stream);
        if (api_->SpeakerEmbeddingExtractorIsReady(extractor_, stream) != 0) {
            const float* values = api_->SpeakerEmbeddingExtractorComputeEmbedding(extractor_, stream);
            // Copied into a vector of its own, because the library's array is released on the next
            // line. With a dimension of 256, this takes 256 floats.
            result = std::vector<float>(values, values + dimension_);
            api_->SpeakerEmbeddingExtractorDestroyEmbedding(values);
        }
    } catch (const std::exception& error) {
        result = std::unexpected(QStringLiteral("The speaker embedding failed: ") + QString::fromUtf8(error.what()));
    }
    // Reached after success, short audio and an exception alike, so the stream is released in each
    // case; it is null when creating it threw.
    if (stream != nullptr) {
        api_->DestroyOnlineStream(stream);
    }
    return result;
}
