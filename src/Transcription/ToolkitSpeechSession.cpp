/*
 * Collects audio under a lock and, on a small thread pool, turns speaker spans into text in two
 * ways. One sorts the spans, picks a speaker by total speaking time, joins that speaker's spans,
 * cuts out their samples and transcribes them in one call; where it stops early, the summary
 * carries the reason. The other groups neighbouring spans of one speaker and transcribes group by
 * group. Both work on a state object shared with the session, whose settings stay fixed while the
 * recording may still grow.
 */
#include "Transcription/ToolkitSpeechSession.h"

#include "Support/FutureCallback.h"

#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <variant>

using Span = DiarizationSummary::Span;
using MergedSpan = DiarizationSummary::MergedSpan;
using Reason = DiarizationSummary::FallbackReason;

namespace {

// One speaker turn of the tagging road: the merged range and the speech merged into it.
struct TaggedSpanGroup {
    QString speakerID;
    MergedSpan span;
    double evidenceDuration = 0;
};

// The outcome of choosing the speaker to keep.
struct ChosenSpeaker {
    QString speakerID;
};
// The two ways of choosing nobody are separate types because finalize reports a different fallback
// reason for each.
struct NoSpeakerReachedThreshold { };
struct AmbiguousDominantSpeaker { };
using TargetSpeakerSelection = std::variant<ChosenSpeaker, NoSpeakerReachedThreshold, AmbiguousDominantSpeaker>;

// The final operations wait on the transcription one call at a time; they do so on threads of
// their own so that neither the caller nor the engines' pools are held.
QThreadPool& sessionPool()
{
    // Created once, on first use, and never deleted, so no destructor waits for running tasks at
    // exit. With four threads blocked in transcriptions, further operations queue until one ends.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("VorntSaffel.ToolkitSpeechSession"));
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *pool;
}

// Non-finite times go first: a NaN compares false with everything, which would break the ordering
// std::stable_sort requires. mergeKeptSpans relies on the start order made here.
QList<Span> finiteSpansInOrder(QList<Span> spans)
{
    spans.removeIf([](const Span& span) { return !std::isfinite(span.startTime) || !std::isfinite(span.endTime); });
    std::stable_sort(spans.begin(), spans.end(), [](const Span& lhs, const Span& rhs) {
        return lhs.startTime != rhs.startTime ? lhs.startTime < rhs.startTime : lhs.endTime < rhs.endTime;
    });
    return spans;
}

QString trimmedText(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

// Held by shared_ptr so that a running operation keeps it alive after the session is gone. It has
// no constructor: the session's constructor fills the fields in declaration order, and the four
// neighbouring doubles would swap silently if either order changed.
struct ToolkitSpeechSession::State {
    int sampleRate;
    double substantialSpeakerThreshold;
    double dominantSpeakerRatioThreshold;
    double minimumKeptAudioDuration;
    double mergeGapTolerance;
    TranscribeFilteredAudio transcribeFilteredAudio;

    // guards recordedAudio only; the fields above never change
    mutable std::mutex mutex;
    QList<float> recordedAudio;

    // The copy shares the list's buffer, so the lock is held only briefly, however long the
    // recording is.
    QList<float> snapshot() const
    {
        std::lock_guard lock(mutex);
        return recordedAudio;
    }

    // Blocks the pool thread until the caller's future is done. A future without a result and a
    // result without text both come out as none.
    std::optional<QString> transcribe(std::vector<float> samples) const
    {
        if (!transcribeFilteredAudio) {
            return std::nullopt;
        }
        return FutureCallback::resultOf(transcribeFilteredAudio(std::move(samples))).value_or(std::nullopt);
    }

    TargetSpeakerSelection selectTargetSpeaker(const QList<Span>& spans) const
    {
        struct Candidate {
            QString speakerID;
            double total = 0;
            double firstStart = 0;
        };
        QList<Candidate> candidates;
        QHash<QString, qsizetype> indexBySpeaker;
        // Sums up the durations per speaker. The hash holds positions rather than pointers, since
        // append may move the candidates.
        for (const Span& span : spans) {
            const auto found = indexBySpeaker.constFind(span.speakerID);
            if (found == indexBySpeaker.cend()) {
                indexBySpeaker.insert(span.speakerID, candidates.size());
                candidates.append({ span.speakerID, span.duration(), span.startTime });
                continue;
            }
            Candidate& candidate = candidates[*found];
            candidate.total += span.duration();
            candidate.firstStart = std::min(candidate.firstStart, span.startTime);
        }
        // Longest total first; equal totals go to the speaker who started earlier. The positions
        // in indexBySpeaker are stale from here on.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& lhs, const Candidate& rhs) {
            return lhs.total != rhs.total ? lhs.total > rhs.total : lhs.firstStart < rhs.firstStart;
        });
        if (candidates.isEmpty() || candidates[0].total < substantialSpeakerThreshold) {
            return NoSpeakerReachedThreshold {};
        }
        if (candidates.size() == 1) {
            return ChosenSpeaker { candidates[0].speakerID };
        }
        // With a ratio of 1.5, totals of 6 s and 5 s are ambiguous, as 6 < 7.5, while 8 s against
        // 5 s is enough.
        if (candidates[0].total < candidates[1].total * dominantSpeakerRatioThreshold) {
            return AmbiguousDominantSpeaker {};
        }
        return ChosenSpeaker { candidates[0].speakerID };
    }

    // Needs the spans in start order, as only the last range is looked at. With a tolerance of
    // 0.5, kept spans 0 to 2 and 2.3 to 4 become 0 to 4, and the 0.3 s between them is kept too,
    // whoever speaks there.
    QList<MergedSpan> mergeKeptSpans(const QList<Span>& spans) const
    {
        QList<MergedSpan> merged;
        for (const Span& span : spans) {
            if (!span.isKept || !(span.endTime > span.startTime)) {
                continue;
            }
            if (!merged.isEmpty() && span.startTime - merged.last().endTime <= mergeGapTolerance) {
                // A span lying inside the previous one must not pull its end back.
                merged.last().endTime = std::max(merged.last().endTime, span.endTime);
            } else {
                merged.append({ span.startTime, span.endTime });
            }
        }
        return merged;
    }

    // Works in the order given, and a span of another speaker closes the turn unless it has no
    // length: A 0 to 2, B 2 to 3, A 3 to 4 stay three turns, although at a tolerance of 1 the
    // second A is within reach of the first.
    QList<TaggedSpanGroup> mergeSpeakerSpans(const QList<Span>& spans) const
    {
        QList<TaggedSpanGroup> turns;
        for (const Span& span : spans) {
            if (!(span.endTime > span.startTime)) {
                continue;
            }
            if (!turns.isEmpty() && turns.last().speakerID == span.speakerID
                && span.startTime - turns.last().span.endTime <= mergeGapTolerance) {
                turns.last().span.endTime = std::max(turns.last().span.endTime, span.endTime);
                turns.last().evidenceDuration += span.duration();
            } else {
                turns.append({ span.speakerID, { span.startTime, span.endTime }, span.duration() });
            }
        }
        return turns;
    }

    // The sample index of a time, held within the recording before it becomes an integer.
    qsizetype sampleIndex(double indexValue, qsizetype sampleCount) const
    {
        return qsizetype(std::clamp(indexValue, 0.0, double(sampleCount)));
    }

    std::optional<std::vector<float>> extractAudio(const QList<MergedSpan>& spans) const
    {
        const QList<float> audio = snapshot();
        if (audio.isEmpty()) {
            return std::nullopt;
        }
        const qsizetype count = audio.size();
        std::vector<float> samples;
        for (const MergedSpan& span : spans) {
            // Rounded outwards, so partly covered samples stay in: at 10 Hz, 0.25 to 0.51 s gives
            // indices 2 to 6, the end excluded. A span beyond the recording collapses to first ==
            // end and adds nothing.
            const qsizetype first = sampleIndex(std::floor(span.startTime * sampleRate), count);
            const qsizetype end = sampleIndex(std::ceil(span.endTime * sampleRate), count);
            if (first < end) {
                samples.insert(samples.end(), audio.cbegin() + first, audio.cbegin() + end);
            }
        }
        if (samples.empty()) {
            return std::nullopt;
        }
        return samples;
    }

    // The share of the turn that its spans account for: durations of 2 s and 1.5 s in a turn of 4
    // s give 0.875, the rest being bridged gap.
    static double speakerAttributionConfidence(const TaggedSpanGroup& turn)
    {
        const double length = turn.span.endTime - turn.span.startTime;
        return length > 0 ? turn.evidenceDuration / length : 0.0;
    }

    FinalizationResult finalize(const QList<Span>& received) const
    {
        const QList<Span> sorted = finiteSpansInOrder(received);
        // Starts as a fallback with nothing chosen, so an early return has to add its reason; only
        // the success path at the end clears usedFallback.
        DiarizationSummary summary { sorted, {}, std::nullopt, 0, 0, true, std::nullopt };
        if (sorted.isEmpty()) {
            summary.fallbackReason = Reason::noUsableSpeakerSpans;
            return { std::nullopt, summary };
        }

        QList<QString> speakers;
        for (const Span& span : sorted) {
            if (!speakers.contains(span.speakerID)) {
                speakers.append(span.speakerID);
            }
        }
        // With a lone speaker nothing is cut or transcribed and the thresholds are not consulted;
        // the summary still gets the target, the kept spans and both durations.
        if (speakers.size() == 1) {
            for (Span& span : summary.spans) {
                span.isKept = true;
                summary.targetSpeakerDuration += span.duration();
            }
            summary.targetSpeakerID = speakers.first();
            summary.mergedKeptSpans = mergeKeptSpans(summary.spans);
            for (const MergedSpan& span : summary.mergedKeptSpans) {
                summary.keptAudioDuration += span.duration();
            }
            summary.fallbackReason = Reason::singleDetectedSpeaker;
            return { std::nullopt, summary };
        }

        const TargetSpeakerSelection selection = selectTargetSpeaker(sorted);
        if (std::holds_alternative<NoSpeakerReachedThreshold>(selection)) {
            summary.fallbackReason = Reason::noSpeakerReachedThreshold;
            return { std::nullopt, summary };
        }
        if (std::holds_alternative<AmbiguousDominantSpeaker>(selection)) {
            summary.fallbackReason = Reason::ambiguousDominantSpeaker;
            return { std::nullopt, summary };
        }

        const QString target = std::get<ChosenSpeaker>(selection).speakerID;
        summary.targetSpeakerID = target;
        for (Span& span : summary.spans) {
            span.isKept = span.speakerID == target;
            if (span.isKept) {
                summary.targetSpeakerDuration += span.duration();
            }
        }
        summary.mergedKeptSpans = mergeKeptSpans(summary.spans);
        // This total includes bridged gaps and counts overlaps once, unlike targetSpeakerDuration:
        // spans 0 to 2 and 2.3 to 4, merged, give 4 s against 3.7 s. The minimum below is applied
        // to the merged figure.
        for (const MergedSpan& span : summary.mergedKeptSpans) {
            summary.keptAudioDuration += span.duration();
        }
        if (summary.mergedKeptSpans.isEmpty() || summary.keptAudioDuration < minimumKeptAudioDuration) {
            summary.fallbackReason = Reason::insufficientKeptAudio;
            return { std::nullopt, summary };
        }

        auto samples = extractAudio(summary.mergedKeptSpans);
        if (!samples) {
            summary.fallbackReason = Reason::filteredAudioExtractionFailed;
            return { std::nullopt, summary };
        }
        const QString text = trimmedText(transcribe(std::move(*samples)));
        if (text.isEmpty()) {
            summary.fallbackReason = Reason::emptyFilteredTranscription;
            return { std::nullopt, summary };
        }
        summary.usedFallback = false;
        return { text, summary };
    }

    std::optional<SpeakerTaggedTranscript> speakerTaggedTranscript(const QList<Span>& spans) const
    {
        QList<Span> finite = spans;
        // Times are filtered but not reordered: the segments follow the caller's order.
        finite.removeIf(
            [](const Span& span) { return !std::isfinite(span.startTime) || !std::isfinite(span.endTime); });
        const QList<TaggedSpanGroup> turns = mergeSpeakerSpans(finite);
        SpeakerTaggedTranscript transcript;
        for (const TaggedSpanGroup& turn : turns) {
            auto samples = extractAudio({ turn.span });
            if (!samples) {
                continue;
            }
            const QString text = trimmedText(transcribe(std::move(*samples)));
            if (text.isEmpty()) {
                continue;
            }
            SpeakerTaggedTranscript::Attribution attribution(turn.speakerID, std::nullopt, std::nullopt,
                speakerAttributionConfidence(turn), turn.evidenceDuration,
                SpeakerTaggedTranscript::Attribution::Source::diarization);
            transcript.segments.append({ turn.speakerID, turn.span.startTime, turn.span.endTime, text, attribution });
        }
        if (transcript.segments.isEmpty()) {
            return std::nullopt;
        }
        return transcript;
    }
};

ToolkitSpeechSession::ToolkitSpeechSession(int sampleRate, double substantialSpeakerThreshold,
    double dominantSpeakerRatioThreshold, double minimumKeptAudioDuration, double mergeGapTolerance,
    TranscribeFilteredAudio transcribeFilteredAudio)
    : state_(std::make_shared<State>(sampleRate, substantialSpeakerThreshold, dominantSpeakerRatioThreshold,
        minimumKeptAudioDuration, mergeGapTolerance, std::move(transcribeFilteredAudio)))
{
}

ToolkitSpeechSession::~ToolkitSpeechSession() = default;

void ToolkitSpeechSession::appendAudioChunk(const std::vector<float>& chunk)
{
    if (chunk.empty()) {
        return;
    }
    std::lock_guard lock(state_->mutex);
    QList<float>& audio = state_->recordedAudio;
    const qsizetype oldCount = audio.size();
    // While a snapshot still shares the buffer, resize first copies the whole recording, so the
    // reader's samples stay untouched.
    audio.resize(oldCount + qsizetype(chunk.size()));
    std::copy(chunk.begin(), chunk.end(), audio.begin() + oldCount);
}

QFuture<ToolkitSpeechSession::FinalizationResult> ToolkitSpeechSession::finalize(
    QList<DiarizationSummary::Span> spans) const
{
    // The task owns a reference to the state, so the session may be destroyed before the future
    // finishes. The recording is read when the task reaches the cut, not when this is called.
    return QtConcurrent::run(
        &sessionPool(), [state = state_, spans = std::move(spans)] { return state->finalize(spans); });
}

QFuture<std::optional<SpeakerTaggedTranscript>> ToolkitSpeechSession::speakerTaggedTranscript(
    QList<DiarizationSummary::Span> spans) const
{
    return QtConcurrent::run(
        &sessionPool(), [state = state_, spans = std::move(spans)] { return state->speakerTaggedTranscript(spans); });
}

QList<float> ToolkitSpeechSession::recordedAudio() const
{
    return state_->snapshot();
}
