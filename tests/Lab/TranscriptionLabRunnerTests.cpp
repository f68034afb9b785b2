/*
 * Drives the two reruns of the lab runner, transcription and cleanup, mostly against fakes that
 * log their calls in one shared list. From that list the tests read the order of steps: acquire
 * the pipeline, read the audio, load the model, tag speakers, transcribe, resolve profiles,
 * release. A pipeline that was acquired must be released once, after the last awaited step,
 * whether the rerun succeeds or fails; one that was refused must not be released. Holding back one
 * fake's answer shows what the rerun does while it waits. One test replaces the fakes with a real
 * archive and a small Whisper model.
 */
#include "Lab/TranscriptionLabRunner.h"

#include "Audio/WavFile.h"
#include "Cleanup/CorrectionStore.h"
#include "Lab/TranscriptionLabStore.h"
#include "Support/UserDefaults.h"
#include "Support/UuidString.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechTranscriber.h"

#include "support/EventLoop.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

namespace {

using Profile = TranscriptionLabSpeakerProfile;
using Segment = SpeakerTaggedTranscript::Segment;
using Attribution = SpeakerTaggedTranscript::Attribution;
using Reason = DiarizationSummary::FallbackReason;

const QUuid entryID = QUuid::fromString(QStringLiteral("{6F1C2B0E-1D2A-4C3B-9E8F-0A1B2C3D4E5F}"));
// Given to two profiles at once, to make two labels count as one person.
const QUuid voiceID = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// An absent window text leaves the entry without a context, while an empty string gives it an
// empty one. The cleanup tests depend on that difference.
TranscriptionLabEntry entry(std::optional<QString> windowText = std::nullopt)
{
    TranscriptionLabEntry e;
    e.id = entryID;
    e.createdAt = 100;
    e.audioFileName = UuidString::from(entryID) + QStringLiteral(".wav");
    e.audioDuration = 1;
    if (windowText) {
        e.windowContext = OCRContext { *windowText };
    }
    // Differs from every text the fakes return and from the text handed to cleanup, so a rerun
    // that used the stored transcription by mistake would show.
    e.rawTranscription = QStringLiteral("stored raw");
    e.speechModelID = QStringLiteral("openai_whisper-small.en");
    e.cleanupModelName = QStringLiteral("Cleanup disabled");
    return e;
}

Profile profile(const QString& speakerID, bool isMe, std::optional<QUuid> voice = std::nullopt)
{
    return Profile { entryID, speakerID, speakerID + QStringLiteral(" name"), isMe, voice, QString() };
}

// The fallback flag is derived from the reason, so a summary built here cannot have one without
// the other.
DiarizationSummary summary(
    QList<DiarizationSummary::Span> spans, std::optional<QString> target, std::optional<Reason> reason = std::nullopt)
{
    DiarizationSummary s;
    s.spans = std::move(spans);
    s.targetSpeakerID = std::move(target);
    s.usedFallback = reason.has_value();
    s.fallbackReason = reason;
    return s;
}

// Every dependency of the runner as a fake that notes its call in `calls` and answers at once,
// or, for the one named by `holdBack`, only when `pending` is called.
struct Fakes {
    // All dependencies, acquire and release included, append to this one list, so its order is the
    // order of calls across them.
    QStringList calls;
    int releases = 0;
    bool acquireAnswer = true;
    // Not empty by default, since a rerun stops early without samples. Tests replace it to throw
    // or to return nothing.
    std::function<std::vector<float>()> audio = [] { return std::vector<float>(1600, 0.25f); };
    // The blanks around the text show whether the runner trims it.
    std::optional<QString> transcription = QStringLiteral("  whole recording  ");
    bool hasTagging = true;
    // Absent by default: the engine is then called but has no result, which is a different case
    // from hasTagging being false, where the runner gets no engine.
    std::optional<SpeakerTaggedTranscriptionResult> tagging;
    QList<Profile> profiles;
    // The transcript the resolver was given, kept so that it can be compared with the one in the
    // result.
    std::optional<SpeakerTaggedTranscript> resolvedWithTranscript;
    // Has to match the logged text exactly, arguments included, such as "load model-x" or "clean
    // raw".
    QString holdBack;
    std::function<void()> pending;
    // Its prompt differs on purpose from any prompt the runner builds, so a result shows which of
    // the two it carries.
    TextCleanerResult cleanerAnswer { QStringLiteral("Cleaned."), {},
        TextCleanerTranscript {
            QStringLiteral("cleaner's prompt"), QStringLiteral("<input>raw</input>"), QStringLiteral("model said") },
        false };
    QString promptSeen;
    // Must stay declared before the correction store, which is constructed from it; members are
    // initialised in the order of their declaration.
    std::shared_ptr<UserDefaults> sharedDefaults = std::make_shared<UserDefaults>();
    CorrectionStore corrections { sharedDefaults };

    // The promise sits behind a shared pointer because QPromise can only be moved, while a
    // std::function needs a callable that can be copied. The value is copied at the time of the
    // call, so changing the fake's field later does not alter a held answer.
    template <class T> QFuture<T> answer(const QString& name, T value)
    {
        // Logged before answering, so a held call is already the last one in the list while the
        // rerun waits for it.
        calls << name;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        auto future = promise->future();
        auto finish = [promise, value] {
            promise->addResult(value);
            promise->finish();
        };
        // Either stores the completion for the test to call later or completes at once. The cast
        // to void gives both branches the same type.
        name == holdBack ? void(pending = finish) : finish();
        return future;
    }

    // Separate from the template above because a void promise finishes without adding a result.
    QFuture<void> answerVoid(const QString& name)
    {
        calls << name;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto future = promise->future();
        auto finish = [promise] { promise->finish(); };
        name == holdBack ? void(pending = finish) : finish();
        return future;
    }

    // The callbacks point back to this object, so it must outlive every future started from the
    // runner, even though the runner itself may go first.
    TranscriptionLabRunner runner()
    {
        TranscriptionLabRunner::RunSpeakerTagging tag;
        // Left empty when there is no tagging engine, which is how the runner learns that it
        // cannot tag.
        if (hasTagging) {
            tag = [this](const std::vector<float>&) { return answer(QStringLiteral("tag"), tagging); };
        }
        return TranscriptionLabRunner(
            [this](const TranscriptionLabEntry&) {
                calls << QStringLiteral("audio");
                return audio();
            },
            [this](const QString& model) { return answerVoid(QStringLiteral("load ") + model); },
            [this](const std::vector<float>&) { return answer(QStringLiteral("transcribe"), transcription); }, tag,
            [this](const QUuid& id, const std::vector<float>& buffer, const DiarizationSummary&,
                const std::optional<SpeakerTaggedTranscript>& transcript) {
                // These checks run in each test that reaches the resolver: it must get the entry's
                // own id and the loaded samples.
                EXPECT_EQ(id, entryID);
                EXPECT_FALSE(buffer.empty());
                resolvedWithTranscript = transcript;
                return answer(QStringLiteral("resolve"), profiles);
            },
            [this](const QString& text, const QString& prompt, LocalCleanupModelKind kind) {
                EXPECT_EQ(kind, LocalCleanupModelKind::qwen35_2b_q4_k_m);
                promptSeen = prompt;
                // The text becomes part of the logged call, so "clean raw" proves that the text
                // passed to the rerun was cleaned and not the stored one.
                return answer(QStringLiteral("clean ") + text, cleanerAnswer);
            },
            &corrections, CleanupPromptBuilder(4000));
    }

    // An answer of false stands for a pipeline that is already in use.
    TranscriptionLabRunner::AcquirePipeline acquire()
    {
        return [this] {
            calls << QStringLiteral("acquire");
            return acquireAnswer;
        };
    }

    // The counter shows how often the release ran, the log shows that it came last.
    TranscriptionLabRunner::ReleasePipeline release()
    {
        return [this] {
            calls << QStringLiteral("release");
            ++releases;
        };
    }

    // The runner is a temporary that is gone when this returns, and the default entry does not
    // outlive the caller's statement. A rerun that is still waiting must therefore hold its own
    // copies of what it needs.
    QFuture<TranscriptionLabTranscriptionResult> rerun(bool tagging, const TranscriptionLabEntry& e = entry())
    {
        return runner().rerunTranscription(e, QStringLiteral("model-x"), tagging, acquire(), release());
    }

    // Cleans the fixed text "raw", which differs from the entry's stored transcription.
    QFuture<TranscriptionLabCleanupResult> cleanup(
        const TranscriptionLabEntry& e, bool includeWindowContext, const QString& base = QStringLiteral("Base prompt."))
    {
        return runner().rerunCleanup(e, QStringLiteral("raw"), LocalCleanupModelKind::qwen35_2b_q4_k_m, base,
            includeWindowContext, acquire(), release());
    }
};

// The error a finished rerun failed with: a runner error, another exception's text, or none.
template <class T> std::variant<std::monostate, TranscriptionLabRunnerError, std::string> failureOf(QFuture<T> future)
{
    // Spinning first lets the rerun finish, so the wait below only serves to rethrow a stored
    // exception.
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }));
    try {
        // The runner's own error is caught by its type; anything else is kept as its message, so a
        // test can tell a passed-on exception from a runner error.
        future.waitForFinished();
    } catch (TranscriptionLabRunnerError error) {
        return error;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::monostate();
}

template <class T> T resultOf(QFuture<T> future)
{
    // Index 0 is the empty alternative, meaning no failure. It is checked first because result()
    // would throw a stored exception.
    EXPECT_EQ(failureOf(future).index(), 0u);
    EXPECT_EQ(future.resultCount(), 1);
    return future.result();
}

// The result of a rerun without tagging: text alone, with no summary, no tagged transcript and no
// profiles.
TranscriptionLabTranscriptionResult plain(const QString& text)
{
    return TranscriptionLabTranscriptionResult { text, std::nullopt, std::nullopt, {} };
}

} // namespace

TEST(TranscriptionLabRunner, ABusyPipelineFailsBeforeTheAudioIsReadAndIsNotReleased)
{
    Fakes fakes;
    fakes.acquireAnswer = false;
    const auto failure = failureOf(fakes.rerun(true));
    // The expected error is wrapped in the variant's own type, so the comparison covers the kind
    // of failure as well as its value.
    EXPECT_EQ(failure, (decltype(failure)(TranscriptionLabRunnerError::pipelineBusy)));
    // Acquire alone in the log means that the audio was not read. A release here would give back a
    // pipeline that this rerun does not hold.
    EXPECT_EQ(fakes.calls, QStringList { QStringLiteral("acquire") });
    EXPECT_EQ(fakes.releases, 0);
}

TEST(TranscriptionLabRunner, TheAudioLoadersOwnErrorComesBackUnchangedAfterOneRelease)
{
    Fakes fakes;
    // The return type has to be spelled out: a lambda that only throws would be deduced as void
    // and would not fit the field.
    fakes.audio = []() -> std::vector<float> { throw std::runtime_error("No such file"); };
    const auto failure = failureOf(fakes.rerun(true));
    // The message arrives as plain text, so the loader's exception was neither replaced by a
    // runner error nor reworded.
    EXPECT_EQ(failure, (decltype(failure)(std::string("No such file"))));
    EXPECT_EQ(
        fakes.calls, (QStringList { QStringLiteral("acquire"), QStringLiteral("audio"), QStringLiteral("release") }));
    EXPECT_EQ(fakes.releases, 1);
}

TEST(TranscriptionLabRunner, AudioWithoutSamplesIsMissingAudioWithoutLoadingTheModel)
{
    Fakes fakes;
    fakes.audio = [] { return std::vector<float>(); };
    const auto failure = failureOf(fakes.rerun(true));
    EXPECT_EQ(failure, (decltype(failure)(TranscriptionLabRunnerError::missingAudio)));
    // The samples are checked before the model load, which would be wasted work without them, and
    // the acquired pipeline is still released.
    EXPECT_EQ(
        fakes.calls, (QStringList { QStringLiteral("acquire"), QStringLiteral("audio"), QStringLiteral("release") }));
}

TEST(TranscriptionLabRunner, EveryRoadWithoutATaggingResultIsThePlainRoad)
{
    struct Case {
        const char* name;
        bool taggingEnabled;
        bool hasTagging;
        QStringList calls;
    };
    const QStringList start { QStringLiteral("acquire"), QStringLiteral("audio"), QStringLiteral("load model-x") };
    const QStringList end { QStringLiteral("transcribe"), QStringLiteral("release") };
    // Only the third case reaches the engine, which then answers absent because no tagging result
    // is set.
    const Case cases[] = {
        { "tagging switched off", false, true, start + end },
        { "tagging switched on without a tagging engine", true, false, start + end },
        { "tagging answering absent", true, true, start + QStringList { QStringLiteral("tag") } + end },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.hasTagging = c.hasTagging;
        // Set although the plain road must ignore it: the expected result has no profiles and the
        // log shows no resolver call.
        fakes.profiles = { profile(QStringLiteral("A"), true) };
        EXPECT_EQ(resultOf(fakes.rerun(c.taggingEnabled)), plain(QStringLiteral("whole recording")));
        EXPECT_EQ(fakes.calls, c.calls);
        EXPECT_EQ(fakes.releases, 1);
    }
}

TEST(TranscriptionLabRunner, BlankFilteredTextFallsBackToTheWholeRecording)
{
    Fakes fakes;
    // Text made only of white space counts as empty, so the whole recording is transcribed
    // instead. The summary from the tagging is still returned.
    fakes.tagging = SpeakerTaggedTranscriptionResult { QStringLiteral(" \n"),
        summary({ { QStringLiteral("A"), 0, 1, true } }, QStringLiteral("A"), Reason::ambiguousDominantSpeaker),
        std::nullopt };
    fakes.profiles = { profile(QStringLiteral("A"), false) };
    const auto result = resultOf(fakes.rerun(true));
    EXPECT_EQ(result.rawTranscription, QStringLiteral("whole recording"));
    EXPECT_EQ(result.diarizationSummary, fakes.tagging->diarizationSummary);
    EXPECT_EQ(result.speakerProfiles, fakes.profiles);
    // The resolver runs after the fallback transcription, not straight after the tagging.
    EXPECT_EQ(fakes.calls,
        (QStringList { QStringLiteral("acquire"), QStringLiteral("audio"), QStringLiteral("load model-x"),
            QStringLiteral("tag"), QStringLiteral("transcribe"), QStringLiteral("resolve"),
            QStringLiteral("release") }));
}

TEST(TranscriptionLabRunner, ABlankWholeRecordingTextFailsTheRerun)
{
    struct Case {
        const char* name;
        bool tagging;
        std::optional<QString> transcription;
    };
    const Case cases[] = {
        { "tagging fallback answering empty text", true, QString() },
        { "tagging fallback answering nothing", true, std::nullopt },
        { "plain road answering blanks", false, QStringLiteral(" \n\t") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        // The blank filtered text sends the first two cases on to the whole recording. The third
        // runs with tagging off and does not use this result.
        fakes.tagging
            = SpeakerTaggedTranscriptionResult { QStringLiteral(" \n"), summary({}, std::nullopt), std::nullopt };
        fakes.transcription = c.transcription;
        const auto failure = failureOf(fakes.rerun(c.tagging));
        EXPECT_EQ(failure, (decltype(failure)(TranscriptionLabRunnerError::transcriptionFailed)));
        // A failed transcription ends the rerun before any profile is resolved, but not before the
        // release.
        EXPECT_FALSE(fakes.calls.contains(QStringLiteral("resolve")));
        EXPECT_EQ(fakes.releases, 1);
        EXPECT_EQ(fakes.calls.last(), QStringLiteral("release"));
    }
}

TEST(TranscriptionLabRunner, TheReleaseWaitsForTheLastAwaitedDependencyOfEachRoad)
{
    struct Case {
        const char* name;
        bool tagging;
        std::optional<QString> filtered;
        QString holdBack;
    };
    // Each road is held at different steps, so an early release would show at a step in the middle
    // as well as at the last one.
    const Case cases[] = {
        { "plain road held at the transcription", false, std::nullopt, QStringLiteral("transcribe") },
        { "plain road held at the model load", false, std::nullopt, QStringLiteral("load model-x") },
        { "tagging road held at the resolver", true, QStringLiteral("hello"), QStringLiteral("resolve") },
        { "tagging road held at the tagging", true, QStringLiteral("hello"), QStringLiteral("tag") },
        { "fallback road held at the resolver", true, QStringLiteral(" "), QStringLiteral("resolve") },
        { "fallback road held at the transcription", true, QStringLiteral(" "), QStringLiteral("transcribe") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.holdBack = c.holdBack;
        fakes.tagging = SpeakerTaggedTranscriptionResult { c.filtered,
            summary({ { QStringLiteral("A"), 0, 1, true } }, QStringLiteral("A")), std::nullopt };
        auto future = fakes.rerun(c.tagging);
        // Gives a release that comes too early the chance to run before the checks below.
        drainEvents();
        // Stops the test if the named step was never reached, since calling an empty function
        // would throw.
        ASSERT_TRUE(fakes.pending);
        EXPECT_FALSE(future.isFinished());
        EXPECT_EQ(fakes.releases, 0);
        // Nothing may start after the held step until it answers, so it has to be the last call in
        // the log.
        EXPECT_EQ(fakes.calls.last(), c.holdBack);
        fakes.pending();
        EXPECT_EQ(failureOf(future).index(), 0u);
        EXPECT_EQ(fakes.releases, 1);
        EXPECT_EQ(fakes.calls.last(), QStringLiteral("release"));
    }
}

TEST(TranscriptionLabRunner, ARerunKeepsItsDependenciesAfterTheRunnerIsGone)
{
    Fakes fakes;
    fakes.holdBack = QStringLiteral("transcribe");
    QFuture<TranscriptionLabTranscriptionResult> future;
    {
        // The runner is destroyed at the end of this block while the transcription is still held,
        // so what follows the answer cannot reach into the runner.
        auto runner = fakes.runner();
        future = runner.rerunTranscription(
            entry(), QStringLiteral("m"), false, [] { return true; }, [&] { ++fakes.releases; });
    }
    ASSERT_TRUE(fakes.pending);
    fakes.pending();
    EXPECT_EQ(resultOf(future), plain(QStringLiteral("whole recording")));
    EXPECT_EQ(fakes.releases, 1);
}

TEST(TranscriptionLabRunner, TheTargetIdentityTextJoinsTheSegmentsOfEveryLabelOfThatPerson)
{
    // Listed out of time order, with blanks around one text. Sorted by start, trimmed and joined
    // with a single blank, the segments of A and B give "hello world", and C at 2.0 falls away
    // once it is another person.
    const QList<Segment> segments {
        Segment(QStringLiteral("B"), 4.0, 5.0, QStringLiteral("world")),
        Segment(QStringLiteral("A"), 0.5, 2.0, QStringLiteral(" hello ")),
        Segment(QStringLiteral("C"), 2.0, 3.0, QStringLiteral("other")),
    };
    struct Case {
        const char* name;
        QList<Profile> profiles;
        QList<Segment> segments;
        QString expected;
    };
    // The target is label A throughout. Other labels join it when both are marked as the user or
    // both carry the same voice; two absent voices are no match. Without a profile for A no
    // identity is known, so the marks on B and C do not help. Segments go by start, then by end,
    // and full ties keep their given order: "zero" starts at 0, then "second" comes before "first"
    // because it is listed first, which needs a stable sort.
    const Case cases[] = {
        { "labels marked as the user count as one person",
            { profile(QStringLiteral("A"), true), profile(QStringLiteral("B"), true),
                profile(QStringLiteral("C"), false) },
            segments, QStringLiteral("hello world") },
        { "labels linked to the same voice count as one person",
            { profile(QStringLiteral("C"), false), profile(QStringLiteral("A"), false, voiceID),
                profile(QStringLiteral("B"), false, voiceID) },
            segments, QStringLiteral("hello world") },
        { "profiles without a voice never match by voice",
            { profile(QStringLiteral("A"), false), profile(QStringLiteral("B"), false),
                profile(QStringLiteral("C"), false) },
            segments, QStringLiteral("hello") },
        { "without a profile of the target the filtered text stays",
            { profile(QStringLiteral("B"), true), profile(QStringLiteral("C"), true) }, segments,
            QStringLiteral("hello") },
        { "blank segments of the identity leave the filtered text",
            { profile(QStringLiteral("A"), true), profile(QStringLiteral("B"), true) },
            { Segment(QStringLiteral("A"), 0, 1, QStringLiteral("  ")),
                Segment(QStringLiteral("B"), 1, 2, QStringLiteral("\n")) },
            QStringLiteral("hello") },
        { "equal times keep the transcript order",
            { profile(QStringLiteral("A"), true), profile(QStringLiteral("B"), true) },
            { Segment(QStringLiteral("B"), 1, 2, QStringLiteral("second")),
                Segment(QStringLiteral("A"), 1, 2, QStringLiteral("first")),
                Segment(QStringLiteral("A"), 0, 3, QStringLiteral("zero")) },
            QStringLiteral("zero second first") },
        { "equal starts go by their end", { profile(QStringLiteral("A"), true), profile(QStringLiteral("B"), true) },
            { Segment(QStringLiteral("B"), 1, 4, QStringLiteral("long")),
                Segment(QStringLiteral("A"), 1, 2, QStringLiteral("short")) },
            QStringLiteral("short long") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        // The filtered text "hello" is what remains when the joined segments give nothing usable.
        fakes.tagging = SpeakerTaggedTranscriptionResult { QStringLiteral("hello"),
            summary({ { QStringLiteral("A"), 0.5, 2, true } }, QStringLiteral("A")),
            SpeakerTaggedTranscript { c.segments } };
        fakes.profiles = c.profiles;
        const auto result = resultOf(fakes.rerun(true));
        EXPECT_EQ(result.rawTranscription, c.expected);
        // Joining labels changes only the text; the tagged transcript is returned as the engine
        // gave it.
        EXPECT_EQ(result.speakerTaggedTranscript, fakes.tagging->speakerTaggedTranscript);
        EXPECT_EQ(result.speakerProfiles, c.profiles);
        EXPECT_EQ(fakes.calls.last(), QStringLiteral("release"));
    }
}

TEST(TranscriptionLabRunner, WithoutATargetOrATranscriptTheFilteredTextIsTrimmed)
{
    Fakes fakes;
    // A transcript is present but no target is named, so even profiles marked as the user select
    // no segments. The result is the trimmed filtered text, not "x".
    fakes.tagging = SpeakerTaggedTranscriptionResult { QStringLiteral("  hello\n"), summary({}, std::nullopt),
        SpeakerTaggedTranscript { { Segment(QStringLiteral("A"), 0, 1, QStringLiteral("x")) } } };
    fakes.profiles = { profile(QStringLiteral("A"), true), profile(QStringLiteral("B"), true) };
    EXPECT_EQ(resultOf(fakes.rerun(true)).rawTranscription, QStringLiteral("hello"));
}

TEST(TranscriptionLabRunner, TheOneSpeakerRepairRebuildsOrDropsTheTaggedTranscript)
{
    const SpeakerTaggedTranscript tagged { { Segment(QStringLiteral("A"), 0, 1, QStringLiteral("tagged words")) } };
    // The repaired segment runs from the earliest start, 0.4, to the latest end, 5.5. Its evidence
    // is that whole stretch, 5.5 - 0.4 = 5.1, and not the sum of the spans, 1.6 + 2.5 = 4.1.
    const SpeakerTaggedTranscript repaired { { Segment(QStringLiteral("A"), 0.4, 5.5, QStringLiteral("hi there"),
        Attribution(
            QStringLiteral("A"), std::nullopt, std::nullopt, 0.5, 5.1, Attribution::Source::singleSpeakerFallback)) } };
    // One span is kept and the other is not, and both count for the repaired range.
    const QList<DiarizationSummary::Span> oneSpeaker { { QStringLiteral("A"), 0.4, 2.0, false },
        { QStringLiteral("A"), 3.0, 5.5, true } };
    const QList<DiarizationSummary::Span> twoSpeakers { { QStringLiteral("A"), 0.4, 2.0, true },
        { QStringLiteral("B"), 3.0, 5.5, false } };
    struct Case {
        const char* name;
        std::optional<Reason> reason;
        QList<DiarizationSummary::Span> spans;
        std::optional<SpeakerTaggedTranscript> expected;
    };
    // Repair depends on the fallback reason and on the number of speakers in the spans. With one
    // speaker the segment is rebuilt. With two speakers and an empty filtered text no single owner
    // exists, so the transcript is dropped. Other reasons, or none, leave the engine's transcript
    // alone. Spans from 1.0 to 1.0 cover no time and give no segment.
    const Case cases[] = {
        { "one detected speaker gets one segment over all its spans", Reason::singleDetectedSpeaker, oneSpeaker,
            repaired },
        { "an empty filtered text with one speaker is repaired too", Reason::emptyFilteredTranscription, oneSpeaker,
            repaired },
        { "an empty filtered text with two speakers drops the tagging's transcript", Reason::emptyFilteredTranscription,
            twoSpeakers, std::nullopt },
        { "an ambiguous dominant speaker keeps the tagging's transcript", Reason::ambiguousDominantSpeaker, twoSpeakers,
            tagged },
        { "no fallback keeps the tagging's transcript", std::nullopt, oneSpeaker, tagged },
        { "zero-length spans leave no transcript", Reason::singleDetectedSpeaker,
            QList<DiarizationSummary::Span> {
                { QStringLiteral("A"), 1.0, 1.0, true }, { QStringLiteral("A"), 1.0, 1.0, false } },
            std::nullopt },
        { "no spans leave no transcript", Reason::singleDetectedSpeaker, {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.transcription = QStringLiteral("  hi there  ");
        // Without filtered text the whole recording is used, and its trimmed form "hi there" also
        // becomes the text of the repaired segment.
        fakes.tagging = SpeakerTaggedTranscriptionResult { std::nullopt,
            summary(c.spans, QStringLiteral("A"), c.reason), tagged };
        const auto result = resultOf(fakes.rerun(true));
        EXPECT_EQ(result.rawTranscription, QStringLiteral("hi there"));
        EXPECT_EQ(result.speakerTaggedTranscript, c.expected);
        // The resolver must see the transcript after the repair, the same one that the result
        // carries.
        EXPECT_EQ(fakes.resolvedWithTranscript, c.expected);
        // An absent transcript never equals a present one, so this part runs for the two repaired
        // cases only.
        if (c.expected == repaired) {
            const auto& segment = result.speakerTaggedTranscript->segments.first();
            EXPECT_EQ(segment.attribution.source, Attribution::Source::singleSpeakerFallback);
            EXPECT_DOUBLE_EQ(segment.attribution.confidence, 0.5);
            EXPECT_NEAR(segment.attribution.evidenceDuration, 5.1, 1e-9);
            EXPECT_FALSE(segment.attribution.recognizedVoiceID.has_value());
            EXPECT_FALSE(segment.attribution.displayName.has_value());
        }
    }
}

TEST(TranscriptionLabRunner, TheTinyWhisperModelTranscribesTheArchivedSpokenClip)
{
    QTemporaryDir work;
    QString error;
    const auto clip = SpokenClip::make(work, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    TranscriptionLabStore store(work.filePath(QStringLiteral("lab")));
    const auto e = entry();
    const auto wav = WavFile::serializePlayableArchiveAudioBuffer(clip->samples);
    ASSERT_TRUE(wav.has_value());
    // The entry has to be in the archive before the rerun, because the audio loader below reads
    // the file back from there.
    ASSERT_TRUE(store.insert(e, *wav, { 0.5, 0.25 }).has_value());

    // The transcriber takes a bare pointer to the manager and the callbacks refer to the locals
    // here, so all of them must outlive the rerun.
    auto manager = TinyWhisperModel::manager(work);
    SpeechTranscriber transcriber(manager.get());
    CorrectionStore corrections(std::make_shared<UserDefaults>());
    const TranscriptionLabRunner runner(
        [&store](const TranscriptionLabEntry& archived) {
            QFile file(*store.audioURL(archived.audioFileName));
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error(file.errorString().toStdString());
            }
            auto samples = WavFile::deserializeArchivedAudioBuffer(file.readAll());
            if (!samples) {
                throw std::runtime_error("undecodable audio");
            }
            return *samples;
        },
        [&manager](const QString& name) { return manager->loadModel(name); },
        [&transcriber](const std::vector<float>& samples) { return transcriber.transcribe(samples); }, {},
        [](const QUuid&, const std::vector<float>&, const DiarizationSummary&,
            const std::optional<SpeakerTaggedTranscript>&) {
            return QtFuture::makeReadyFuture(QList<TranscriptionLabSpeakerProfile>());
        },
        [](const QString& text, const QString&, LocalCleanupModelKind) {
            return QtFuture::makeReadyFuture(TextCleanerResult { text, {}, std::nullopt, true });
        },
        &corrections, CleanupPromptBuilder(4000));

    int releases = 0;
    // Tagging is requested, but this runner was built without an engine, so the rerun takes the
    // plain road and returns no summary.
    auto future = runner.rerunTranscription(
        e, TinyWhisperModel::modelName(), true, [] { return true; }, [&] { ++releases; });
    // Loading and running a real model takes far longer than a fake, so this wait has its own
    // limit; resultOf then finds the future finished.
    ASSERT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(120)));
    const auto result = resultOf(future);
    // The exact words are left open, as they depend on the model. Only non-empty, trimmed text is
    // required.
    EXPECT_FALSE(result.rawTranscription.trimmed().isEmpty());
    EXPECT_EQ(result.rawTranscription, result.rawTranscription.trimmed());
    EXPECT_FALSE(result.diarizationSummary.has_value());
    EXPECT_EQ(releases, 1);
}

TEST(TranscriptionLabRunnerCleanup, TheWindowBlockFollowsTheSwitchAndTheCapturedText)
{
    const QString base = QStringLiteral("Base prompt.");
    // The captured text is expected straight after the rules, with nothing in between.
    const QString rules = CleanupPromptBuilder::windowRules();
    const QString close = QStringLiteral("\n</WINDOW-OCR-CONTENT>");
    // 5000 characters, with the letter changing at 3990. The first 4000 are therefore 3990 times
    // "a" and 10 times "b", which shows that the cut keeps the beginning.
    const QString longText = QString(3990, QLatin1Char('a')) + QString(1010, QLatin1Char('b'));
    struct Case {
        const char* name;
        std::optional<QString> windowText;
        bool include;
        QString expected;
    };
    // Absent and empty text differ: without a captured context there is no block, while an empty
    // one still gets the rules and the closing tag.
    const Case cases[] = {
        { "switched on without captured text gives no block", std::nullopt, true, base },
        { "switched off with captured text gives no block", QStringLiteral("Inbox"), false, base },
        { "captured text is placed between the tags", QStringLiteral("Inbox"), true,
            base + rules + QStringLiteral("Inbox") + close },
        { "long captured text is cut to 4000 characters", longText, true, base + rules + longText.left(4000) + close },
        { "empty captured text still gets the block", QString(), true, base + rules + close },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        const auto result = resultOf(fakes.cleanup(entry(c.windowText), c.include, base));
        // The prompt sent to the cleaner and the one reported in the result must be the same.
        EXPECT_EQ(fakes.promptSeen, c.expected);
        ASSERT_TRUE(result.transcript.has_value());
        EXPECT_EQ(result.transcript->prompt, c.expected);
    }
}

TEST(TranscriptionLabRunnerCleanup, TheCorrectionListsAreReadWhenTheRerunStarts)
{
    Fakes fakes;
    fakes.corrections.updatePreferredTranscriptions(QStringLiteral("VorntSaffel"));
    fakes.corrections.updateCommonlyMisheard(QStringLiteral("vornt saffle -> VorntSaffel"));
    // Uses the same limit as the fakes' builder and no window text, matching an entry without a
    // context even though the switch is on.
    const auto expected = CleanupPromptBuilder(4000).buildPrompt(QStringLiteral("Base prompt."), std::nullopt,
        fakes.corrections.preferredTranscriptions(), fakes.corrections.commonlyMisheard(), true);
    // Makes sure that the lists do change the prompt; otherwise the comparison below would also
    // pass for a runner that ignores them.
    ASSERT_TRUE(expected.contains(QStringLiteral("<CORRECTION-HINTS>")));
    resultOf(fakes.cleanup(entry(), true));
    EXPECT_EQ(fakes.promptSeen, expected);
}

TEST(TranscriptionLabRunnerCleanup, TheResultKeepsTheBuiltPromptWithTheCleanersExchange)
{
    struct Case {
        const char* name;
        TextCleanerResult answer;
        TranscriptionLabCleanupResult expected;
    };
    // With no window text and empty correction lists, the built prompt is the base prompt
    // unchanged.
    const QString built = QStringLiteral("Base prompt.");
    // Input and output come from the cleaner when it reports them, but the prompt is always the
    // built one. Without a report, the text given to the rerun stands in as the input, the output
    // stays absent, and the fallback flag is passed on.
    const Case cases[] = {
        { "a cleaner reporting another prompt",
            TextCleanerResult { QStringLiteral("Cleaned."), {},
                TextCleanerTranscript {
                    QStringLiteral("other prompt"), QStringLiteral("<in>raw</in>"), QStringLiteral("out") },
                false },
            TranscriptionLabCleanupResult { QStringLiteral("Cleaned."), false,
                TranscriptionLabCleanupTranscript { built, QStringLiteral("<in>raw</in>"), QStringLiteral("out") } } },
        { "a fallback without a transcript", TextCleanerResult { QStringLiteral("raw"), {}, std::nullopt, true },
            TranscriptionLabCleanupResult { QStringLiteral("raw"), true,
                TranscriptionLabCleanupTranscript { built, QStringLiteral("raw"), std::nullopt } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fakes fakes;
        fakes.cleanerAnswer = c.answer;
        EXPECT_EQ(resultOf(fakes.cleanup(entry(), true)), c.expected);
        // Cleanup works on text alone, so no audio is read and no speech model is loaded.
        EXPECT_EQ(fakes.calls,
            (QStringList { QStringLiteral("acquire"), QStringLiteral("clean raw"), QStringLiteral("release") }));
        EXPECT_EQ(fakes.releases, 1);
    }
}

TEST(TranscriptionLabRunnerCleanup, ABusyPipelineFailsWithoutCleaningOrReleasing)
{
    Fakes fakes;
    fakes.acquireAnswer = false;
    const auto failure = failureOf(fakes.cleanup(entry(), true));
    EXPECT_EQ(failure, (decltype(failure)(TranscriptionLabRunnerError::pipelineBusy)));
    // No "clean raw" in the log: the pipeline is asked for before the cleaner is called.
    EXPECT_EQ(fakes.calls, QStringList { QStringLiteral("acquire") });
    EXPECT_EQ(fakes.releases, 0);
}

TEST(TranscriptionLabRunnerCleanup, TheReleaseWaitsForTheCleaner)
{
    Fakes fakes;
    // The logged name includes the text being cleaned, so the held step is the cleaner called with
    // "raw".
    fakes.holdBack = QStringLiteral("clean raw");
    auto future = fakes.cleanup(entry(), false);
    drainEvents();
    ASSERT_TRUE(fakes.pending);
    // The cleaner has been called but has not answered, so the pipeline must still be held.
    EXPECT_EQ(fakes.releases, 0);
    fakes.pending();
    EXPECT_EQ(resultOf(future).correctedTranscription, QStringLiteral("Cleaned."));
    EXPECT_EQ(fakes.releases, 1);
}
