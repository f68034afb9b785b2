/*
 * Checks which speakers a diarization strip shows and includes, how they are named, and how the
 * tagged transcript is written out. The first test fills the value type by hand; the others open a
 * lab entry on a controller with stubbed answers and read the results through it. To get a rerun's
 * data a test sets the stub's answer first, then starts the rerun and waits for it with finish().
 * Names and strips are read from the controller again after each change, since a copy taken
 * earlier would not show it.
 */
#include "Lab/TranscriptionLabController.h"

#include "TranscriptionLabControllerTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace labtest;
using Visualization = TranscriptionLabController::DiarizationVisualization;

namespace {

const QUuid e1 = uuid(1);

DiarizationSummary summaryOf(
    QList<DiarizationSummary::Span> spans, std::optional<QString> target = std::nullopt, bool usedFallback = false)
{
    DiarizationSummary s;
    s.spans = std::move(spans);
    s.targetSpeakerID = std::move(target);
    s.usedFallback = usedFallback;
    // Fixed and unrelated to the spans, so a test can tell a stored duration that is passed on
    // from one added up anew.
    s.keptAudioDuration = 1.5;
    return s;
}

struct Lab : Opened {
    // The summary comes first because each test passes one, even if it is nullopt; the base class
    // takes it last.
    Lab(std::optional<DiarizationSummary> stored, QList<TranscriptionLabSpeakerProfile> profiles = {},
        QList<RecognizedVoiceProfile> voices = {})
        : Opened(std::move(profiles), std::move(voices), std::move(stored))
    {
    }

    // Reads the optional without a check, so it may only be called while the open entry has a
    // summary.
    QStringList included() const { return controller->diarizationVisualization()->includedSpeakerIDsInDisplayOrder(); }
};

} // namespace

TEST(DiarizationVisualization, TheDerivedValues)
{
    Visualization v;
    // The two flags at the end are "kept" and "included". C's span runs backwards from 5 to 4 and
    // is included without being kept, which makes it the edge case for the values below.
    v.spans = { { QStringLiteral("A"), QStringLiteral("Ann"), 0, 1, true, true },
        { QStringLiteral("B"), QStringLiteral("B"), 1, 2, false, false },
        { QStringLiteral("A"), QStringLiteral("Ann"), 2, 3.5, true, true },
        { QStringLiteral("C"), QStringLiteral("Cleo"), 5, 4, false, true } };
    // A has two spans but is listed once, at the place of its first one.
    EXPECT_EQ(
        v.speakerIDsInDisplayOrder(), (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
    EXPECT_EQ(v.includedSpeakerIDsInDisplayOrder(), (QStringList { QStringLiteral("A"), QStringLiteral("C") }));
    // A gives 1 + 1.5 seconds. B is not included, and C's backward span adds nothing, where a
    // plain subtraction would take a second away.
    EXPECT_DOUBLE_EQ(v.includedTranscriptDuration(), 2.5);
    EXPECT_EQ(v.displayName(QStringLiteral("C")), QStringLiteral("Cleo"));
    // An ID without any span stands in for its own name.
    EXPECT_EQ(v.displayName(QStringLiteral("Z")), QStringLiteral("Z"));
}

TEST(DiarizationVisualization, WhichSpeakersTheTranscriptKeeps)
{
    const auto v1 = voice(1, QStringLiteral("Ann's voice"));
    // Only A is kept, so any other speaker in an expected list got there through the fallback, a
    // shared voice or a user mark.
    const QList<DiarizationSummary::Span> spans { { QStringLiteral("A"), 0, 1, true },
        { QStringLiteral("B"), 1, 2, false }, { QStringLiteral("C"), 2, 3, false },
        { QStringLiteral("D"), 3, 4, false } };
    struct Case {
        const char* name;
        DiarizationSummary summary;
        QList<TranscriptionLabSpeakerProfile> profiles;
        QStringList included;
    };
    // Links and marks count only when there is a target with a stored profile. Others then join it
    // by sharing its voice, or by being marked as the user when the target is marked too. In the
    // last case A's own mark is false, so the mark that lets D in has to come through A's linked
    // voice.
    const Case cases[] = {
        { "a fallback includes every speaker", summaryOf(spans, QStringLiteral("A"), true), {},
            { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D") } },
        { "without a target exactly the kept speakers", summaryOf(spans),
            { speaker(e1, QStringLiteral("B"), QString(), true) }, { QStringLiteral("A") } },
        { "a target without a stored profile gives the kept speakers", summaryOf(spans, QStringLiteral("A")),
            { speaker(e1, QStringLiteral("B"), QString(), true), speaker(e1, QStringLiteral("C"), QString(), true) },
            { QStringLiteral("A") } },
        { "a speaker linked to the target's voice is included", summaryOf(spans, QStringLiteral("A")),
            { speaker(e1, QStringLiteral("A"), QString(), false, v1.id),
                speaker(e1, QStringLiteral("C"), QString(), false, v1.id), speaker(e1, QStringLiteral("D")) },
            { QStringLiteral("A"), QStringLiteral("C") } },
        { "a speaker marked as the user is included with a target marked too", summaryOf(spans, QStringLiteral("A")),
            { speaker(e1, QStringLiteral("A"), QString(), true), speaker(e1, QStringLiteral("B"), QString(), true),
                speaker(e1, QStringLiteral("D")) },
            { QStringLiteral("A"), QStringLiteral("B") } },
        { "a speaker marked as the user is not included with an unmarked target", summaryOf(spans, QStringLiteral("A")),
            { speaker(e1, QStringLiteral("A"), QString(), false, v1.id),
                speaker(e1, QStringLiteral("B"), QString(), true) },
            { QStringLiteral("A") } },
        { "the user mark may come from the linked voice", summaryOf(spans, QStringLiteral("A")),
            { speaker(e1, QStringLiteral("A"), QString(), false, uuid(902)),
                speaker(e1, QStringLiteral("D"), QString(), true) },
            { QStringLiteral("A"), QStringLiteral("D") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab(c.summary, c.profiles, { v1, voice(2, QStringLiteral("Me"), true) });
        EXPECT_EQ(lab.included(), c.included);
        const auto v = *lab.controller->diarizationVisualization();
        EXPECT_EQ(v.spans.size(), 4);
        // Kept and included are separate: in the fallback case B is included, yet its span still
        // says that it was not kept.
        EXPECT_EQ(v.spans[1].isKept, false);
        // The spans end at 4, so this length belongs to the recording and is not taken from the
        // last span.
        EXPECT_EQ(v.audioDuration, 6.5);
        EXPECT_EQ(v.keptAudioDuration, 1.5);
        EXPECT_EQ(v.targetSpeakerID, c.summary.targetSpeakerID);
        EXPECT_EQ(v.usedFallback, c.summary.usedFallback);
    }
}

TEST(DiarizationVisualization, ARenameShowsAtTheNextRead)
{
    Lab lab(summaryOf({ { QStringLiteral("A"), 0.4, 5.5, true }, { QStringLiteral("B"), 3, 4, false } }),
        { speaker(e1, QStringLiteral("A"), QStringLiteral("Speaker A")) });
    SpeakerTaggedTranscript transcript { { SpeakerTaggedTranscript::Segment(
                                               QStringLiteral("A"), 0.4, 5.5, QStringLiteral("hello")),
        SpeakerTaggedTranscript::Segment(QStringLiteral("B"), 3.0, 4.0, QStringLiteral("world")) } };
    // Hands back the stored summary and profiles with the new transcript, so the speaker names are
    // the same before and after the rerun.
    lab.stubs.transcriptionAnswer = TranscriptionLabTranscriptionResult { QStringLiteral("hello"),
        *lab.stubs.entries[0].diarizationSummary, transcript, lab.stubs.profiles[e1] };
    finish(lab.controller->rerunTranscription());
    EXPECT_EQ(
        lab.controller->diarizationVisualization()->displayName(QStringLiteral("A")), QStringLiteral("Speaker A"));

    // No rerun follows. The strip and the transcript text must both pick up the new name at the
    // next read, so neither may hold on to names from the time of the rerun.
    lab.controller->updateSpeakerDisplayName(QStringLiteral("Ann"), QStringLiteral("A"));
    EXPECT_EQ(lab.controller->diarizationVisualization()->spans[0].displayName, QStringLiteral("Ann"));
    // B has no stored profile and therefore keeps its ID as the name.
    EXPECT_EQ(lab.controller->diarizationVisualization()->spans[1].displayName, QStringLiteral("B"));
    EXPECT_EQ(lab.controller->displayedSpeakerTaggedTranscriptText(),
        QStringLiteral("[Ann | 0.4s-5.5s]\nhello\n\n[B | 3.0s-4.0s]\nworld"));
}

TEST(DiarizationVisualization, TheTranscriptTextKeepsTheDecimalPointInEveryLocale)
{
    Lab lab(std::nullopt);
    lab.stubs.transcriptionAnswer = TranscriptionLabTranscriptionResult { QStringLiteral("x"), summaryOf({}),
        SpeakerTaggedTranscript {
            { SpeakerTaggedTranscript::Segment(QStringLiteral("A"), 3, 12.24, QStringLiteral("words")) } },
        {} };
    finish(lab.controller->rerunTranscription());
    // A default-constructed QLocale is the current default. That setting is shared by the whole
    // process, so it is kept here and put back before later tests can notice the change.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto text = lab.controller->displayedSpeakerTaggedTranscriptText();
    QLocale::setDefault(before);
    // Times have one decimal, so 12.24 becomes 12.2. A German number format would write "12,2".
    EXPECT_EQ(text, QStringLiteral("[A | 3.0s-12.2s]\nwords"));

    lab.stubs.transcriptionAnswer
        = TranscriptionLabTranscriptionResult { QStringLiteral("x"), summaryOf({}), SpeakerTaggedTranscript {}, {} };
    finish(lab.controller->rerunTranscription());
    // A transcript without segments gives a text that is present but empty; after closing there is
    // no text at all. Callers can tell the two apart.
    EXPECT_EQ(lab.controller->displayedSpeakerTaggedTranscriptText(), QString());
    lab.controller->closeDetail();
    EXPECT_FALSE(lab.controller->displayedSpeakerTaggedTranscriptText().has_value());
}

TEST(DiarizationVisualization, TheRerunsStripComesFirstAndClosingRemovesAll)
{
    const auto stored = summaryOf({ { QStringLiteral("S"), 0, 1, true } });
    const auto rerun = summaryOf({ { QStringLiteral("R"), 0, 1, true } });
    Lab lab(stored);
    EXPECT_FALSE(lab.controller->experimentDiarizationVisualization().has_value());
    // Before a rerun the general strip is the stored one.
    EXPECT_EQ(lab.controller->diarizationVisualization(), lab.controller->originalDiarizationVisualization());
    EXPECT_EQ(
        lab.controller->diarizationVisualization()->speakerIDsInDisplayOrder(), QStringList { QStringLiteral("S") });

    // The answer has a summary but no transcript, which is enough for the rerun's strip to take
    // over.
    lab.stubs.transcriptionAnswer
        = TranscriptionLabTranscriptionResult { QStringLiteral("x"), rerun, std::nullopt, {} };
    finish(lab.controller->rerunTranscription());
    EXPECT_EQ(
        lab.controller->diarizationVisualization()->speakerIDsInDisplayOrder(), QStringList { QStringLiteral("R") });
    // The rerun only goes in front; the stored strip stays readable for comparison.
    EXPECT_EQ(lab.controller->originalDiarizationVisualization()->speakerIDsInDisplayOrder(),
        QStringList { QStringLiteral("S") });

    // Closing has to clear both sources, since the general strip falls back to the stored one when
    // there is no rerun.
    lab.controller->closeDetail();
    EXPECT_FALSE(lab.controller->originalDiarizationVisualization().has_value());
    EXPECT_FALSE(lab.controller->experimentDiarizationVisualization().has_value());
    EXPECT_FALSE(lab.controller->diarizationVisualization().has_value());
}
