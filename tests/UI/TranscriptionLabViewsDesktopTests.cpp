/*
 * Tests that put the transcription lab's views on screen, drive some of them with the pointer or
 * by resizing, and compare what they show and which callbacks they call. Pointer and window
 * changes take effect through the event loop, so a test first waits with spinUntil() for the state
 * it expects and then reads the details. The recording-based views share one sample entry, which a
 * test may alter in its own copy. Callbacks write to locals declared before the window, so these
 * outlive the views that hold them. Screenshots are saved along the way and count as checks of
 * their own.
 */
#include "App/TextPaneHeight.h"
#include "Lab/TranscriptionLabTextDiff.h"
#include "UI/SettingsWindow/AdaptiveRowLayout.h"
#include "UI/SettingsWindow/CompactTranscriptionLabEntryRow.h"
#include "UI/SettingsWindow/DiffReadOnlyTextPane.h"
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"
#include "UI/SettingsWindow/TranscriptionLabMetadataLine.h"
#include "UI/SettingsWindow/TranscriptionLabOutputComparison.h"
#include "UI/SettingsWindow/TranscriptionLabSourceRecordingSummary.h"
#include "UI/SettingsWindow/TranscriptionLabStageDisclosure.h"
#include "UI/SettingsWindow/TranscriptionLabStageHeaderButton.h"
#include "UI/SettingsWindow/TranscriptionLabStatusPill.h"
#include "UI/SettingsWindow/TranscriptionLabWorkshopSummary.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "UI/LabViewTestWindow.h"
#include "UI/Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

using namespace std::chrono_literals;

namespace {

// Global coordinates, because the pointer is moved and clicked in screen positions, not in those
// of a widget.
QPoint centreOf(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// The sample has both a raw and a corrected text, and a model identifier the catalog does not
// hold, so tests can see which text a row prefers and what stands in for a missing model name.
TranscriptionLabEntry labViewEntry()
{
    TranscriptionLabEntry entry;
    entry.id = QUuid(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    // Seconds are counted from 2001-01-01: 788918400 / 86400 is 9131 days, which is 25 years with
    // 6 leap days. Read as Unix time the same number would fall in 1995.
    entry.createdAt = 788918400; // 2026-01-01
    entry.audioFileName = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301.wav");
    entry.audioDuration = 12.345;
    entry.rawTranscription = QStringLiteral("the quick brown fox");
    entry.correctedTranscription = QStringLiteral("The quick brown fox.");
    entry.speechModelID = QStringLiteral("not-in-the-catalog");
    entry.cleanupModelName = QStringLiteral("Cleanup disabled");
    return entry;
}

TEST(TranscriptionLabViewsDesktop, ClickingAStageHeaderTwiceReturnsThePageFlagAndTheContentFollows)
{
    // The page, not the disclosure, owns the expanded state: the disclosure reads it through the
    // first callback and reports a wanted change through the second.
    bool pageFlag = true;
    auto* content = new QLabel(QStringLiteral("Stage content"));
    auto* disclosure = new TranscriptionLabStageDisclosure(
        QStringLiteral("Transcription"), new QLabel(QStringLiteral("Original tagged")), content,
        [&] { return pageFlag; }, [&](bool value) { pageFlag = value; });
    LabViewTestWindow window(disclosure);
    ASSERT_TRUE(window.isReady());
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(disclosure->header()->isExpanded());
    EXPECT_EQ(disclosure->header()->accessibleName(), QStringLiteral("Transcription"));

    clickAt(centreOf(disclosure->header()));
    ASSERT_TRUE(spinUntil([&] { return !pageFlag; }));
    // Read without another wait: by the time the flag has changed and the wait has returned, the
    // header and the content must have followed it.
    EXPECT_FALSE(disclosure->header()->isExpanded());
    EXPECT_EQ(disclosure->header()->chevron()->property("symbol").toString(), QStringLiteral("chevron.right"));
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-stage-collapsed")));

    // the summary is part of the header's rectangle: a click on it is a click of the header
    clickAt(centreOf(disclosure->header()->summary()));
    ASSERT_TRUE(spinUntil([&] { return pageFlag; }));
    EXPECT_TRUE(disclosure->header()->isExpanded());
    EXPECT_TRUE(spinUntil([&] { return content->isVisible(); }));
}

TEST(TranscriptionLabViewsDesktop, AStageHeaderCallsItsActionAndKeepsShowingTheStateItWasGiven)
{
    // The header gets its expanded state as a plain value and reports clicks through the callback;
    // the callback here only counts, so nothing tells the header to expand.
    int actions = 0;
    auto* header = new TranscriptionLabStageHeaderButton(
        QStringLiteral("Cleanup"), false, new QLabel(QStringLiteral("Cleaned")), [&] { ++actions; });
    LabViewTestWindow window(header);
    ASSERT_TRUE(window.isReady());
    // the far right of the row is empty space, still the header's
    clickAt(header->mapToGlobal(QPoint(header->width() - 4, header->height() / 2)));
    ASSERT_TRUE(spinUntil([&] { return actions == 1; }));
    clickAt(centreOf(header));
    ASSERT_TRUE(spinUntil([&] { return actions == 2; }));
    EXPECT_FALSE(header->isExpanded());
}

TEST(TranscriptionLabViewsDesktop, AComparisonWithoutNewOutputShowsThePlaceholderAndNeverTheOutputView)
{
    for (const bool hasNewOutput : { false, true }) {
        // Counts calls of the last builder. Not being shown would not be enough: without new
        // output the view must not even be built, and with it the view must be built exactly once.
        int newOutputBuilds = 0;
        auto* comparison = new TranscriptionLabOutputComparison(
            QStringLiteral("Original timeline"), QStringLiteral("New timeline"), hasNewOutput,
            QStringLiteral("Rerun speaker tagging to compare a new speaker timeline."),
            [] { return new QLabel(QStringLiteral("old")); }, [] { return new QLabel(QStringLiteral("options")); },
            [] { return new QPushButton(QStringLiteral("Rerun")); },
            [&] {
                ++newOutputBuilds;
                auto* output = new QLabel(QStringLiteral("new output"));
                output->setObjectName(QStringLiteral("newOutput"));
                return output;
            });
        LabViewTestWindow window(comparison);
        ASSERT_TRUE(window.isReady());
        auto* newTitle = comparison->findChild<QLabel*>(QStringLiteral("newBlockTitle"));
        ASSERT_NE(newTitle, nullptr);
        EXPECT_EQ(newTitle->text(), QStringLiteral("New timeline"));
        EXPECT_TRUE(newTitle->isVisible());
        if (!hasNewOutput) {
            EXPECT_EQ(newOutputBuilds, 0);
            EXPECT_EQ(comparison->findChild<QWidget*>(QStringLiteral("newOutput")), nullptr);
            ASSERT_NE(comparison->placeholderLabel(), nullptr);
            EXPECT_TRUE(comparison->placeholderLabel()->isVisible());
            EXPECT_EQ(comparison->placeholderLabel()->text(),
                QStringLiteral("Rerun speaker tagging to compare a new speaker timeline."));
            EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-comparison-placeholder")));
        } else {
            EXPECT_EQ(newOutputBuilds, 1);
            EXPECT_EQ(comparison->placeholderLabel(), nullptr);
            ASSERT_NE(comparison->newOutputContent(), nullptr);
            EXPECT_TRUE(comparison->newOutputContent()->isVisible());
            // the new output stands below the original block
            EXPECT_GT(comparison->newOutputContent()->mapTo(comparison, QPoint()).y(),
                comparison->findChild<QWidget*>(QStringLiteral("originalBlock"))->geometry().bottom());
        }
    }
}

TEST(TranscriptionLabViewsDesktop, MovingThePointerOntoAnEntryRowSetsHoveredAndAwayClearsIt)
{
    auto* row = new CompactTranscriptionLabEntryRow(labViewEntry());
    LabViewTestWindow window(row);
    ASSERT_TRUE(window.isReady());
    // The pointer may already lie where the window opens, so it is first parked on another widget;
    // otherwise the row could be hovered before the move under test.
    movePointerTo(centreOf(window.elsewhere()));
    ASSERT_TRUE(spinUntil([&] { return !row->isHovered(); }));

    movePointerTo(centreOf(row));
    ASSERT_TRUE(spinUntil([&] { return row->isHovered(); }));
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-entry-row-hovered")));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("entryRowTitle"))->text(), QStringLiteral("The quick brown fox."));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("entryRowDuration"))->text(), QStringLiteral("12.3s"));

    movePointerTo(centreOf(window.elsewhere()));
    EXPECT_TRUE(spinUntil([&] { return !row->isHovered(); }));
}

TEST(TranscriptionLabViewsDesktop, AMetadataLine600WideIsAGridAnd1200WideOneRow)
{
    QList<TranscriptionLabMetadataItem> items;
    for (int index = 1; index <= 6; ++index) {
        items.append({ QStringLiteral("Label %1").arg(index), QStringLiteral("a value of some length %1").arg(index) });
    }
    TranscriptionLabMetadataLine line(items);
    const int rowWidth = line.sizeHint().width();
    // The two widths only tell grid from row if the one-row width lies between them. If a font
    // made the six items narrower than 600 or wider than 1200, the test stops here instead of
    // failing on positions.
    ASSERT_GT(rowWidth, 600);
    ASSERT_LT(rowWidth, 1200);
    line.resize(600, line.heightForWidth(600));
    line.show();
    // A resize of a top-level window can be settled by the window manager later, so the cell
    // positions are read only after the window is exposed and really 600 wide.
    ASSERT_TRUE(
        spinUntil([&] { return line.windowHandle() && line.windowHandle()->isExposed() && line.width() == 600; }));
    const QList<QWidget*> cells = line.findChildren<QWidget*>(QStringLiteral("metadataItem"));
    ASSERT_EQ(cells.size(), 6);
    ASSERT_TRUE(spinUntil([&] { return !line.rowLayout()->usesRow(); }));
    // three columns of at least 180: the fourth item starts the second grid row, under the first
    EXPECT_EQ(cells[3]->x(), cells[0]->x());
    EXPECT_GT(cells[3]->y(), cells[0]->y());
    EXPECT_EQ(cells[1]->y(), cells[0]->y());
    // Four columns of 180 would need 720 and do not fit into 600; three need 540 and leave 60 for
    // the gaps and for wider columns, so the step from one cell to the next is at least the
    // minimum.
    EXPECT_GE(cells[1]->x() - cells[0]->x(), TranscriptionLabMetadataLine::minimumColumnWidth);
    EXPECT_TRUE(saveScreenshot(line.grab(), QStringLiteral("lab-metadata-grid")));

    line.resize(1200, line.heightForWidth(1200));
    ASSERT_TRUE(spinUntil([&] { return line.width() == 1200 && line.rowLayout()->usesRow(); }));
    for (qsizetype index = 1; index < cells.size(); ++index) {
        EXPECT_EQ(cells[index]->y(), cells[0]->y());
        // right() is the last pixel inside a widget, hence the + 1: a cell at x 0 with a width of
        // 150 has right() 149, and the next one starts at 150 plus the row spacing.
        EXPECT_EQ(
            cells[index]->x(), cells[index - 1]->geometry().right() + 1 + TranscriptionLabMetadataLine::rowSpacing);
    }
}

TEST(TranscriptionLabViewsDesktop, TheDiffPaneStrikesTheRemovedLetterInRedAndMarksTheInsertedOneInGreen)
{
    auto* pane = new DiffReadOnlyTextPane(
        QStringLiteral("the quick brown fox"), QStringLiteral("the quack brown fox"), 60, 140, false);
    LabViewTestWindow window(pane);
    ASSERT_TRUE(window.isReady());
    // One document holds both versions: "qu", the removed "i", the inserted "a", then "ck". The
    // removed letter comes first, at position 6, and the inserted one at 7.
    ASSERT_EQ(pane->document()->toPlainText(), QStringLiteral("the quiack brown fox"));
    EXPECT_TRUE(pane->isReadOnly());
    EXPECT_TRUE(pane->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(pane->height(), 60);

    const QColor base = pane->palette().color(QPalette::Base);
    // charFormat() describes the character before the cursor, so the cursor is moved to one past
    // the wanted position: for position 6 it ends at 7 and reports the letter at 6.
    const auto formatAt = [&](int position) {
        QTextCursor cursor(pane->document());
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        return cursor.charFormat();
    };
    const int removedAt = int(QStringLiteral("the qu").size());
    const QTextCharFormat removed = formatAt(removedAt);
    EXPECT_TRUE(removed.fontStrikeOut());
    EXPECT_FALSE(removed.fontUnderline());
    EXPECT_EQ(removed.foreground().color(), ThemeColors::readableOn(ThemeColors::systemRed(), base));
    const QTextCharFormat inserted = formatAt(removedAt + 1);
    EXPECT_TRUE(inserted.fontUnderline());
    EXPECT_GE(inserted.fontWeight(), QFont::Bold);
    EXPECT_FALSE(inserted.fontStrikeOut());
    EXPECT_EQ(inserted.foreground().color(), ThemeColors::readableOn(ThemeColors::systemGreen(), base));
    EXPECT_GT(ThemeColors::contrastRatio(inserted.foreground().color(), base), 4.4);
    // Unmarked places right beside the change and away from it: 0 is "t", 5 is "u", 8 is "c" and
    // 13 is the "o" of "brown". Marks that ran over by one letter would show at 5 or 8.
    for (const int plainAt : { 0, removedAt - 1, removedAt + 2, int(QStringLiteral("the quiack br").size()) }) {
        const QTextCharFormat plain = formatAt(plainAt);
        EXPECT_FALSE(plain.fontStrikeOut() || plain.fontUnderline() || plain.fontWeight() >= QFont::Bold) << plainAt;
    }
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-diff-pane")));
}

TEST(TranscriptionLabViewsDesktop, TheDiffPaneWithoutSegmentsShowsTheTextUnmarkedAndMeasuresItsLines)
{
    const QString text = QStringLiteral("  \n\n \n");
    DiffReadOnlyTextPane pane(QStringLiteral("   "), text, 0, 1000, true);
    // The premise of the test: with only white space on both sides the diff has no segments, so
    // the pane has to fall back to the new text, line breaks included.
    ASSERT_TRUE(TranscriptionLabTextDiff::segments(QStringLiteral("   "), text).isEmpty());
    EXPECT_EQ(pane.document()->toPlainText(), text);
    EXPECT_EQ(pane.height(), int(textPaneHeight(text, 0, 1000)));
    // the monospaced flag switches to a font whose narrow and wide letters take the same room
    const QFontMetrics mono(pane.font());
    EXPECT_EQ(mono.horizontalAdvance(QStringLiteral("iiii")), mono.horizontalAdvance(QStringLiteral("WWWW")));

    // lines of a diff flow as one paragraph: measured as one line
    DiffReadOnlyTextPane flowing(QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo\nthree"), 0, 1000, false);
    // The unchanged and the inserted words are joined with spaces, although the inputs have line
    // breaks, so three input lines become one paragraph.
    EXPECT_EQ(flowing.document()->toPlainText(), QStringLiteral("one two three"));
    EXPECT_EQ(flowing.height(), 48);
    const QFontMetrics proportional(flowing.font());
    // The counterpart of the check above: with the flag off the narrow letters must take less
    // room, which shows that the flag, not the default font, made the first pane monospaced.
    EXPECT_LT(
        proportional.horizontalAdvance(QStringLiteral("iiii")), proportional.horizontalAdvance(QStringLiteral("WWWW")));
}

TEST(TranscriptionLabViewsDesktop, ThePlayButtonCallsOnPlayOnce)
{
    int plays = 0;
    auto* summary = new TranscriptionLabSourceRecordingSummary(labViewEntry(), true, [&] { ++plays; });
    LabViewTestWindow window(summary, 900);
    ASSERT_TRUE(window.isReady());
    QPushButton* play = summary->playButton();
    EXPECT_EQ(play->text(), QStringLiteral("Play recording"));
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play the saved recording"));
    clickAt(centreOf(play));
    ASSERT_TRUE(spinUntil([&] { return plays == 1; }));
    // The wait ends at the first call; draining the queue gives a second one the chance to arrive
    // before the count is compared.
    drainEvents();
    EXPECT_EQ(plays, 1);
    // the catalog does not hold the model: its identifier stands for it
    const auto labels = summary->findChildren<QWidget*>(QStringLiteral("metadataItem"));
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[2]->accessibleName(), QStringLiteral("Speech not-in-the-catalog"));
    EXPECT_EQ(labels[1]->accessibleName(), QStringLiteral("Duration 12.3s"));
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-source-recording")));

    // This second view is never shown; its enabled state and tool tip are there once it is built,
    // so no window or wait is needed.
    TranscriptionLabSourceRecordingSummary unplayable(labViewEntry(), false, [&] { ++plays; });
    EXPECT_FALSE(unplayable.playButton()->isEnabled());
    EXPECT_EQ(
        unplayable.playButton()->toolTip(), QStringLiteral("Playback is available for newly archived recordings"));
}

TEST(TranscriptionLabViewsDesktop, TheWorkshopSummaryShowsItsPillsMetadataAndNotice)
{
    TranscriptionLabEntry entry = labViewEntry();
    entry.cleanupUsedFallback = true;
    // The raw text is emptied while the cleaned text stays. The first pill keeps its title
    // "Transcribed" all the same, and the fallback flag decides the last title although there is a
    // cleaned text.
    entry.rawTranscription = QString();
    auto* summary = new TranscriptionLabWorkshopSummary(entry, QStringLiteral("Accuracy (small.en — ~466 MB)"), true);
    LabViewTestWindow window(summary, 900);
    ASSERT_TRUE(window.isReady());
    QStringList pills;
    for (const auto* pill : summary->findChildren<TranscriptionLabStatusPill*>()) {
        pills << pill->title() + QLatin1Char('/') + pill->systemImage();
    }
    EXPECT_EQ(pills,
        (QStringList { QStringLiteral("Transcribed/text.quote"), QStringLiteral("Tagged/person.2.wave.2"),
            QStringLiteral("Cleanup fallback/exclamationmark.triangle") }));
    const auto* settingsNotice = summary->findChild<QLabel*>(QStringLiteral("settingsNoticeText"));
    ASSERT_NE(settingsNotice, nullptr);
    EXPECT_EQ(settingsNotice->text(),
        QStringLiteral("Changes you make here update app settings and become the defaults for future recordings."));
    EXPECT_EQ(summary->findChildren<QWidget*>(QStringLiteral("metadataItem"))[2]->accessibleName(),
        QStringLiteral("Speech Accuracy (small.en — ~466 MB)"));
    EXPECT_TRUE(summary->headerLayout()->usesRow());
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-workshop-summary")));

    // narrow: the pills go under the title
    window.window()->resize(260, window.window()->heightForWidth(260));
    ASSERT_TRUE(spinUntil([&] { return !summary->headerLayout()->usesRow(); }));
    const auto* title = summary->findChild<QLabel*>(QStringLiteral("workshopTitle"));
    const auto* pillRow = summary->findChild<QWidget*>(QStringLiteral("workshopPills"));
    EXPECT_GT(pillRow->y(), title->geometry().bottom());
}

TEST(TranscriptionLabViewsDesktop, TheDiarizationSummaryShowsItsSentence)
{
    TranscriptionLabDiarizationSummaryView::Visualization visualization;
    // One span of 2 seconds for S1. The sentence takes the name from the span whose speaker is the
    // target, counts one speaker in the singular, and writes the kept 2 seconds as "2.0s".
    visualization.spans = { { QStringLiteral("S1"), QStringLiteral("Ann"), 0, 2, true, true } };
    visualization.targetSpeakerID = QStringLiteral("S1");
    visualization.keptAudioDuration = 2;
    auto* view = new TranscriptionLabDiarizationSummaryView(visualization);
    LabViewTestWindow window(view);
    ASSERT_TRUE(window.isReady());
    const auto* sentence = view->findChild<QLabel*>(QStringLiteral("diarizationSummaryText"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_TRUE(sentence->isVisible());
    EXPECT_EQ(sentence->text(), QStringLiteral("Tagged 1 speaker and kept 2.0s from Ann."));
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-diarization-summary")));
}

} // namespace
