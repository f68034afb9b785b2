/*
 * Checks the wording that the summary view builds from a visualization, calling its static text
 * functions without creating a widget. The main sentence is assembled from the speaker count, the
 * target's name, a duration and, after a fallback, the reason in brackets; the tests cover those
 * parts separately and then joined. Spans carry both the names and the included durations, so most
 * cases differ just in their spans, target and fallback fields. One test changes the process-wide
 * default locale and has to put it back.
 */
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using Visualization = TranscriptionLabDiarizationSummaryView::Visualization;
using Span = Visualization::Span;
using Reason = DiarizationSummary::FallbackReason;

// Sets both trailing flags from one argument, so a span here is either fully included or fully
// left out.
Span summarySpan(const char* speaker, const char* name, double start, double end, bool included)
{
    return Span { QString::fromUtf8(speaker), QString::fromUtf8(name), start, end, included, included };
}

TEST(TranscriptionLabDiarizationSummaryView, FallbackReasonTextsAreLowerCasePhrasesWithoutFinalPunctuation)
{
    const std::pair<Reason, const char*> cases[] = {
        { Reason::noUsableSpeakerSpans, "no usable speaker spans" },
        { Reason::noSpeakerReachedThreshold, "no speaker reached the selection threshold" },
        { Reason::ambiguousDominantSpeaker, "speaker split was too close to call" },
        { Reason::singleDetectedSpeaker, "only one speaker was detected" },
        { Reason::insufficientKeptAudio, "kept audio was too short" },
        { Reason::filteredAudioExtractionFailed, "filtered audio extraction failed" },
        { Reason::emptyFilteredTranscription, "filtered transcription came back empty" },
    };
    // Ties the table to the enum: a reason added to allCases without a row here fails the test
    // before the phrases are compared.
    ASSERT_EQ(std::size(cases), allCases<Reason>().size());
    for (const auto& [reason, text] : cases) {
        const QString phrase = TranscriptionLabDiarizationSummaryView::fallbackReasonText(reason);
        EXPECT_EQ(phrase.toStdString(), text);
        // The phrase is placed in brackets inside the summary sentence, which brings its own full
        // stop; a capital or a final mark would read wrongly there.
        EXPECT_EQ(phrase, phrase.toLower());
        EXPECT_FALSE(phrase.back().isPunct()) << text;
    }
}

struct SummaryCase {
    const char* name;
    Visualization visualization;
    const char* sentence;
};

TEST(TranscriptionLabDiarizationSummaryView, SummarySentenceFollowsSpeakersFallbackAndTarget)
{
    // All defaults: without spans the sentence names no count, not even "0 speakers".
    Visualization none;

    Visualization single;
    single.spans = { summarySpan("S1", "Ann", 0, 3, true) };
    single.targetSpeakerID = QStringLiteral("S1");
    single.usedFallback = true;
    single.fallbackReason = Reason::singleDetectedSpeaker;

    // Differs from the previous case in the reason alone, so the two expected sentences differ
    // just by the bracketed part.
    Visualization fallbackWithoutReason = single;
    fallbackWithoutReason.fallbackReason.reset();

    Visualization kept;
    kept.spans = { summarySpan("S1", "Ann", 0, 2, true) };
    kept.targetSpeakerID = QStringLiteral("S1");
    kept.keptAudioDuration = 2;

    // The included spans add up to 3 + 1.2 = 4.2 s while 3 s were kept. With a second included
    // speaker the sentence gives the included total.
    Visualization twoIncluded;
    twoIncluded.spans = { summarySpan("S1", "Ann", 0, 3, true), summarySpan("S2", "Bob", 3, 4.2, true) };
    twoIncluded.targetSpeakerID = QStringLiteral("S1");
    twoIncluded.keptAudioDuration = 3;

    // Ann has two of the five spans, so speakers are counted once each: 4 in all, and 4 - 1 = 3
    // besides the target. Both her spans still count towards the 5.0 s.
    Visualization fourIncluded;
    fourIncluded.spans = { summarySpan("S1", "Ann", 0, 1, true), summarySpan("S2", "Bob", 1, 2, true),
        summarySpan("S3", "Cy", 2, 3, true), summarySpan("S4", "Di", 3, 4, true),
        summarySpan("S1", "Ann", 4, 5, true) };
    fourIncluded.targetSpeakerID = QStringLiteral("S1");

    // Two speakers are tagged but one is included, so the sentence uses the kept duration and
    // names the target alone.
    Visualization twoSpeakersOneKept;
    twoSpeakersOneKept.spans
        = { summarySpan("S1", "Speaker 1", 0, 4.3, true), summarySpan("S2", "Speaker 2", 4.3, 6, false) };
    twoSpeakersOneKept.targetSpeakerID = QStringLiteral("S1");
    twoSpeakersOneKept.keptAudioDuration = 4.3;

    // With neither a target nor a fallback there is nothing to say after the count.
    Visualization noTarget;
    noTarget.spans = { summarySpan("S1", "Ann", 0, 1, false), summarySpan("S2", "Bob", 1, 2, false) };

    const SummaryCase cases[] = {
        { "no spans", none, "Speaker tagging ran." },
        { "single speaker fallback", single,
            "Tagged 1 speaker, but transcription fell back to the full recording (only one speaker was detected)." },
        { "fallback without reason", fallbackWithoutReason,
            "Tagged 1 speaker, but transcription fell back to the full recording." },
        { "target kept", kept, "Tagged 1 speaker and kept 2.0s from Ann." },
        { "two included", twoIncluded, "Tagged 2 speakers and transcribed 4.2s from Ann + 1 matching speaker." },
        { "four included", fourIncluded, "Tagged 4 speakers and transcribed 5.0s from Ann + 3 matching speakers." },
        { "two speakers one kept", twoSpeakersOneKept, "Tagged 2 speakers and kept 4.3s from Speaker 1." },
        { "no target", noTarget, "Tagged 2 speakers." },
    };
    for (const auto& [name, visualization, sentence] : cases) {
        EXPECT_EQ(TranscriptionLabDiarizationSummaryView::summaryText(visualization).toStdString(), sentence) << name;
    }
}

TEST(TranscriptionLabDiarizationSummaryView, IncludedSpeakerTextNamesTheTargetAloneBelowTwoIncludedSpeakers)
{
    Visualization visualization;
    // Bob is tagged but not included, so he must not be counted as a matching speaker.
    visualization.spans = { summarySpan("S1", "Ann", 0, 1, true), summarySpan("S2", "Bob", 1, 2, false) };
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::includedSpeakerSummaryText(visualization, QStringLiteral("S1"))
                  .toStdString(),
        "Ann");
    // a target that no span names is shown by its id
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::includedSpeakerSummaryText(visualization, QStringLiteral("S9"))
                  .toStdString(),
        "S9");
}

TEST(TranscriptionLabDiarizationSummaryView, DurationsRoundToOneDecimalWithAFullStopInEveryLocale)
{
    // A default-constructed QLocale copies the current default, which is restored below because it
    // is shared by the whole process. The checks in between are non-fatal, so a failing one
    // doesn't skip the restore.
    const QLocale previous;
    // German writes 1234.56 with a decimal comma and a dot between thousands, so text that
    // followed the default locale would differ from what is expected here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::formattedDuration(3.44).toStdString(), "3.4s");
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::formattedDuration(1234.56).toStdString(), "1234.6s");
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::formattedDuration(0.04).toStdString(), "0.0s");
    QLocale::setDefault(previous);
    // The singular is for exactly 1; 0 takes the plural.
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::formattedSpeakerCount(1).toStdString(), "1 speaker");
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::formattedSpeakerCount(0).toStdString(), "0 speakers");
    EXPECT_EQ(TranscriptionLabDiarizationSummaryView::formattedSpeakerCount(12).toStdString(), "12 speakers");
}

} // namespace
