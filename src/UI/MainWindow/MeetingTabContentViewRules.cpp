// The meeting document's rules without widgets: the tabs it offers, its date line and badges,
// "Add to Brain", the transcript's filter and states, and the find state.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"

// Turns transcript data and a few flags into the values the view draws: tab lists, strings, a
// button's state and the layout of the transcript. These functions read no member of the view, so
// equal input gives equal output. Search is the exception: it holds the query, the match count and
// a zero-based current match. A new query resets the match, a reported count pulls it back into
// range, and only then do stepping and the counter have sound numbers to work on.
QList<MeetingContentTab> MeetingTabContentView::availableContentTabs(const MeetingTranscript& transcript)
{
    if (transcript.articleBody().has_value()) {
        return { MeetingContentTab::article, MeetingContentTab::notes };
    }
    return { MeetingContentTab::notes, MeetingContentTab::transcript, MeetingContentTab::summary };
}

MeetingContentTab MeetingTabContentView::keptSelection(
    MeetingContentTab selected, const QList<MeetingContentTab>& available)
{
    // A tab that is no longer offered gives way to the first one: with transcript selected and
    // only article and notes available, the result is article.
    if (available.contains(selected)) {
        return selected;
    }
    return available.isEmpty() ? MeetingContentTab::notes : available.first();
}

QString MeetingTabContentView::dateSubtitle(const MeetingTranscript& transcript)
{
    const NoteDateFormatter formatter = MeetingMarkdownWriter::dateFormatter();
    QString text = formatter.startText(transcript.startDate());
    // Without an end date the subtitle is the start alone, with no trailing dash.
    if (const auto& end = transcript.endDate()) {
        text += QStringLiteral(" \u2014 ") + formatter.endText(*end);
    }
    return text;
}

QString MeetingTabContentView::importBadgeText(const QString& service)
{
    QString capitalised = service;
    bool wordStart = true;
    // Only the first character after a space is raised and the rest stays as given, so "my oLD
    // notes" becomes "My OLD Notes".
    for (QChar& character : capitalised) {
        if (character.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            character = character.toUpper();
            wordStart = false;
        }
    }
    return QStringLiteral("Imported from ") + capitalised;
}

QString MeetingTabContentView::segmentCountText(qsizetype count)
{
    if (count <= 0) {
        return {};
    }
    return QString::number(count) + QStringLiteral(" segments");
}

MeetingTabContentView::AddToBrainButton MeetingTabContentView::addToBrainButton(
    bool hasFile, bool isRecording, bool isGenerating)
{
    AddToBrainButton button;
    button.enabled = hasFile && !isRecording && !isGenerating;
    button.title = isGenerating ? QStringLiteral("Adding\u2026") : QStringLiteral("Add to Brain");
    button.toolTip = hasFile ? QStringLiteral("Create or update generated 2vo Vorez pages for this meeting")
                             : QStringLiteral("Save this meeting before adding it to the 2vo Vorez");
    return button;
}

QList<TranscriptSegment> MeetingTabContentView::filteredSegments(
    const QList<TranscriptSegment>& segments, const QString& searchText)
{
    if (searchText.isEmpty()) {
        return segments;
    }
    // Both sides are composed and case-folded, so an accented letter typed as one character also
    // finds the same letter stored as a base letter plus a combining accent.
    const QString needle = searchText.normalized(QString::NormalizationForm_C).toCaseFolded();
    QList<TranscriptSegment> kept;
    for (const TranscriptSegment& segment : segments) {
        if (segment.text.normalized(QString::NormalizationForm_C).toCaseFolded().contains(needle)) {
            kept.append(segment);
        }
    }
    return kept;
}

MeetingTabContentView::TranscriptContent MeetingTabContentView::transcriptContent(
    const QList<TranscriptSegment>& segments, bool isRecording, const QString& searchText, bool hasSpeakerReviewItems)
{
    TranscriptContent content;
    content.speakerReview = hasSpeakerReviewItems && searchText.isEmpty();
    // Emptiness is judged on all the segments, not on the filtered rows: a search without hits
    // shows no rows, but neither this text nor the spinner.
    content.noTranscriptText = segments.isEmpty() && !isRecording;
    content.listeningSpinner = segments.isEmpty() && isRecording;
    content.rows = filteredSegments(segments, searchText);
    content.liveLine = isRecording && !segments.isEmpty();
    return content;
}

// ---- Search ---------------------------------------------------------------------------------

void MeetingTabContentView::Search::setSearchText(const QString& text)
{
    if (text != searchText) {
        searchText = text;
        // The old index belonged to the old query's matches. Setting the same text again keeps the
        // current match.
        currentMatchIndex = 0;
    }
}

bool MeetingTabContentView::Search::toggle()
{
    if (showSearch) {
        close();
    } else {
        showSearch = true;
    }
    return showSearch;
}

void MeetingTabContentView::Search::close()
{
    showSearch = false;
    setSearchText(QString());
}

void MeetingTabContentView::Search::advanceMatch(bool forward)
{
    const int n = matchCount;
    if (n <= 0) {
        return;
    }
    // Steps wrap at both ends. Adding n first keeps the left side from going negative: with n = 3,
    // stepping back from 0 gives (0 + 3 - 1) % 3 = 2.
    currentMatchIndex = forward ? (currentMatchIndex + 1) % n : (currentMatchIndex + n - 1) % n;
}

void MeetingTabContentView::Search::reportMatchCount(int count)
{
    matchCount = count;
    // A shrunken result restarts at the first match: index 4 with a count of 3 becomes 0, and so
    // does any index with a count of 0.
    if (count <= currentMatchIndex) {
        currentMatchIndex = 0;
    }
}

QString MeetingTabContentView::Search::counterText() const
{
    if (matchCount <= 0) {
        return QStringLiteral("no matches");
    }
    return QString::number(currentMatchIndex + 1) + QStringLiteral(" / ") + QString::number(matchCount);
}
