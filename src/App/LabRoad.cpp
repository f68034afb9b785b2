// The transcription lab's reruns: the shared speech pipeline held around a fresh runner bound to
// the road's services, the preferred speech model put back afterwards, the archived audio read
// back, and the speakers of a tagged rerun matched against the recognized voices.
#include "App/LabRoad.h"

#include "App/AppSettings.h"
#include "Audio/AudioRecorder.h"
#include "Cleanup/CorrectionStore.h"
#include "Cleanup/TextCleaner.h"
#include "Lab/TranscriptionLabAudioReadError.h"
#include "Lab/TranscriptionLabRunner.h"
#include "Lab/TranscriptionLabRunnerError.h"
#include "Lab/TranscriptionLabStore.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/SpeakerIdentityResolver.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/AsyncLoop.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechTranscriber.h"

#include <QFile>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace {

// Samples per second used to turn span times into sample positions: a span from 0.5 s to 1.25 s
// covers samples 8000 to 20000. The recordings passed in must have this rate, or the cuts land on
// the wrong speech.
constexpr double labSpeakerSampleRate = 16000.0;
// Seconds of merged speech from which an embedding is taken. Exactly 1.0 is enough; a speaker with
// 0.9 still gets an input, only without an embedding.
constexpr double labMinimumEmbeddingSeconds = 1.0;

// Gives back a future that has already finished with the error, so a refusal reaches the caller
// the same way as a failed rerun. The error is stored under its own type, and that is the type to
// catch.
template <class T> QFuture<T> labFailedFuture(TranscriptionLabRunnerError error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return promise.future();
}

// The lab's hold on the pipeline ends: the result or the exception goes on unchanged.
template <class T>
void finishLabRerun(
    PipelineOwnership& pipeline, QPromise<T>& promise, const std::optional<T>& result, std::exception_ptr error)
{
    // The release comes before the promise is settled: code waiting on the future may start the
    // next rerun at once, and it would be refused as busy if the lab still held the pipeline.
    pipeline.release(PipelineOwner::transcriptionLab);
    if (error) {
        promise.setException(error);
    } else if (result) {
        promise.addResult(*result);
    }
    // With neither an error nor a result the future still finishes, just empty, so nobody waits on
    // it for good.
    promise.finish();
}

// The sample ranges [first, end) of the spans in a recording of `count` samples: start rounded
// down, end up, both clamped; empty ranges left out.
std::vector<std::pair<std::size_t, std::size_t>> labSpeakerSampleRanges(
    std::size_t count, const QList<DiarizationSummary::MergedSpan>& spans, double sampleRate)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& span : spans) {
        // Written as a negated "less than" so that a time that is not a number is skipped too,
        // along with reversed and zero-length spans.
        if (count == 0 || !(span.startTime < span.endTime)) {
            continue;
        }
        // At 16000 samples per second a span from 1.00003 s to 2.00003 s gives 16000.48 and
        // 32000.48, so the range is [16000, 32001) and the partly covered samples at both edges
        // are kept.
        const double first = std::max(0.0, std::floor(span.startTime * sampleRate));
        const double end = std::min(double(count), std::ceil(span.endTime * sampleRate));
        // Compared while still floating point: a span ending before 0 has a negative end, which
        // must not be converted to an unsigned index. A span starting at 2 s in a 1.5 s recording
        // gives 32000 against 24000 and is dropped here.
        if (first < end) {
            ranges.emplace_back(std::size_t(first), std::size_t(end));
        }
    }
    return ranges;
}

// Collects what one speaker said, in the order of the transcript's segments: "hello" and "there"
// become "hello there". A speaker without segments gets an empty text, as does a recording without
// a tagged transcript. Only the outer ends are trimmed; spacing inside a segment stays.
QString labEvidenceOf(const QString& speakerID, const std::optional<SpeakerTaggedTranscript>& tagged)
{
    if (!tagged) {
        return {};
    }
    QStringList words;
    for (const auto& segment : tagged->segments) {
        if (segment.speakerID == speakerID) {
            words << segment.text;
        }
    }
    return words.join(QLatin1Char(' ')).trimmed();
}

} // namespace

LabRoad::LabRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

LabRoad::~LabRoad() = default;

// ---- Reruns -------------------------------------------------------------------------------------

QFuture<TranscriptionLabTranscriptionResult> LabRoad::rerunTranscriptionLabTranscription(
    const TranscriptionLabEntry& entry, const QString& speechModelID, bool speakerTaggingEnabled)
{
    using Result = TranscriptionLabTranscriptionResult;
    MainThread::assertCurrent();
    // the test and the take are one step: nothing runs in between
    if (!services_.pipeline->acquire(PipelineOwner::transcriptionLab)) {
        return labFailedFuture<Result>(TranscriptionLabRunnerError::pipelineBusy);
    }
    // Read before the rerun starts and carried by value to the restore, so a setting changed while
    // the rerun runs does not alter which model is put back.
    const QString preferredModel = services_.settings->speechModel();
    const TranscriptionLabRunner runner = makeTranscriptionLabRunner();
    // Shared because the nested callbacks below each need the promise after this method has
    // returned.
    auto promise = FutureCallback::startedPromise<Result>();
    QFuture<Result> answer = promise->future();
    // this object holds the pipeline until the restore below: the runner's own gate always opens
    auto rerun = runner.rerunTranscription(
        entry, speechModelID, speakerTaggingEnabled, [] { return true; }, [] {});
    FutureCallback::whenFinished(rerun, this, [this, promise, preferredModel](QFuture<Result> finished) {
        std::exception_ptr error;
        // The outcome is set aside as a result or an error and carried through the restore, so
        // that a failed rerun also puts the preferred model back.
        const std::optional<Result> result = FutureCallback::outcomeOf(finished, error);
        // The pipeline stays held until the restore has finished, so no other owner starts while
        // the lab's model is being replaced. The restore's own outcome is not looked at: a good
        // transcription is still delivered when putting the model back fails.
        FutureCallback::whenFinished(services_.restorePreferredSpeechModelIfNeeded(preferredModel), this,
            [this, promise, result, error](
                const QFuture<void>&) { finishLabRerun(*services_.pipeline, *promise, result, error); });
    });
    return answer;
}

// Follows the same steps as the transcription rerun but without a restore: the pipeline is
// released as soon as the runner has ended.
QFuture<TranscriptionLabCleanupResult> LabRoad::rerunTranscriptionLabCleanup(const TranscriptionLabEntry& entry,
    const QString& rawTranscription, LocalCleanupModelKind cleanupModelKind, const QString& prompt,
    bool includeWindowContext)
{
    using Result = TranscriptionLabCleanupResult;
    MainThread::assertCurrent();
    if (!services_.pipeline->acquire(PipelineOwner::transcriptionLab)) {
        return labFailedFuture<Result>(TranscriptionLabRunnerError::pipelineBusy);
    }
    const TranscriptionLabRunner runner = makeTranscriptionLabRunner();
    auto promise = FutureCallback::startedPromise<Result>();
    QFuture<Result> answer = promise->future();
    // The pipeline was taken above, so the runner gets a gate that always says yes and a release
    // that does nothing. The real release happens once, in finishLabRerun.
    auto rerun = runner.rerunCleanup(
        entry, rawTranscription, cleanupModelKind, prompt, includeWindowContext, [] { return true; }, [] {});
    FutureCallback::whenFinished(rerun, this, [this, promise](QFuture<Result> finished) {
        std::exception_ptr error;
        const std::optional<Result> result = FutureCallback::outcomeOf(finished, error);
        finishLabRerun(*services_.pipeline, *promise, result, error);
    });
    return answer;
}

// Wires the runner to the services through callbacks that may be called long after this method
// returned. Those that go through the road test its pointer at each call and give an empty answer
// once it is gone. The audio callback needs no road: it shares ownership of the store and calls a
// static method.
TranscriptionLabRunner LabRoad::makeTranscriptionLabRunner()
{
    // A QPointer turns null when its object is destroyed, which a captured "this" would not show.
    const QPointer<LabRoad> weakForModel(this);
    const QPointer<LabRoad> weakForTagging(this);
    const QPointer<LabRoad> weakForProfiles(this);
    // The transcriber and the cleaner belong to the application object: a rerun outliving the road
    // finds them gone and answers as an engine without text would.
    const QPointer<LabRoad> weakForTranscriber(this);
    // The cleaner is watched directly and not through the road, so cleaning goes on working
    // without the road for as long as the cleaner exists.
    const QPointer<TextCleaner> cleaner(services_.textCleaner);
    return TranscriptionLabRunner(
        [store = services_.transcriptionLabStore](
            const TranscriptionLabEntry& entry) { return loadTranscriptionLabAudio(*store, entry); },
        [weakForModel](const QString& speechModelID) {
            // The load counts as done although nothing was loaded; the transcription callback then
            // answers without text.
            if (!weakForModel) {
                return QtFuture::makeReadyFuture();
            }
            return weakForModel->services_.loadSpeechModel(speechModelID);
        },
        [weakForTranscriber](const std::vector<float>& samples) {
            if (!weakForTranscriber) {
                return QtFuture::makeReadyFuture(std::optional<QString>());
            }
            return weakForTranscriber->services_.transcriber->transcribe(samples, std::nullopt);
        },
        [weakForTagging](const std::vector<float>& samples) {
            if (!weakForTagging) {
                return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscriptionResult>());
            }
            return weakForTagging->services_.modelManager->transcribeWithSpeakerTagging(samples);
        },
        [weakForProfiles](const QUuid& entryID, const std::vector<float>& samples, const DiarizationSummary& summary,
            const std::optional<SpeakerTaggedTranscript>& tagged) {
            if (!weakForProfiles) {
                // The promise is filled by hand because QtFuture::makeReadyFuture has an overload
                // for QList that makes each element a result of its own. Here the future must hold
                // one result, the empty list.
                QPromise<QList<TranscriptionLabSpeakerProfile>> none;
                none.start();
                none.addResult(QList<TranscriptionLabSpeakerProfile>());
                none.finish();
                return none.future();
            }
            return weakForProfiles->resolveTranscriptionLabSpeakerProfiles(entryID, samples, summary, tagged);
        },
        [cleaner](const QString& text, const QString& prompt, LocalCleanupModelKind kind) {
            // Without a cleaner the input text comes back unchanged instead of an error.
            if (!cleaner) {
                return QtFuture::makeReadyFuture(TextCleanerResult { text, {}, std::nullopt, true });
            }
            return cleaner->cleanWithPerformance(text, prompt, kind);
        },
        services_.correctionStore, *services_.cleanupPromptBuilder);
}

// Problems are thrown in the order of the steps: the name, opening, reading, decoding. Being
// static, it depends on nothing but the store and the entry.
std::vector<float> LabRoad::loadTranscriptionLabAudio(
    const TranscriptionLabStore& store, const TranscriptionLabEntry& entry)
{
    const std::optional<QString> path = store.audioURL(entry.audioFileName);
    if (!path) {
        throw TranscriptionLabRunnerError::missingAudio; // not a file of the audio folder: never read
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw TranscriptionLabAudioReadError { *path, file.errorString() };
    }
    const QByteArray data = file.readAll();
    // readAll returns the bytes it got before an error, so the error state has to be tested as
    // well; otherwise a partly read file would be decoded as a whole recording.
    if (file.error() != QFileDevice::NoError) {
        throw TranscriptionLabAudioReadError { *path, file.errorString() };
    }
    // The content decides the format, not the file name. Read as a little-endian float, the bytes
    // "RIFF" are about 12690, far outside the usual sample range of -1 to 1, so ordinary raw audio
    // does not begin with them.
    const auto samples = data.startsWith("RIFF") ? AudioRecorder::deserializeArchivedAudioBuffer(data)
                                                 : AudioRecorder::deserializeAudioBuffer(data);
    if (!samples) {
        throw samples.error();
    }
    return *samples;
}

// ---- Speaker identities -------------------------------------------------------------------------

QFuture<QList<TranscriptionLabSpeakerProfile>> LabRoad::resolveTranscriptionLabSpeakerProfiles(const QUuid& entryID,
    const std::vector<float>& audioBuffer, const DiarizationSummary& diarizationSummary,
    const std::optional<SpeakerTaggedTranscript>& speakerTaggedTranscript)
{
    using Profiles = QList<TranscriptionLabSpeakerProfile>;
    // The hook is tried before the stores are touched, so with it set nothing is read or written
    // here.
    if (speakerProfileResolver) {
        return speakerProfileResolver(
            entryID, audioBuffer, diarizationSummary, speakerTaggedTranscript.value_or(SpeakerTaggedTranscript()));
    }
    auto [answer, reply] = FutureCallback::reply<Profiles>();
    const auto voices = services_.recognizedVoiceStore->loadProfiles();
    const auto existing = voices ? services_.transcriptionLabSpeakerProfileStore->loadProfiles(entryID)
                                 : std::expected<Profiles, QString>();
    if (!voices || !existing) {
        reply(Profiles());
        return answer;
    }
    // Both lists are captured as they were before the embeddings were taken, which may take a
    // while. The voices also serve later as the base for telling what changed in the meantime.
    FutureCallback::whenFinished(makeSpeakerIdentityInputs(audioBuffer, diarizationSummary, speakerTaggedTranscript),
        this,
        [this, entryID, loadedVoices = *voices, existingProfiles = *existing, reply](
            QFuture<QList<SpeakerIdentityInput>> made) {
            // If making the inputs failed, the matching still runs, with no speakers.
            const auto inputs = FutureCallback::resultOf(made).value_or(QList<SpeakerIdentityInput>());
            const SpeakerIdentityResolution resolution = services_.speakerIdentityResolver->resolve(
                entryID, inputs, existingProfiles, loadedVoices, services_.clock());
            // The profiles are answered only after the stores have taken them, so the caller never
            // shows profiles whose storing failed.
            if (!storeResolvedSpeakerIdentities(loadedVoices, resolution.recognizedVoices, resolution.localProfiles)) {
                return reply(Profiles());
            }
            reply(resolution.localProfiles);
        });
    return answer;
}

// Compares up to three states of a voice: as read before the matching, as the matching left it,
// and as stored now. Voices go first, then profiles, and the first failure stops everything, so a
// failed voice leaves the profiles unwritten.
bool LabRoad::storeResolvedSpeakerIdentities(const QList<RecognizedVoiceProfile>& loadedVoices,
    const QList<RecognizedVoiceProfile>& resolvedVoices, const QList<TranscriptionLabSpeakerProfile>& resolvedProfiles)
{
    for (const RecognizedVoiceProfile& voice : resolvedVoices) {
        const auto loaded = std::find_if(loadedVoices.begin(), loadedVoices.end(),
            [&voice](const RecognizedVoiceProfile& candidate) { return candidate.id == voice.id; });
        if (loaded != loadedVoices.end() && *loaded == voice) {
            continue; // the matching left it as it was read
        }
        RecognizedVoiceProfile stored = voice;
        // A voice that was not in the list read earlier is new from the matching; there is no
        // earlier state to compare with, so it is stored as it is.
        if (loaded != loadedVoices.end()) {
            // A rename or "is me" made on the voices page while the embeddings were taken wins.
            const auto current = services_.recognizedVoiceStore->loadProfiles();
            if (!current) {
                return false;
            }
            const auto now = std::find_if(current->begin(), current->end(),
                [&voice](const RecognizedVoiceProfile& candidate) { return candidate.id == voice.id; });
            // The name and the flag are compared one by one with what was read. If the name was
            // "Voice 1" and is now "Host", "Host" is stored, while a flag nobody edited keeps the
            // matching's value. Copying the whole current voice would lose what the matching
            // changed.
            if (now != current->end()) {
                if (now->displayName != loaded->displayName) {
                    stored.displayName = now->displayName;
                }
                if (now->isMe != loaded->isMe) {
                    stored.isMe = now->isMe;
                }
            }
        }
        if (!services_.recognizedVoiceStore->upsert(stored)) {
            return false;
        }
    }
    for (const TranscriptionLabSpeakerProfile& profile : resolvedProfiles) {
        if (!services_.transcriptionLabSpeakerProfileStore->upsert(profile)) {
            return false;
        }
    }
    return true;
}

// Works in two passes. The first runs at once and builds an input for each speaker without an
// embedding; the second goes through the speakers asynchronously and fills the embeddings in
// place. The future is answered after the last speaker.
QFuture<QList<SpeakerIdentityInput>> LabRoad::makeSpeakerIdentityInputs(const std::vector<float>& audioBuffer,
    const DiarizationSummary& diarizationSummary, const std::optional<SpeakerTaggedTranscript>& speakerTaggedTranscript)
{
    using Inputs = QList<SpeakerIdentityInput>;
    // Working data that runs parallel to the inputs: the entry at an index belongs to the input at
    // the same index, so both lists must be appended together and never reordered.
    struct Speaker {
        QList<DiarizationSummary::MergedSpan> spans;
        bool wantsEmbedding = false;
    };
    // speakers by first appearance, every span counted, kept or not
    QStringList order;
    for (const auto& span : diarizationSummary.spans) {
        if (!order.contains(span.speakerID)) {
            order << span.speakerID;
        }
    }
    // Shared so that the lists outlive this method; the loop's callbacks still use them after it
    // has returned.
    auto inputs = std::make_shared<Inputs>();
    auto speakers = std::make_shared<QList<Speaker>>();
    for (const QString& speakerID : std::as_const(order)) {
        QList<DiarizationSummary::Span> own;
        for (const auto& span : diarizationSummary.spans) {
            if (span.speakerID == speakerID) {
                own << span;
            }
        }
        Speaker speaker { mergedSpeakerSpans(own), false };
        // Summed over merged spans, so overlapping speech counts once: 0–2 s, 1–3 s and 5–6 s
        // become 0–3 s and 5–6 s, which is 4 s and not 5 s.
        double duration = 0;
        for (const auto& merged : speaker.spans) {
            duration += merged.duration();
        }
        // the audio itself is cut only when its embedding is taken
        speaker.wantsEmbedding = duration >= labMinimumEmbeddingSeconds
            && !labSpeakerSampleRanges(audioBuffer.size(), speaker.spans, labSpeakerSampleRate).empty();
        // Added for each speaker, even one whose spans are all empty and whose duration is 0.
        inputs->append(SpeakerIdentityInput {
            speakerID, duration, labEvidenceOf(speakerID, speakerTaggedTranscript), std::nullopt });
        speakers->append(std::move(speaker));
    }

    auto [answer, reply] = FutureCallback::reply<Inputs>();
    // One copy serves all the steps; the caller's buffer may be gone by the time a later speaker's
    // turn comes.
    auto recording = std::make_shared<const std::vector<float>>(audioBuffer);
    QPointer<LabRoad> guard(this);
    AsyncLoop::run(
        int(speakers->size()),
        [guard, inputs, speakers, recording](int index, std::function<void()> next) {
            const Speaker& speaker = speakers->at(index);
            // Every path through a step has to call next, or the loop would not reach the reply.
            // Once the road is gone the remaining speakers are passed over and the inputs are
            // answered with the embeddings taken so far.
            if (!speaker.wantsEmbedding || !guard) {
                return next();
            }
            // the manager loads the embedding model itself (asked again for each speaker) and
            // extracts on its diarization worker
            auto extraction = guard->services_.modelManager->extractSpeakerEmbedding(
                extractSpeakerAudio(*recording, speaker.spans, labSpeakerSampleRate));
            FutureCallback::whenFinished(
                extraction, guard.data(), [inputs, index, next](QFuture<ModelManager::EmbeddingResult> done) {
                    const auto embedding = FutureCallback::resultOf(done);
                    // Two things can be absent: the future's result, and the embedding inside that
                    // result. In both cases the input keeps its empty embedding and the loop moves
                    // on.
                    if (embedding && *embedding) {
                        (*inputs)[index].embedding = **embedding;
                    }
                    next();
                });
        },
        [inputs, reply] { reply(*inputs); });
    return answer;
}

// Speaker names are not compared, so the caller must pass the spans of one speaker only; mixed
// speakers would be joined into each other.
QList<DiarizationSummary::MergedSpan> LabRoad::mergedSpeakerSpans(const QList<DiarizationSummary::Span>& spans)
{
    QList<DiarizationSummary::Span> sorted = spans;
    // With the spans ordered by start, each one can only meet the last merged span, so a single
    // pass is enough.
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const DiarizationSummary::Span& lhs, const DiarizationSummary::Span& rhs) {
            if (lhs.startTime != rhs.startTime) {
                return lhs.startTime < rhs.startTime;
            }
            return lhs.endTime < rhs.endTime;
        });
    QList<DiarizationSummary::MergedSpan> merged;
    for (const auto& span : sorted) {
        if (!(span.startTime < span.endTime)) {
            continue;
        }
        // Touching counts as joined: 0–1 s and 1–2 s become 0–2 s.
        if (!merged.isEmpty() && span.startTime <= merged.last().endTime) {
            // The later end is kept because a span may lie inside the one before: after 0–5 s, a
            // span of 1–2 s must not shorten it to 2 s.
            merged.last().endTime = std::max(merged.last().endTime, span.endTime);
        } else {
            merged.append(DiarizationSummary::MergedSpan { span.startTime, span.endTime });
        }
    }
    return merged;
}

// Uses the same ranges as the test for wantsEmbedding, so a speaker who passed that test gets a
// cut with samples in it. The gaps are left out: 0–1 s and 3–4 s at 16000 give 32000 samples in a
// row.
std::vector<float> LabRoad::extractSpeakerAudio(
    const std::vector<float>& audioBuffer, const QList<DiarizationSummary::MergedSpan>& spans, double sampleRate)
{
    std::vector<float> cut;
    for (const auto& [first, end] : labSpeakerSampleRanges(audioBuffer.size(), spans, sampleRate)) {
        // The ranges are already clamped to the buffer's size, so these iterators stay within it.
        cut.insert(cut.end(), audioBuffer.begin() + qsizetype(first), audioBuffer.begin() + qsizetype(end));
    }
    return cut;
}
