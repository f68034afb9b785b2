// The speaker members of ModelManager: speaker tagging of a recording, voice embeddings and the
// speaker filter of a dictation, over the diarization, voice-activity and embedding engines.
#include "Transcription/ModelManager.h"

#include "Cleanup/LocalModelDownloads.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"
#include "Transcription/RecordingSessionCoordinator.h"
#include "Transcription/SpeakerDiarizer.h"
#include "Transcription/SpeakerEmbeddingExtractor.h"
#include "Transcription/SpeakerModelCatalog.h"
#include "Transcription/ToolkitSpeechSession.h"
#include "Transcription/VoiceActivityDetector.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using Span = DiarizationSummary::Span;
using MergedSpan = DiarizationSummary::MergedSpan;

namespace {

// The rate handed to the session in makeSession(); diarizerChunkSize below has to be read against
// it.
constexpr int sampleRate = 16000;
// 16000 samples at a sampleRate of 16000 are 16000 / 16000 = 1 second of audio. The two constants
// are independent, so a new rate changes the length of a chunk unless this value follows it.
constexpr qsizetype diarizerChunkSize = 16000;

// Ends a started promise with one value. The result has to go in before finish(), since Qt ignores
// results added to a finished future, so a promise is to be answered once.
template <class T> void answer(const std::shared_ptr<QPromise<T>>& promise, T value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

// Takes the logger rather than the manager, so that a task on a worker can log through its own
// copy without touching the manager's members. With no logger set the line is dropped.
void writeLine(const DebugLogger& logger, const QString& line)
{
    if (logger) {
        logger(DebugLogCategory::model, line);
    }
}

// A diarization engine that is still loading: diarizing waits (on its worker) for the load.
class PendingDiarizationEngine : public SpeakerDiarizationEngine {
public:
    // Takes the future of the load, not the engine, so it can be built while the load is still
    // running.
    explicit PendingDiarizationEngine(QFuture<ModelManager::SpeakerEngineResult> load)
        : load_(std::move(load))
    {
    }

    // Must not run on the main thread: loadSortformerModels() posts its last step there, so a main
    // thread blocked here would wait for a step it can no longer run. A failed load comes back as
    // this call's error.
    std::expected<QList<SpeakerDiarizationSegment>, QString> diarize(const std::vector<float>& samples) override
    {
        // Two layers to unwrap: `loaded` is empty when the future ended without a result, and
        // `*loaded` holds either the engine or the load's error text. Both are tested before
        // `**loaded` is used.
        const auto loaded = FutureCallback::resultOf(load_);
        if (!loaded || !*loaded) {
            return std::unexpected(loaded ? loaded->error() : QStringLiteral("The speaker models did not load."));
        }
        return (**loaded)->diarize(samples);
    }

private:
    QFuture<ModelManager::SpeakerEngineResult> load_;
};

// The batch transcription of the manager while it lives; no text once it is gone.
ToolkitSpeechSession::TranscribeFilteredAudio managerTranscription(QPointer<ModelManager> manager)
{
    return [manager](std::vector<float> samples) {
        ModelManager* alive = manager.data();
        // The manager is looked up at each call, not when the function is made. The spelled-out
        // std::optional<QString> gives both branches the same future type. No language is passed,
        // so transcribe() runs with its default of none.
        return alive != nullptr ? alive->transcribe(std::move(samples))
                                : QtFuture::makeReadyFuture(std::optional<QString>());
    };
}

// Speaker tagging and the dictation filter both build their session here, so a changed setting
// affects the two alike.
std::shared_ptr<ToolkitSpeechSession> makeSession(QPointer<ModelManager> manager)
{
    return std::make_shared<ToolkitSpeechSession>(
        sampleRate, 0.5, 1.25, 0.75, 0.05, managerTranscription(std::move(manager)));
}

} // namespace

// --- Static conversions --------------------------------------------------------------------------

QList<std::vector<float>> ModelManager::audioChunks(const std::vector<float>& audioBuffer, qsizetype maxCount)
{
    QList<std::vector<float>> chunks;
    // A step of 0 would keep the loop below at the same start for good, and a negative one would
    // turn into a huge unsigned number.
    if (maxCount <= 0) {
        return chunks;
    }
    // With 40000 samples and a maxCount of 16000 the starts are 0, 16000 and 32000, giving chunks
    // of 16000, 16000 and 8000. With exactly 32000 samples the loop ends after two chunks, without
    // an empty third. Each chunk is a copy, so it doesn't depend on the buffer's lifetime.
    for (std::size_t start = 0; start < audioBuffer.size(); start += std::size_t(maxCount)) {
        const std::size_t end = std::min(audioBuffer.size(), start + std::size_t(maxCount));
        chunks.append(std::vector<float>(audioBuffer.begin() + qsizetype(start), audioBuffer.begin() + qsizetype(end)));
    }
    return chunks;
}

QList<Span> ModelManager::diarizationSpans(const QList<SpeakerDiarizationSegment>& segments)
{
    QList<Span> spans;
    for (const SpeakerDiarizationSegment& segment : segments) {
        // Both factors are float here, so the product is rounded to single precision before it is
        // widened below. Frames 3 to 8 with a frame duration of 0.5 become 1.5 to 4.0. Multiplying
        // as double could give slightly different times.
        const float start = float(segment.startFrame) * segment.frameDuration;
        const float end = float(segment.endFrame) * segment.frameDuration;
        spans.append({ QStringLiteral("Speaker %1").arg(segment.speakerIndex), double(start), double(end), false });
    }
    // Spans (1.5, 4.0), (0.0, 2.0), (1.5, 3.0) come out as (0.0, 2.0), (1.5, 3.0), (1.5, 4.0).
    // Spans with equal times keep the order of their segments.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& lhs, const Span& rhs) {
        return lhs.startTime != rhs.startTime ? lhs.startTime < rhs.startTime : lhs.endTime < rhs.endTime;
    });
    return spans;
}

// Remembers the first ID and gives up at the first different one, so many spans of one speaker
// still count as single. An empty list never sets `single` and therefore gives none.
std::optional<QString> ModelManager::singleDetectedSpeakerID(const QList<Span>& spans)
{
    std::optional<QString> single;
    for (const Span& span : spans) {
        if (single && *single != span.speakerID) {
            return std::nullopt;
        }
        single = span.speakerID;
    }
    return single;
}

QList<Span> ModelManager::rescuedSingleSpeakerSpans(const QList<Span>& spans, QList<MergedSpan> speechSegments)
{
    // None here means no spans or several speakers. Speech segments carry no speaker, so they can
    // be assigned only when there is one candidate.
    const auto speaker = singleDetectedSpeakerID(spans);
    if (!speaker) {
        return spans;
    }
    // The segments came in by value, so sorting them leaves the caller's list alone.
    std::stable_sort(speechSegments.begin(), speechSegments.end(), [](const MergedSpan& lhs, const MergedSpan& rhs) {
        return lhs.startTime != rhs.startTime ? lhs.startTime < rhs.startTime : lhs.endTime < rhs.endTime;
    });
    QList<Span> rescued;
    for (const MergedSpan& segment : speechSegments) {
        // Also drops a segment whose end lies before its start. For Speaker 0, segments (4, 6),
        // (1, 3) and (7, 7) become the spans (1, 3) and (4, 6).
        if (segment.endTime > segment.startTime) {
            rescued.append({ *speaker, segment.startTime, segment.endTime, false });
        }
    }
    // Falling back to the given spans keeps the speaker's turns when the detector found nothing;
    // an empty list would lose them.
    return rescued.isEmpty() ? spans : rescued;
}

// --- Speaker models ------------------------------------------------------------------------------

QString ModelManager::speakerModelPath(const SpeechModelFile& file) const
{
    return environment_.speakerModelsDirectory + QLatin1Char('/') + file.fileName;
}

// A cheap test for the main thread that reads sizes and a recorded digest but doesn't hash the
// model. The content is checked later by passesFileCheck() on the load queue.
bool ModelManager::speakerModelOnDisk(const SpeechModelFile& file) const
{
    // complete: its pinned size, or the digest recorded after a checked download
    const QString path = speakerModelPath(file);
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    // A negative byteCount means that no size is pinned. With a pinned size, that alone decides,
    // and a partly written file fails on it.
    if (file.byteCount >= 0) {
        return QFileInfo(path).size() == file.byteCount;
    }
    // Without a pinned size, a pinned digest makes the file's presence enough here; otherwise a
    // digest must have been recorded beside it.
    return !file.sha256.isEmpty() || !ModelFileVerifier::recordedDigest(path).isEmpty();
}

// Fetches one missing file at a time: it takes the first one, downloads it and calls itself with
// the same list until none is missing. With two files missing that is two downloads and a third
// pass that reports success. The first failed download ends the chain with its error text.
void ModelManager::ensureSpeakerModels(
    const QList<SpeechModelFile>& files, std::function<void(std::optional<QString>)> done)
{
    const auto missing = std::find_if(
        files.begin(), files.end(), [this](const SpeechModelFile& file) { return !speakerModelOnDisk(file); });
    if (missing == files.end()) {
        // With nothing to fetch, `done` runs before this method returns. Callers must therefore
        // have set up whatever `done` changes before they call.
        return done(std::nullopt);
    }
    QDir().mkpath(environment_.speakerModelsDirectory);
    QPointer<ModelManager> guard(this);
    const LocalModelDownloads::FileRequest request { missing->url, speakerModelPath(*missing), missing->byteCount,
        missing->sha256 };
    downloads_->downloadFile(request, {},
        [guard, files, done = std::move(done)](std::expected<void, LocalModelDownloadError> result) mutable {
            // The manager went away during the download, so `done` is dropped uncalled. Callbacks
            // that hold a promise release it this way, and Qt cancels and finishes the future of a
            // promise destroyed unfinished, so waiters don't hang.
            if (!guard) {
                return;
            }
            if (!result) {
                return done(result.error().localizedDescription());
            }
            guard->ensureSpeakerModels(files, std::move(done));
        });
}

void ModelManager::startSpeakerModelsDownload()
{
    // Each dictation begun without the models asks for this download; the flag folds repeated
    // requests into the one already running.
    if (speakerModelsDownloading_) {
        return;
    }
    // Set before the call below, whose callback can run at once when the files are already
    // present. Set afterwards, the flag would stay true and block later downloads.
    speakerModelsDownloading_ = true;
    QPointer<ModelManager> guard(this);
    ensureSpeakerModels({ SpeakerModelCatalog::segmentationFile(environment_.hub),
                            SpeakerModelCatalog::embeddingFile(environment_.hub) },
        [guard](std::optional<QString> error) {
            if (!guard) {
                return;
            }
            // Cleared on failure as well, so that the next dictation can try again.
            guard->speakerModelsDownloading_ = false;
            if (error) {
                guard->log(QStringLiteral("Speaker models failed to download: ") + *error);
            }
        });
}

// Answers from the kept engine, else joins the load already running, else starts one: find or
// download the files, check and create on the load queue, then store the engine on the main
// thread. Callers that arrive during a load share its outcome, whatever their own `allowDownload`
// says.
QFuture<ModelManager::SpeakerEngineResult> ModelManager::loadSortformerModels(bool allowDownload)
{
    MainThread::assertCurrent();
    if (sortformerModels_) {
        return QtFuture::makeReadyFuture(SpeakerEngineResult(sortformerModels_));
    }
    if (pendingSortformerLoad_) {
        return *pendingSortformerLoad_;
    }
    auto promise = FutureCallback::startedPromise<SpeakerEngineResult>();
    // Must be set before the load starts, because a failure can reach `finish` within this very
    // call. `finish` would then have nothing to reset, and later callers would be handed the
    // failed future instead of a new attempt.
    pendingSortformerLoad_ = promise->future();
    const SpeechModelFile segmentation = SpeakerModelCatalog::segmentationFile(environment_.hub);
    const SpeechModelFile embedding = SpeakerModelCatalog::embeddingFile(environment_.hub);
    // Remembered so that `finish` can tell whether this load still belongs to the manager's
    // current state.
    const int generation = speakerModelGeneration_;
    QPointer<ModelManager> guard(this);

    auto finish = [guard, promise, generation](SpeakerEngineResult result) {
        // If the generation has moved on, the members are left alone: the engine is not kept, and
        // a newer pending load is not wiped. Those who waited for this load still get its result.
        // A failure isn't stored, so the next call tries again.
        if (guard && guard->speakerModelGeneration_ == generation) {
            guard->pendingSortformerLoad_.reset();
            if (result) {
                guard->sortformerModels_ = *result;
            }
        }
        answer(promise, std::move(result));
    };
    auto create = [guard, finish, segmentation, embedding](std::optional<QString> error) {
        if (!guard) {
            return;
        }
        if (error) {
            return finish(std::unexpected(*error));
        }
        // Paths and factory are copied here on the main thread, so the queued task reads no member
        // of the manager; passesFileCheck() is static.
        const QString segmentationPath = guard->speakerModelPath(segmentation);
        const QString embeddingPath = guard->speakerModelPath(embedding);
        auto make = guard->environment_.makeSpeakerDiarizationEngine;
        // Checking may read both files whole and creating an engine blocks, so neither may run on
        // the main thread. The first failed check names its file and skips the rest.
        guard->loadQueue_->async([guard, finish, segmentation, embedding, segmentationPath, embeddingPath, make] {
            SpeakerEngineResult result;
            if (!passesFileCheck(segmentationPath, segmentation.byteCount, segmentation.sha256)) {
                result = std::unexpected(
                    QStringLiteral("The speaker model file failed its size or SHA-256 check: ") + segmentationPath);
            } else if (!passesFileCheck(embeddingPath, embedding.byteCount, embedding.sha256)) {
                result = std::unexpected(
                    QStringLiteral("The speaker model file failed its size or SHA-256 check: ") + embeddingPath);
            } else {
                result = make ? make(segmentationPath, embeddingPath)
                              : std::unexpected(QStringLiteral("No speaker diarization engine."));
            }
            // `finish` writes the manager's members, which belong to the main thread.
            MainThread::post(guard, [finish, result = std::move(result)](ModelManager&) { finish(result); });
        });
    };
    // The refusal goes through `create` with an error, so it resets the pending load like other
    // failures. In the other branch, files that are all on disk make ensureSpeakerModels() call
    // `create` at once, without a download.
    if (!allowDownload && !(speakerModelOnDisk(segmentation) && speakerModelOnDisk(embedding))) {
        create(QStringLiteral("The speaker models are not downloaded yet."));
    } else {
        ensureSpeakerModels({ segmentation, embedding }, create);
    }
    // Taken from the promise, not from pendingSortformerLoad_, which may already have been reset
    // by an immediate failure.
    return promise->future();
}

QFuture<std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString>> ModelManager::loadOfflineDiarizer()
{
    using Result = std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString>;
    // Same steps as loadSortformerModels(), but for the embedding file alone and without a shared
    // pending load or a generation: calls that overlap each run their own load, and the kept
    // extractor is settled at the end.
    MainThread::assertCurrent();
    if (offlineDiarizer_) {
        return QtFuture::makeReadyFuture(Result(offlineDiarizer_));
    }
    auto promise = FutureCallback::startedPromise<Result>();
    const SpeechModelFile embedding = SpeakerModelCatalog::embeddingFile(environment_.hub);
    QPointer<ModelManager> guard(this);
    ensureSpeakerModels({ embedding }, [guard, promise, embedding](std::optional<QString> error) {
        if (!guard) {
            return;
        }
        if (error) {
            return answer(promise, Result(std::unexpected(*error)));
        }
        const QString path = guard->speakerModelPath(embedding);
        auto make = guard->environment_.makeSpeakerEmbeddingExtractor;
        guard->loadQueue_->async([guard, promise, embedding, path, make] {
            Result result;
            if (!passesFileCheck(path, embedding.byteCount, embedding.sha256)) {
                result = std::unexpected(
                    QStringLiteral("The speaker model file failed its size or SHA-256 check: ") + path);
            } else {
                result = make ? make(path) : std::unexpected(QStringLiteral("No speaker-embedding engine."));
            }
            MainThread::post(guard, [promise, result = std::move(result)](ModelManager& manager) {
                // The first extractor to arrive is kept. A later one from an overlapping load is
                // discarded and its caller gets the kept one, so all successful callers share a
                // single extractor.
                if (result && !manager.offlineDiarizer_) {
                    manager.offlineDiarizer_ = *result;
                }
                answer(promise, Result(result ? Result(manager.offlineDiarizer_) : result));
            });
        });
    });
    return promise->future();
}

// --- Speaker tagging -----------------------------------------------------------------------------

QFuture<std::optional<SpeakerTaggedTranscriptionResult>> ModelManager::transcribeWithSpeakerTagging(
    std::vector<float> audioBuffer)
{
    using Result = std::optional<SpeakerTaggedTranscriptionResult>;
    // Waits for the diarizer without blocking the main thread, then does the long work in one task
    // on the speaker pool. Apart from the early return below, the promise answers with none when
    // the diarizer or the session's final result is lacking.
    MainThread::assertCurrent();
    const auto descriptor = SpeechModelCatalog::model(modelName());
    if (!descriptor || descriptor->backend != SpeechBackendKind::speechToolkit || audioBuffer.empty()) {
        return QtFuture::makeReadyFuture(Result());
    }
    auto promise = FutureCallback::startedPromise<Result>();
    QPointer<ModelManager> guard(this);
    // Shared and const, so the callback and the worker task use the one recording without copying
    // it.
    auto samples = std::make_shared<const std::vector<float>>(std::move(audioBuffer));
    FutureCallback::whenFinished(
        loadSortformerModels(true), this, [guard, promise, samples](const QFuture<SpeakerEngineResult>& load) {
            const auto loaded = FutureCallback::resultOf(load);
            // `guard` is tested first because the lines after this block read the manager's
            // members. The log line is written only while the manager exists; the promise is
            // answered either way.
            if (!guard || !loaded || !*loaded) {
                if (guard) {
                    guard->log(QStringLiteral("Speaker tagging diarizer failed to load: ")
                        + (loaded ? loaded->error() : QStringLiteral("The speaker models did not load.")));
                }
                return answer(promise, Result());
            }
            // What the worker needs is copied or shared here on the main thread. The task then
            // holds no reference to the manager itself, and `voiceActivity` stays valid through
            // its shared pointer.
            const DebugLogger logger = guard->debugLogger;
            auto makeDetector = guard->environment_.makeVoiceActivityDetector;
            const QString detectorModel = guard->environment_.voiceActivityModelPath;
            auto voiceActivity = guard->voiceActivity_;
            auto session = makeSession(guard);
            guard->speakerPool_->start(
                [promise, samples, engine = **loaded, session, logger, makeDetector, detectorModel, voiceActivity] {
                    // the whole recording goes to the session, and to the diarizer in one-second chunks
                    SpeakerDiarizer diarizer(engine);
                    session->appendAudioChunk(*samples);
                    for (const std::vector<float>& chunk : audioChunks(*samples, diarizerChunkSize)) {
                        // A failed chunk is logged and the loop goes on, so one bad second doesn't
                        // cost the whole recording its speakers.
                        if (const auto processed = diarizer.processAudioChunk(chunk); !processed) {
                            writeLine(logger,
                                QStringLiteral("Speaker tagging diarization chunk failed: ") + processed.error());
                        }
                    }
                    // A timeline that fails to finalize counts as no segments. The spans are then
                    // empty, the single-speaker step is skipped and the session is finalized
                    // without spans.
                    QList<Span> spans
                        = diarizationSpans(diarizer.finalizeTimeline().value_or(QList<SpeakerDiarizationSegment>()));

                    // one speaker only: its speech as the voice-activity detector finds it
                    if (singleDetectedSpeakerID(spans)) {
                        std::expected<QList<MergedSpan>, QString> speech = QList<MergedSpan>();
                        {
                            // Held through both creation and detection, since speaker workers
                            // share the one detector and must neither create it twice nor run it
                            // at the same time.
                            std::lock_guard lock(voiceActivity->mutex);
                            if (!voiceActivity->detector && makeDetector) {
                                auto made = makeDetector(detectorModel);
                                if (made) {
                                    voiceActivity->detector = *made;
                                } else {
                                    // The detector stays unset after a failure, so the next
                                    // recording with one speaker tries to create it again.
                                    speech = std::unexpected(made.error());
                                }
                            }
                            if (speech && voiceActivity->detector) {
                                speech = voiceActivity->detector->speechSegments(*samples);
                            }
                        }
                        // A detector failure costs only the refinement: the diarizer's own spans
                        // stay in use. With no factory set, `speech` is still the empty list,
                        // which leaves the spans unchanged as well.
                        if (!speech) {
                            writeLine(logger, QStringLiteral("Single-speaker VAD rescue failed: ") + speech.error());
                        } else {
                            const QList<Span> rescued = rescuedSingleSpeakerSpans(spans, *speech);
                            if (rescued != spans) {
                                writeLine(logger,
                                    QStringLiteral(
                                        "Speaker tagging rescued single-speaker spans with VAD speech segments."));
                            }
                            spans = rescued;
                        }
                    }

                    // Both calls get the same spans, after any replacement above, so the filtered
                    // text and the turns rest on the same timeline. The worker blocks here until
                    // each answer is in.
                    const auto finalized = FutureCallback::resultOf(session->finalize(spans));
                    const auto tagged = FutureCallback::resultOf(session->speakerTaggedTranscript(spans));
                    diarizer.cleanup();
                    // Without the finalized result there is no text to return. A missing `tagged`
                    // is milder: value_or() turns it into none and the filtered text and summary
                    // are still delivered.
                    if (!finalized) {
                        return answer(promise, Result());
                    }
                    answer(promise,
                        Result(SpeakerTaggedTranscriptionResult {
                            finalized->filteredTranscript, finalized->summary, tagged.value_or(std::nullopt) }));
                });
        });
    return promise->future();
}

QFuture<ModelManager::EmbeddingResult> ModelManager::extractSpeakerEmbedding(std::vector<float> samples)
{
    // Loads or reuses the extractor, then computes the embedding on the speaker pool, so the main
    // thread neither waits nor calculates.
    MainThread::assertCurrent();
    auto promise = FutureCallback::startedPromise<EmbeddingResult>();
    QPointer<ModelManager> guard(this);
    auto buffer = std::make_shared<const std::vector<float>>(std::move(samples));
    FutureCallback::whenFinished(loadOfflineDiarizer(), this, [guard, promise, buffer](const auto& load) {
        const auto loaded = FutureCallback::resultOf(load);
        // Unlike speaker tagging, which logs a failed load and answers none, this hands the error
        // text to the caller.
        if (!guard || !loaded || !*loaded) {
            return answer(promise,
                EmbeddingResult(
                    std::unexpected(loaded ? loaded->error() : QStringLiteral("The speaker model did not load."))));
        }
        guard->speakerPool_->start(
            [promise, buffer, extractor = **loaded] { answer(promise, extractor->embedding(*buffer)); });
    });
    return promise->future();
}

// --- Speaker filtering ---------------------------------------------------------------------------

std::shared_ptr<RecordingSessionCoordinator> ModelManager::makeRecordingSessionCoordinator()
{
    // Returns at once with a coordinator whose engine may still be loading. A null result means
    // that the dictation has no speaker filter.
    MainThread::assertCurrent();
    const auto descriptor = SpeechModelCatalog::model(modelName());
    if (!descriptor || descriptor->backend != SpeechBackendKind::speechToolkit) {
        return nullptr;
    }
    QFuture<SpeakerEngineResult> engine;
    if (sortformerModels_) {
        engine = QtFuture::makeReadyFuture(SpeakerEngineResult(sortformerModels_));
    } else {
        // a dictation never waits for a download: without the models it runs unfiltered
        if (!speakerModelOnDisk(SpeakerModelCatalog::segmentationFile(environment_.hub))
            || !speakerModelOnDisk(SpeakerModelCatalog::embeddingFile(environment_.hub))) {
            log(QStringLiteral("Speaker filtering diarizer failed to load: The speaker models are not downloaded yet; "
                               "downloading them now."));
            startSpeakerModelsDownload();
            return nullptr;
        }
        // the models load while the user speaks; the diarizer needs them only at the end
        engine = loadSortformerModels(false);
        QPointer<ModelManager> guard(this);
        // This callback only logs a failed load. The coordinator already holds the same future,
        // and PendingDiarizationEngine turns the failure into an error when diarizing.
        FutureCallback::whenFinished(engine, this, [guard](const QFuture<SpeakerEngineResult>& load) {
            const auto loaded = FutureCallback::resultOf(load);
            if (guard && (!loaded || !*loaded)) {
                guard->log(QStringLiteral("Speaker filtering diarizer failed to load: ")
                    + (loaded ? loaded->error() : QStringLiteral("The speaker models did not load.")));
            }
        });
    }
    // The wrapper is used for a finished load too, so the rest of the method needs no second path;
    // a ready future just doesn't make it wait.
    auto diarizer = std::make_shared<SpeakerDiarizer>(std::make_shared<PendingDiarizationEngine>(engine));
    const DebugLogger logger = debugLogger;
    // The three callbacks share one diarizer: the first feeds it chunks, the second ends its
    // timeline and converts it to sorted spans, the third cleans up. Their shared pointers keep it
    // alive as long as any of them exists.
    return std::make_shared<RecordingSessionCoordinator>(
        makeSession(this),
        [diarizer, logger](const std::vector<float>& chunk) {
            if (const auto processed = diarizer->processAudioChunk(chunk); !processed) {
                writeLine(logger, QStringLiteral("Speaker filtering diarization chunk failed: ") + processed.error());
            }
        },
        [diarizer] {
            // As in speaker tagging, a failed timeline gives an empty list of spans rather than an
            // error.
            return diarizationSpans(diarizer->finalizeTimeline().value_or(QList<SpeakerDiarizationSegment>()));
        },
        [diarizer] { diarizer->cleanup(); });
}
