/*
 * Turns a recording into speaker turns counted in model frames. Loading checks the library and
 * both models, derives the frame length from the segmentation model's metadata and creates the
 * library object, which the engine then owns until its destructor. Each run takes the mutex, hands
 * the whole recording to the library and converts the turns from seconds to frame numbers.
 * Exceptions from the library are caught and returned as error text.
 */
#include "Transcription/SherpaSpeakerDiarizationEngine.h"

#include "Transcription/OnnxModelMetadata.h"
#include "Transcription/SherpaOnnxFunctions.h"
#include "Transcription/SherpaOnnxRuntime.h"

#include <cmath>
#include <exception>

namespace {

// The segmentation model must state this rate, and the frame length is computed from it; nothing
// here resamples, so callers must supply samples at 16 kHz.
constexpr int diarizationSampleRate = 16000;
// the library's defaults: merge gaps under 0.5 s, drop turns under 0.3 s
constexpr float minimumDurationOn = 0.3f;
constexpr float minimumDurationOff = 0.5f;
// Decides how many speakers come out, because the configuration below leaves their number open.
constexpr float clusteringThreshold = 0.5f;

} // namespace

std::expected<std::unique_ptr<SherpaSpeakerDiarizationEngine>, QString> SherpaSpeakerDiarizationEngine::load(
    const QString& segmentationModelPath, const QString& embeddingModelPath)
{
    const auto api = SherpaOnnxRuntime::functions();
    if (!api) {
        return std::unexpected(api.error());
    }
    if (const auto check = SherpaOnnxRuntime::checkSegmentationModel(segmentationModelPath); !check) {
        return std::unexpected(check.error());
    }
    if (const auto check = SherpaOnnxRuntime::checkEmbeddingModel(embeddingModelPath); !check) {
        return std::unexpected(check.error());
    }
    // Read again because the check above reports success without returning the metadata. Should
    // this second read fail, both numbers become 0 and the test below refuses the model.
    const auto metadata = OnnxModelMetadata::read(segmentationModelPath);
    const int modelRate = metadata ? metadata->value(QStringLiteral("sample_rate")).toInt() : 0;
    const int frameShift = metadata ? metadata->value(QStringLiteral("receptive_field_shift")).toInt() : 0;
    // The frame step has to be above zero, since diarize() divides by the duration derived from
    // it.
    if (modelRate != diarizationSampleRate || frameShift <= 0) {
        return std::unexpected(
            QStringLiteral("%1 is not a 16 kHz segmentation model with a frame step").arg(segmentationModelPath));
    }

    // The configuration holds raw pointers into these two byte arrays, so they must stay alive and
    // unchanged until the create call has returned.
    const QByteArray segmentation = segmentationModelPath.toUtf8();
    const QByteArray embedding = embeddingModelPath.toUtf8();
    SherpaOnnxOfflineSpeakerDiarizationConfig config {};
    config.segmentation.pyannote.model = segmentation.constData();
    config.segmentation.num_threads = SherpaOnnxRuntime::threadCount;
    config.segmentation.provider = "cpu";
    config.embedding.model = embedding.constData();
    config.embedding.num_threads = SherpaOnnxRuntime::threadCount;
    config.embedding.provider = "cpu";
    // A count of -1 tells the library that the number of speakers is unknown, so that it clusters
    // by threshold instead.
    config.clustering.num_clusters = -1;
    config.clustering.threshold = clusteringThreshold;
    config.min_duration_on = minimumDurationOn;
    config.min_duration_off = minimumDurationOff;
    const SherpaOnnxOfflineSpeakerDiarization* diarization = nullptr;
    try {
        // If this throws, the pointer is still null and there is nothing to destroy; a refusal can
        // also come back as a null pointer, which is handled after the block.
        diarization = (*api)->CreateOfflineSpeakerDiarization(&config);
    } catch (const std::exception& error) {
        return std::unexpected(QStringLiteral("sherpa-onnx refused the speaker models %1 and %2: %3")
                                   .arg(segmentationModelPath, embeddingModelPath, QString::fromUtf8(error.what())));
    }
    if (diarization == nullptr) {
        return std::unexpected(QStringLiteral("sherpa-onnx refused the speaker models %1 and %2")
                                   .arg(segmentationModelPath, embeddingModelPath));
    }
    // Samples per frame over samples per second: a step of 160 would give 0.01 s.
    const float frameDuration = float(frameShift) / float(diarizationSampleRate);
    // The constructor is private, which rules out std::make_unique. From here on the engine owns
    // the library object.
    return std::unique_ptr<SherpaSpeakerDiarizationEngine>(
        new SherpaSpeakerDiarizationEngine(*api, diarization, frameDuration));
}

SherpaSpeakerDiarizationEngine::SherpaSpeakerDiarizationEngine(
    const SherpaOnnxFunctions* api, const SherpaOnnxOfflineSpeakerDiarization* diarization, float frameDuration)
    : api_(api)
    , diarization_(diarization)
    , frameDuration_(frameDuration)
{
}

SherpaSpeakerDiarizationEngine::~SherpaSpeakerDiarizationEngine()
{
    api_->DestroyOfflineSpeakerDiarization(diarization_);
}

std::expected<QList<SpeakerDiarizationSegment>, QString> SherpaSpeakerDiarizationEngine::diarize(
    const std::vector<float>& samples)
{
    // Held for the whole run, so a second caller waits until the first recording is done.
    std::lock_guard lock(mutex_);
    QList<SpeakerDiarizationSegment> segments;
    // An empty recording is a success with no turns, and the library is not called.
    if (samples.empty()) {
        return segments;
    }
    const SherpaOnnxOfflineSpeakerDiarizationResult* result = nullptr;
    try {
        result = api_->OfflineSpeakerDiarizationProcess(diarization_, samples.data(), int32_t(samples.size()));
        if (result == nullptr) {
            return std::unexpected(QStringLiteral("Speaker diarization gave no result."));
        }
        const int count = api_->OfflineSpeakerDiarizationResultGetNumSegments(result);
        // Sorted by start time, so the returned list is in that order too.
        const SherpaOnnxOfflineSpeakerDiarizationSegment* found
            = api_->OfflineSpeakerDiarizationResultSortByStartTime(result);
        for (int index = 0; index < count; ++index) {
            // The library reports seconds, and dividing by the frame length gives frame numbers:
            // with 0.01 s frames, a turn from 1.0 s to 2.5 s becomes 100 to 250. Rounding rather
            // than truncating keeps a quotient such as 99.9999 from landing one frame early.
            segments.append({ found[index].speaker, qint64(std::llround(double(found[index].start) / frameDuration_)),
                qint64(std::llround(double(found[index].end) / frameDuration_)), frameDuration_ });
        }
        // The sorted array and the result are separate library objects, each released by its own
        // function.
        if (found != nullptr) {
            api_->OfflineSpeakerDiarizationDestroySegment(found);
        }
        api_->OfflineSpeakerDiarizationDestroyResult(result);
    } catch (const std::exception& error) {
        // Null when processing itself threw; otherwise the exception came later and the result
        // still has to be released.
        if (result != nullptr) {
            api_->OfflineSpeakerDiarizationDestroyResult(result);
        }
        return std::unexpected(QStringLiteral("Speaker diarization failed: ") + QString::fromUtf8(error.what()));
    }
    return segments;
}
