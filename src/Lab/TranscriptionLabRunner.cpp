/*
 * Reruns the speech stage or the cleanup stage for an archived entry as a chain of future
 * continuations. A transcription rerun keeps its state in a shared TranscriptionRun, which each
 * continuation captures: the model loads, then tagging may run, then the whole buffer is
 * transcribed if tagging gave no usable text, and speaker profiles are resolved last on the
 * tagging road. A cleanup rerun is a single step and captures the few values it needs directly. In
 * both, the pipeline is taken before any work and handed back just before the promise finishes.
 * The static helpers at the end are plain functions over transcripts, spans and profiles.
 */
#include "Lab/TranscriptionLabRunner.h"

#include "Cleanup/CorrectionStore.h"
#include "Support/FutureCallback.h"

#include <QPromise>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Called on a future that has already finished, so waitForFinished does not block here; it serves
// to rethrow an exception stored in the future, which is caught and returned as a value.
std::exception_ptr failureOf(QFuture<void>& future)
{
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Continues on the calling (main) thread once the future has finished; the continuation holds
// whatever the rerun needs, so no other context has to outlive it.
template <class T, class F> void after(QFuture<T> future, F&& fn)
{
    FutureCallback::whenFinished(std::move(future), nullptr, std::forward<F>(fn));
}

template <class T> void finishWithError(QPromise<T>& promise, std::exception_ptr error)
{
    promise.setException(std::move(error));
    promise.finish();
}

template <class T> void finishWithResult(QPromise<T>& promise, T result)
{
    promise.addResult(std::move(result));
    promise.finish();
}

// Keeps absent apart from empty: "  " becomes an empty string, not nullopt. isBlank then treats
// both alike.
std::optional<QString> trimmedText(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    return text->trimmed();
}

// Expects text that is already trimmed; a string of spaces passed directly would not count as
// blank.
bool isBlank(const std::optional<QString>& trimmed)
{
    return !trimmed || trimmed->isEmpty();
}

} // namespace

// One transcription rerun on its way: the dependencies, the decoded buffer, the promise, and the
// one release owed to the caller.
struct TranscriptionLabRunner::TranscriptionRun {
    using Result = TranscriptionLabTranscriptionResult;

    std::shared_ptr<const Dependencies> deps;
    QUuid entryID;
    // Lives in the run because the dependencies receive it by reference; the run captured by the
    // pending continuation keeps it valid while their futures are under way.
    std::vector<float> buffer;
    ReleasePipeline releasePipeline;
    QPromise<Result> promise;

    void release()
    {
        // The member is emptied before the call, so a second release, even one made from inside
        // the callback, finds nothing to do.
        if (auto release = std::exchange(releasePipeline, nullptr)) {
            release();
        }
    }

    void fail(std::exception_ptr error)
    {
        // Release comes before the promise finishes, so code that reacts to the finished future by
        // starting another rerun finds the pipeline already given back.
        release();
        finishWithError(promise, std::move(error));
    }

    void fail(TranscriptionLabRunnerError error) { fail(std::make_exception_ptr(error)); }

    void succeed(Result result)
    {
        release();
        finishWithResult(promise, std::move(result));
    }

    // Loads the model, then picks the road. A load failure or an exception from tagging ends the
    // rerun, while a tagging that merely answers absent falls back to the plain road.
    static void start(
        const std::shared_ptr<TranscriptionRun>& run, const QString& speechModelID, bool speakerTaggingEnabled)
    {
        after(run->deps->loadSpeechModel(speechModelID), [run, speakerTaggingEnabled](QFuture<void> loaded) {
            if (auto error = failureOf(loaded)) {
                run->fail(error);
                return;
            }
            if (!speakerTaggingEnabled || !run->deps->runSpeakerTagging) {
                plainRoad(run);
                return;
            }
            after(run->deps->runSpeakerTagging(run->buffer),
                [run](QFuture<std::optional<SpeakerTaggedTranscriptionResult>> tagged) {
                    std::exception_ptr error;
                    auto result = FutureCallback::outcomeOf(tagged, error);
                    if (error) {
                        run->fail(error);
                    } else if (result && *result) {
                        taggingRoad(run, std::move(**result));
                    } else {
                        plainRoad(run);
                    }
                });
        });
    }

    // Awaits the whole recording's text; `done` gets it trimmed and not blank, else the rerun
    // fails with transcriptionFailed (or the transcriber's own error).
    template <class Done> static void transcribeWhole(const std::shared_ptr<TranscriptionRun>& run, Done done)
    {
        after(run->deps->transcribe(run->buffer),
            [run, done = std::move(done)](QFuture<std::optional<QString>> transcribed) mutable {
                std::exception_ptr error;
                const auto answer = FutureCallback::outcomeOf(transcribed, error);
                if (error) {
                    run->fail(error);
                    return;
                }
                // A future without an answer and an answer without text both become nullopt here,
                // so they end in the same error as blank text.
                const auto text = trimmedText(answer ? *answer : std::nullopt);
                if (isBlank(text)) {
                    run->fail(TranscriptionLabRunnerError::transcriptionFailed);
                    return;
                }
                done(*text);
            });
    }

    static void plainRoad(const std::shared_ptr<TranscriptionRun>& run)
    {
        transcribeWhole(run, [run](const QString& text) {
            run->succeed(Result { text, std::nullopt, std::nullopt, {} });
        });
    }

    // Awaits the resolver; a failed or cancelled resolution leaves the profiles empty, since the
    // resolver has no failure of its own to report.
    template <class Done>
    static void resolveProfiles(const std::shared_ptr<TranscriptionRun>& run, const DiarizationSummary& summary,
        const std::optional<SpeakerTaggedTranscript>& transcript, Done done)
    {
        after(run->deps->resolveSpeakerProfiles(run->entryID, run->buffer, summary, transcript),
            [done = std::move(done)](QFuture<QList<TranscriptionLabSpeakerProfile>> resolved) mutable {
                std::exception_ptr ignored;
                // The exception is dropped on purpose: by now the text is known, and missing
                // profiles should not cost the caller the transcript.
                done(FutureCallback::outcomeOf(resolved, ignored).value_or(QList<TranscriptionLabSpeakerProfile>()));
            });
    }

    // With usable filtered text the buffer is not transcribed again; the profiles are resolved
    // first because they decide whether other labels belong to the target speaker. Without it, the
    // whole recording is transcribed and that text also feeds the repair of the tagged transcript.
    static void taggingRoad(const std::shared_ptr<TranscriptionRun>& run, SpeakerTaggedTranscriptionResult tagged)
    {
        const auto filtered = trimmedText(tagged.filteredTranscript);
        if (!isBlank(filtered)) {
            const auto summary = tagged.diarizationSummary;
            const auto transcript = tagged.speakerTaggedTranscript;
            resolveProfiles(run, summary, transcript,
                [run, text = *filtered, summary, transcript](QList<TranscriptionLabSpeakerProfile> profiles) {
                    // Only the text is rebuilt from the matching labels; the result still carries
                    // the full tagged transcript with its other speakers.
                    const QString raw = transcriptMatchingTargetSpeakerIdentity(text, summary, transcript, profiles);
                    run->succeed(Result { raw, summary, transcript, std::move(profiles) });
                });
            return;
        }
        transcribeWhole(run, [run, tagged = std::move(tagged)](const QString& text) {
            // The repair precedes the profile resolution, so the resolver and the result both see
            // the repaired transcript, not the one tagging produced.
            const auto repaired = repairedSpeakerTaggedTranscript(tagged, text);
            const auto summary = tagged.diarizationSummary;
            resolveProfiles(
                run, summary, repaired, [run, text, summary, repaired](QList<TranscriptionLabSpeakerProfile> profiles) {
                    run->succeed(Result { text, summary, repaired, std::move(profiles) });
                });
        });
    }
};

// The dependencies sit in one shared, constant block; a transcription run copies the pointer and
// so does not rely on the runner staying alive.
TranscriptionLabRunner::TranscriptionLabRunner(LoadAudioBuffer loadAudioBuffer, LoadSpeechModel loadSpeechModel,
    Transcribe transcribe, RunSpeakerTagging runSpeakerTagging, ResolveSpeakerProfiles resolveSpeakerProfiles,
    Clean clean, CorrectionStore* correctionStore, CleanupPromptBuilder cleanupPromptBuilder)
    : dependencies_(
        std::make_shared<const Dependencies>(Dependencies { std::move(loadAudioBuffer), std::move(loadSpeechModel),
            std::move(transcribe), std::move(runSpeakerTagging), std::move(resolveSpeakerProfiles), std::move(clean),
            QPointer<CorrectionStore>(correctionStore), cleanupPromptBuilder }))
{
}

// The entry is used only during this call, by the loader and for its id, so the caller need not
// keep it until the future finishes. Early failures are reported through the returned future as
// well, not thrown.
QFuture<TranscriptionLabTranscriptionResult> TranscriptionLabRunner::rerunTranscription(
    const TranscriptionLabEntry& entry, const QString& speechModelID, bool speakerTaggingEnabled,
    const AcquirePipeline& acquirePipeline, ReleasePipeline releasePipeline) const
{
    auto run = std::make_shared<TranscriptionRun>();
    run->deps = dependencies_;
    run->entryID = entry.id;
    run->promise.start();
    auto future = run->promise.future();

    if (!acquirePipeline()) {
        // Finishes the promise directly instead of through run->fail, since the pipeline was
        // refused and nothing is owed back.
        finishWithError(run->promise, std::make_exception_ptr(TranscriptionLabRunnerError::pipelineBusy));
        return future;
    }
    // Stored only once the pipeline is held; from here on the run's fail and succeed give it back.
    run->releasePipeline = releasePipeline ? std::move(releasePipeline) : [] {};
    try {
        run->buffer = dependencies_->loadAudioBuffer(entry);
    } catch (...) {
        run->fail(std::current_exception());
        return future;
    }
    // An empty buffer from a loader that did not throw counts as missing audio, and is caught
    // before a model is loaded for nothing.
    if (run->buffer.empty()) {
        run->fail(TranscriptionLabRunnerError::missingAudio);
        return future;
    }
    TranscriptionRun::start(run, speechModelID, speakerTaggingEnabled);
    return future;
}

QFuture<TranscriptionLabCleanupResult> TranscriptionLabRunner::rerunCleanup(const TranscriptionLabEntry& entry,
    const QString& rawTranscription, LocalCleanupModelKind cleanupModelKind, const QString& prompt,
    bool includeWindowContext, const AcquirePipeline& acquirePipeline, ReleasePipeline releasePipeline) const
{
    auto promise = std::make_shared<QPromise<TranscriptionLabCleanupResult>>();
    promise->start();
    auto future = promise->future();
    if (!acquirePipeline()) {
        finishWithError(*promise, std::make_exception_ptr(TranscriptionLabRunnerError::pipelineBusy));
        return future;
    }

    // The guarded pointer reads as null once the store is destroyed, hence the empty lists. The
    // prompt is complete before the cleaner starts, so later corrections do not affect a rerun in
    // progress.
    const auto* store = dependencies_->correctionStore.data();
    const QString builtPrompt = dependencies_->cleanupPromptBuilder.buildPrompt(prompt, entry.windowContext,
        store ? store->preferredTranscriptions() : QStringList(),
        store ? store->commonlyMisheard() : QList<MisheardReplacement>(), includeWindowContext);

    // Prompt and raw text are captured by value because the arguments are references that may be
    // gone when the cleaner answers.
    after(dependencies_->clean(rawTranscription, builtPrompt, cleanupModelKind),
        [promise, builtPrompt, rawTranscription, releasePipeline = std::move(releasePipeline)](
            QFuture<TextCleanerResult> cleaned) {
            std::exception_ptr error;
            const auto answer = FutureCallback::outcomeOf(cleaned, error);
            // Done before the error is looked at, so failure and success both give the pipeline
            // back ahead of finishing the promise.
            if (releasePipeline) {
                releasePipeline();
            }
            if (error) {
                finishWithError(*promise, error);
                return;
            }
            // A cleaner that was cancelled before answering counts as a fallback to the raw text.
            const TextCleanerResult result
                = answer.value_or(TextCleanerResult { rawTranscription, {}, std::nullopt, true });
            // Starts from what was sent to the cleaner; the input text is replaced when the
            // cleaner reports its own, and the model output stays absent when it reports none.
            TranscriptionLabCleanupTranscript transcript { builtPrompt, rawTranscription, std::nullopt };
            if (result.transcript) {
                transcript.inputText = result.transcript->inputText;
                transcript.rawModelOutput = result.transcript->rawOutput;
            }
            finishWithResult(*promise, TranscriptionLabCleanupResult { result.text, result.usedFallback, transcript });
        });
    return future;
}

// Matching goes one step from the target and does not chain. With target A (voice V1, not the
// user), B (V1, the user) and C (V2, the user), the result is A and B: C shares the user mark with
// B, but not with A.
QSet<QString> TranscriptionLabRunner::speakerIDsMatchingTargetIdentity(
    const QString& targetSpeakerID, const QList<TranscriptionLabSpeakerProfile>& speakerProfiles)
{
    const auto target = std::find_if(speakerProfiles.begin(), speakerProfiles.end(),
        [&](const TranscriptionLabSpeakerProfile& profile) { return profile.speakerID == targetSpeakerID; });
    QSet<QString> labels { targetSpeakerID };
    if (target == speakerProfiles.end()) {
        return labels;
    }
    for (const auto& profile : speakerProfiles) {
        // The target's voice must be present first; two absent voices compare equal, and every
        // unlinked profile would join the target.
        if (target->recognizedVoiceID && profile.recognizedVoiceID == target->recognizedVoiceID) {
            labels.insert(profile.speakerID);
        }
        if (target->isMe && profile.isMe) {
            labels.insert(profile.speakerID);
        }
    }
    return labels;
}

// For labels A and B, segments A 0-1 "hello", C 1-2 "bye" and B 2-3 " there " give "hello there".
QString TranscriptionLabRunner::transcriptMatchingTargetSpeakerIdentity(const QString& filteredTranscript,
    const DiarizationSummary& diarizationSummary, const std::optional<SpeakerTaggedTranscript>& speakerTaggedTranscript,
    const QList<TranscriptionLabSpeakerProfile>& speakerProfiles)
{
    if (!diarizationSummary.targetSpeakerID || !speakerTaggedTranscript) {
        return filteredTranscript;
    }
    const auto labels = speakerIDsMatchingTargetIdentity(*diarizationSummary.targetSpeakerID, speakerProfiles);
    // The target is always in the set, so a size of one means no other label joined and the
    // filtered text already stands for the target.
    if (labels.size() < 2) {
        return filteredTranscript;
    }
    std::vector<SpeakerTaggedTranscript::Segment> kept;
    for (const auto& segment : speakerTaggedTranscript->segments) {
        if (labels.contains(segment.speakerID)) {
            kept.push_back(segment);
        }
    }
    // Ties on start go to the earlier end, and full ties keep the transcript's own order because
    // the sort is stable.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.startTime != b.startTime) {
            return a.startTime < b.startTime;
        }
        return a.endTime < b.endTime;
    });
    QStringList words;
    for (const auto& segment : kept) {
        const QString text = segment.text.trimmed();
        // Blank segments are skipped so that joining does not leave double spaces.
        if (!text.isEmpty()) {
            words.append(text);
        }
    }
    const QString joined = words.join(QLatin1Char(' ')).trimmed();
    return joined.isEmpty() ? filteredTranscript : joined;
}

// An absent reason compares unequal to both values, so a tagging without a fallback is not
// repaired.
bool TranscriptionLabRunner::shouldRepairSingleSpeakerTranscript(
    std::optional<DiarizationSummary::FallbackReason> reason)
{
    return reason == DiarizationSummary::FallbackReason::singleDetectedSpeaker
        || reason == DiarizationSummary::FallbackReason::emptyFilteredTranscription;
}

// Spans of one speaker at 0.5-2.0 and 3.0-4.5 with the text "hi there" become a single segment
// from 0.5 to 4.5; the attribution gets 4.0, which includes the pause.
std::optional<SpeakerTaggedTranscript> TranscriptionLabRunner::repairedSpeakerTaggedTranscript(
    const SpeakerTaggedTranscriptionResult& result, const QString& fallbackRawTranscription)
{
    const auto& summary = result.diarizationSummary;
    if (!shouldRepairSingleSpeakerTranscript(summary.fallbackReason)) {
        return result.speakerTaggedTranscript;
    }
    const QString text = fallbackRawTranscription.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QSet<QString> labels;
    for (const auto& span : summary.spans) {
        labels.insert(span.speakerID);
    }
    if (labels.size() != 1) {
        return std::nullopt;
    }
    const QString speakerID = *labels.begin();
    // Exactly one label means there is at least one span, so first() is valid. The loop takes the
    // extremes and so does not depend on the spans being in time order.
    double start = summary.spans.first().startTime;
    double end = summary.spans.first().endTime;
    for (const auto& span : summary.spans) {
        start = std::min(start, span.startTime);
        end = std::max(end, span.endTime);
    }
    // Written as a negation so that a NaN bound is rejected together with an empty or reversed
    // range.
    if (!(start < end)) {
        return std::nullopt;
    }
    const SpeakerTaggedTranscript::Attribution attribution(speakerID, std::nullopt, std::nullopt, 0.5, end - start,
        SpeakerTaggedTranscript::Attribution::Source::singleSpeakerFallback);
    return SpeakerTaggedTranscript { { SpeakerTaggedTranscript::Segment(speakerID, start, end, text, attribution) } };
}
