/*
 * Finds the stretches of speech in a recording and returns them as start and end times in seconds.
 * Loading checks the library, optionally the file's size and digest, then its metadata, before
 * creating a detector that is reused across recordings. A run resets that detector, feeds it the
 * samples window by window while draining finished segments, and flushes it at the end. The mutex
 * covers the whole run because the detector keeps state between calls.
 */
#include "Transcription/SileroVoiceActivityDetector.h"

#include "Cleanup/ModelFileVerifier.h"
#include "Transcription/SherpaOnnxFunctions.h"
#include "Transcription/SherpaOnnxRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// Samples per step of the model (32 ms).
constexpr int windowSize = 512;
// A segment longer than this is cut; a dictation's pauses come far sooner.
constexpr float maximumSpeechDuration = 20.0f;
// The detector's internal buffer, in seconds (it grows when needed).
constexpr float bufferSeconds = 30.0f;

} // namespace

QString SileroVoiceActivityDetector::defaultModelPath()
{
    return modelPathFor(QCoreApplication::applicationDirPath());
}

QString SileroVoiceActivityDetector::modelPathFor(const QString& executableFolder)
{
    const QString beside = executableFolder + QLatin1Char('/') + QLatin1String(modelFileName);
    if (QFileInfo(beside).isFile()) {
        return beside;
    }
    // From "/usr/bin" this gives "/usr/share/vorntsaffel/" plus the file name; cleaning the path
    // resolves the ".." in the text without touching the disk.
    const QString installed
        = QDir::cleanPath(executableFolder + QStringLiteral("/../share/vorntsaffel/") + QLatin1String(modelFileName));
    if (QFileInfo(installed).isFile()) {
        return installed;
    }
    return beside;
}

std::expected<std::unique_ptr<SileroVoiceActivityDetector>, QString> SileroVoiceActivityDetector::load(
    const QString& modelPath, bool pinned)
{
    const auto api = SherpaOnnxRuntime::functions();
    if (!api) {
        return std::unexpected(api.error());
    }
    // The size and digest belong to the one model the app carries, so a caller with a different
    // file must pass false for `pinned`. It comes before the metadata is read, so a file that
    // fails it is not parsed.
    if (pinned && !ModelFileVerifier::isVerifiedFile(modelPath, modelByteCount, QLatin1String(modelSHA256))) {
        return std::unexpected(
            QStringLiteral("The voice-activity model failed its size or SHA-256 check: ") + modelPath);
    }
    if (const auto check = SherpaOnnxRuntime::checkVoiceActivityModel(modelPath); !check) {
        return std::unexpected(check.error());
    }
    // Keeps the path's bytes alive for the pointer stored in the configuration until the create
    // call returns.
    const QByteArray path = modelPath.toUtf8();
    SherpaOnnxVadModelConfig config {};
    config.silero_vad.model = path.constData();
    config.silero_vad.threshold = threshold;
    config.silero_vad.min_silence_duration = minimumSilenceDuration;
    config.silero_vad.min_speech_duration = minimumSpeechDuration;
    config.silero_vad.window_size = windowSize;
    config.silero_vad.max_speech_duration = maximumSpeechDuration;
    config.sample_rate = sampleRate;
    config.num_threads = SherpaOnnxRuntime::threadCount;
    config.provider = "cpu";
    const SherpaOnnxVoiceActivityDetector* detector = nullptr;
    try {
        detector = (*api)->CreateVoiceActivityDetector(&config, bufferSeconds);
    } catch (const std::exception& error) {
        return std::unexpected(QStringLiteral("sherpa-onnx refused the voice-activity model %1: %2")
                                   .arg(modelPath, QString::fromUtf8(error.what())));
    }
    // The library can refuse by exception or by a null pointer, and both become an error naming
    // the file.
    if (detector == nullptr) {
        return std::unexpected(QStringLiteral("sherpa-onnx refused the voice-activity model ") + modelPath);
    }
    return std::unique_ptr<SileroVoiceActivityDetector>(new SileroVoiceActivityDetector(*api, detector));
}

SileroVoiceActivityDetector::SileroVoiceActivityDetector(
    const SherpaOnnxFunctions* api, const SherpaOnnxVoiceActivityDetector* detector)
    : api_(api)
    , detector_(detector)
{
}

SileroVoiceActivityDetector::~SileroVoiceActivityDetector()
{
    api_->DestroyVoiceActivityDetector(detector_);
}

std::expected<QList<DiarizationSummary::MergedSpan>, QString> SileroVoiceActivityDetector::speechSegments(
    const std::vector<float>& samples)
{
    std::lock_guard lock(mutex_);
    QList<DiarizationSummary::MergedSpan> segments;
    // Takes segments from the front of the detector's queue until it is empty, so they are
    // appended in the order in which the detector queued them.
    auto collect = [&] {
        while (api_->VoiceActivityDetectorEmpty(detector_) == 0) {
            const SherpaOnnxSpeechSegment* segment = api_->VoiceActivityDetectorFront(detector_);
            // Start and length are counted in samples: a start of 16000 and a length of 8000
            // become 1.0 s to 1.5 s. The sum is made in 64 bits so that it cannot overflow an int
            // late in a long recording.
            segments.append(
                { double(segment->start) / sampleRate, double(qint64(segment->start) + segment->n) / sampleRate });
            api_->DestroySpeechSegment(segment);
            // Reading the front does not remove it; without the pop this loop would never end.
            api_->VoiceActivityDetectorPop(detector_);
        }
    };
    try {
        // Clears what an earlier run left behind, including one that ended in an exception before
        // its own closing reset.
        api_->VoiceActivityDetectorReset(detector_);
        for (std::size_t offset = 0; offset < samples.size(); offset += windowSize) {
            // The last step may be shorter than a window: 1300 samples are fed as 512, 512 and
            // 276. An empty recording skips the loop.
            const auto count = std::min<std::size_t>(windowSize, samples.size() - offset);
            api_->VoiceActivityDetectorAcceptWaveform(detector_, samples.data() + offset, int32_t(count));
            collect();
        }
        // Speech that lasts to the end of the recording has no closing silence; flushing makes the
        // detector finish it, so segments must be collected once more afterwards.
        api_->VoiceActivityDetectorFlush(detector_);
        collect();
        api_->VoiceActivityDetectorReset(detector_);
    } catch (const std::exception& error) {
        // Segments collected before the failure are dropped, so a caller gets the full list or an
        // error.
        return std::unexpected(QStringLiteral("Voice-activity detection failed: ") + QString::fromUtf8(error.what()));
    }
    return segments;
}
