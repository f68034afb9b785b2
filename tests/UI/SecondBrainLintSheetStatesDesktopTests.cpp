// The lint sheet over a run in each of its states: which header button shows and whether it is
// enabled, the counters, the sections of the detail pane, the active progress rows, the outcome
// card, the colours of confidence and error, and the paths of a proposal.
#include "UI/MainWindow/SecondBrainLintSheet.h"

#include "MainWindow/SecondBrainLintRun.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Checks the lint sheet on its own, over a run that the tests move from state to state by hand,
// with no scan and no files behind it. Each setter on the run is reflected in the sheet's widgets,
// which are found by object name and mostly read straight after the call. In the other direction,
// row buttons change the accepted flags in the run, while Apply and Close only call back into
// counters of the fixture. Proposals come from one helper, which marks them accepted unless their
// confidence is low.
SecondBrainLintProposal lintProposal(const QString& sourceTitle, const QString& confidence = QStringLiteral("high"),
    const QString& source = QStringLiteral("/archive/wikis/companies/acme-2.md"),
    const QString& target = QStringLiteral("/archive/wikis/companies/acme.md"))
{
    SecondBrainLintProposal p;
    p.category = QStringLiteral("companies");
    p.sourceTitle = sourceTitle;
    p.sourceURL = source;
    p.targetTitle = QStringLiteral("Acme Corp");
    p.targetURL = target;
    p.reason = QStringLiteral("Exact normalized title match.");
    p.confidence = confidence;
    // Only "low" starts skipped; an unknown word such as "certain" counts as accepted.
    p.accepted = confidence != QStringLiteral("low");
    return p;
}

// The order of the members matters: the sheet is built from the run and its callbacks write to the
// counters, so it comes last and is destroyed first.
struct SecondBrainLintSheetStates : ::testing::Test {
    // A new run is already in its scanning state, so tests of later states have to end that first.
    // The path given here is the root against which the rows shorten their paths.
    std::shared_ptr<SecondBrainLintRun> run = std::make_shared<SecondBrainLintRun>(QStringLiteral("/archive"));
    int cancels = 0;
    int applies = 0;
    int closes = 0;
    // The callbacks are, in order, for cancelling, applying and closing. They only count, so a
    // click on Apply changes nothing in the run.
    SecondBrainLintSheet sheet { run, [this] { ++cancels; }, [this] { ++applies; }, [this] { ++closes; } };

    // The type is part of the search: a widget with the right name but of another class is not
    // found. The failure message carries the name that was looked for.
    template <class Widget = QWidget> Widget* named(const QString& name)
    {
        auto* widget = sheet.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QString text(const QString& name) { return named<QLabel>(name)->text(); }
    // Tells whether the widget would show if the sheet did. Most tests never show the sheet, and
    // isVisible() would then be false for every widget.
    bool shown(const QString& name) { return named(name)->isVisibleTo(&sheet); }
    // Which of the three header buttons shows.
    QString headerButton()
    {
        // All visible buttons are collected, so two at once would read "Stop,Close" and fail the
        // comparison instead of hiding behind the first match.
        QStringList visible;
        for (const char* name : { "lintStopButton", "lintApplyButton", "lintCloseButton" }) {
            if (shown(QString::fromLatin1(name))) {
                visible << named<QPushButton>(QString::fromLatin1(name))->text();
            }
        }
        return visible.join(u',');
    }
    // Titles come out in the fixed order of the array below, whichever row became active first, so
    // expected lists must keep that order.
    QStringList activeRows()
    {
        QStringList active;
        for (const char* title : { "Pages", "Proposals", "Accepted", "Applied" }) {
            if (named(QStringLiteral("lintProgressIcon_") + QString::fromLatin1(title))->property("active").toBool()) {
                active << QString::fromLatin1(title);
            }
        }
        return active;
    }
    bool terminalShown() { return named(QStringLiteral("lintTerminal"))->isVisibleTo(&sheet); }
};

} // namespace

TEST_F(SecondBrainLintSheetStates, ScanningShowsStopTheTerminalAndThePlaceholderTrace)
{
    EXPECT_EQ(headerButton(), QStringLiteral("Stop"));
    EXPECT_TRUE(terminalShown());
    EXPECT_EQ(text(QStringLiteral("lintTerminalTitle")), QStringLiteral("Scanning pages"));
    // The placeholder stands in only while the trace is empty. The first appended line replaces
    // it, as the check further down shows.
    EXPECT_EQ(named<QPlainTextEdit>(QStringLiteral("lintTerminal"))->toPlainText(),
        QStringLiteral("[status] Preparing lint scan..."));
    EXPECT_FALSE(shown(QStringLiteral("lintReviewSection")));
    EXPECT_FALSE(shown(QStringLiteral("lintOutcomeCard")));
    // Scanning is the one state tested here in which two rows are active together.
    EXPECT_EQ(activeRows(), (QStringList { QStringLiteral("Pages"), QStringLiteral("Proposals") }));
    EXPECT_EQ(named(QStringLiteral("lintIcon"))->property("symbol").toString(), QStringLiteral("checklist"));
    // The check labels share one object name, so they are fetched as a list.
    for (QLabel* status : sheet.findChildren<QLabel*>(QStringLiteral("lintCheckStatus"))) {
        EXPECT_EQ(status->text(), QStringLiteral("scanning..."));
    }

    run->appendTrace(QStringLiteral("[scope] one"));
    run->appendTrace(QStringLiteral("[scan] two"));
    EXPECT_EQ(named<QPlainTextEdit>(QStringLiteral("lintTerminal"))->toPlainText(),
        QStringLiteral("[scope] one\n[scan] two"));

    // Escape and the close button are refused while the scan runs
    sheet.show();
    // Escape reaches a dialog through reject() and the window's close button through a close
    // event, so both ways are tried. The sheet is shown first, as otherwise its visibility would
    // prove nothing.
    sheet.reject();
    sheet.close();
    drainEvents();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(closes, 0);
}

TEST_F(SecondBrainLintSheetStates, CountersNeverShowATotalBelowTheScannedCount)
{
    run->setTotalPages(3);
    // More pages scanned than announced: the total shown is the larger of the two numbers, so 3
    // and 5 give "5/5" and not "5/3".
    run->setScannedPages(5);
    EXPECT_EQ(text(QStringLiteral("lintPagesCount")), QStringLiteral("5/5 pages"));
    EXPECT_EQ(text(QStringLiteral("lintProgressValue_Pages")), QStringLiteral("5 of 5"));
    run->setTotalPages(40);
    run->setScannedPages(10);
    EXPECT_EQ(text(QStringLiteral("lintPagesCount")), QStringLiteral("10/40 pages"));
    // 10 of 40 pages is a quarter and reads as 250, so the bar counts in thousandths.
    EXPECT_EQ(named<QProgressBar>(QStringLiteral("lintProgressBar"))->value(), 250);
}

TEST_F(SecondBrainLintSheetStates, ReviewingWithoutProposalsOffersADisabledApply)
{
    // Ending the run without an outcome text puts the sheet into review, even when there is
    // nothing to review.
    run->setRunning(false);
    run->setStatus(QStringLiteral("No merge proposals found"));
    EXPECT_EQ(headerButton(), QStringLiteral("Apply accepted"));
    EXPECT_FALSE(named<QPushButton>(QStringLiteral("lintApplyButton"))->isEnabled());
    // With no proposals to list, the terminal stays in view and only its title changes from the
    // scanning one to "Result".
    EXPECT_TRUE(terminalShown());
    EXPECT_EQ(text(QStringLiteral("lintTerminalTitle")), QStringLiteral("Result"));
    EXPECT_FALSE(shown(QStringLiteral("lintReviewSection")));
    EXPECT_EQ(activeRows(), QStringList { QStringLiteral("Accepted") });
    for (QLabel* status : sheet.findChildren<QLabel*>(QStringLiteral("lintCheckStatus"))) {
        EXPECT_EQ(status->text(), QStringLiteral("complete"));
    }
}

TEST_F(SecondBrainLintSheetStates, ReviewingCountsProposalsInBothForms)
{
    // Proposals may arrive while the run is still scanning; it is the next line that opens the
    // review.
    run->setProposals({ lintProposal(QStringLiteral("ACME Corp.")) });
    run->setRunning(false);
    // The two counters are worded differently: this one keeps the plural for a single proposal,
    // while the heading of the review section uses the singular.
    EXPECT_EQ(text(QStringLiteral("lintProposalCount")), QStringLiteral("1 proposals \u00b7 1 accepted"));
    EXPECT_EQ(text(QStringLiteral("lintReviewCount")), QStringLiteral("1 merge proposal \u00b7 1 accepted"));
    EXPECT_EQ(headerButton(), QStringLiteral("Apply accepted"));
    EXPECT_TRUE(named<QPushButton>(QStringLiteral("lintApplyButton"))->isEnabled());
    // Once there are proposals, the review section takes the place of the terminal.
    EXPECT_FALSE(terminalShown());
    EXPECT_TRUE(shown(QStringLiteral("lintReviewSection")));
    EXPECT_EQ(text(QStringLiteral("lintProposalTitle_0")), QStringLiteral("Merge: ACME Corp."));
    // The category is stored as "companies" and gets its capital letter only for display.
    EXPECT_EQ(text(QStringLiteral("lintProposalConfidence_0")), QStringLiteral("Companies \u00b7 high confidence"));
    EXPECT_EQ(text(QStringLiteral("lintProposalTarget_0")), QStringLiteral("Merge into: Acme Corp"));
    EXPECT_EQ(text(QStringLiteral("lintProposalReason_0")), QStringLiteral("Exact normalized title match."));

    // skipping the only proposal leaves nothing to apply
    named<QPushButton>(QStringLiteral("lintSkipButton_0"))->click();
    // click() runs its handlers before it returns, so the new state can be read without waiting
    // for events.
    EXPECT_FALSE(named<QPushButton>(QStringLiteral("lintApplyButton"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("lintReviewCount")), QStringLiteral("1 merge proposal \u00b7 0 accepted"));
    // The choice in force has the filled symbol and the other one the outline, so both buttons
    // must change on a click.
    EXPECT_EQ(
        named(QStringLiteral("lintSkipButton_0"))->property("symbol").toString(), QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(
        named(QStringLiteral("lintAcceptButton_0"))->property("symbol").toString(), QStringLiteral("checkmark.circle"));

    // A new list replaces the old one along with its choices, so the earlier skip is forgotten and
    // both entries count as accepted.
    run->setProposals({ lintProposal(QStringLiteral("ACME Corp.")), lintProposal(QStringLiteral("Acme Inc")) });
    EXPECT_EQ(text(QStringLiteral("lintReviewCount")), QStringLiteral("2 merge proposals \u00b7 2 accepted"));
    named<QPushButton>(QStringLiteral("lintSkipAllButton"))->click();
    EXPECT_EQ(run->acceptedCount(), 0);
    // Accepting everything is also needed for the Apply click below, since click() does nothing on
    // a disabled button.
    named<QPushButton>(QStringLiteral("lintAcceptAllButton"))->click();
    EXPECT_EQ(run->acceptedCount(), 2);
    named<QPushButton>(QStringLiteral("lintApplyButton"))->click();
    EXPECT_EQ(applies, 1);
}

TEST_F(SecondBrainLintSheetStates, AppliedShowsCloseAndAGreenResult)
{
    run->setProposals({ lintProposal(QStringLiteral("ACME Corp.")) });
    run->setRunning(false);
    // The number feeds the Applied row, while the sentence given to finish() fills the outcome
    // card; the sheet does not derive one from the other.
    run->setAppliedChanges(1);
    run->finish(QStringLiteral("Applied 1 lint change."));
    EXPECT_EQ(headerButton(), QStringLiteral("Close"));
    EXPECT_TRUE(shown(QStringLiteral("lintOutcomeCard")));
    EXPECT_EQ(text(QStringLiteral("lintOutcomeTitle")), QStringLiteral("Result"));
    EXPECT_EQ(text(QStringLiteral("lintOutcomeText")), QStringLiteral("Applied 1 lint change."));
    EXPECT_EQ(named(QStringLiteral("lintOutcomeIcon"))->property("tint").value<QColor>(), ThemeColors::systemGreen());
    EXPECT_EQ(activeRows(), QStringList { QStringLiteral("Applied") });
    EXPECT_EQ(text(QStringLiteral("lintProgressValue_Applied")), QStringLiteral("1"));
    // The reviewed proposals stay listed beside the outcome.
    EXPECT_TRUE(shown(QStringLiteral("lintReviewSection")));
    EXPECT_FALSE(terminalShown());
    named<QPushButton>(QStringLiteral("lintCloseButton"))->click();
    EXPECT_EQ(closes, 1);
}

TEST_F(SecondBrainLintSheetStates, CancelledShowsTheRedTriangleAndAnEmptyRedBar)
{
    run->setTotalPages(10);
    run->setScannedPages(4);
    // Failing ends the run by itself: no setRunning(false) is needed for the header to change from
    // Stop to Close.
    run->fail(QStringLiteral("Cancelled"));
    sheet.show();
    drainEvents();
    EXPECT_EQ(headerButton(), QStringLiteral("Close"));
    EXPECT_EQ(
        named(QStringLiteral("lintIcon"))->property("symbol").toString(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(named(QStringLiteral("lintIcon"))->property("tint").value<QColor>(), ThemeColors::systemRed());
    EXPECT_EQ(text(QStringLiteral("lintStatus")), QStringLiteral("Cancelled"));
    EXPECT_EQ(named(QStringLiteral("lintStatus"))->property("tint").value<QColor>(), ThemeColors::systemRed());
    // 4 of 10 pages would read 400, but a failed run empties the bar whatever was scanned.
    EXPECT_EQ(named<QProgressBar>(QStringLiteral("lintProgressBar"))->value(), 0);
    EXPECT_EQ(named(QStringLiteral("lintProgressBar"))->property("tint").value<QColor>(), ThemeColors::systemRed());
    // The failure text appears in both the status line and the card; the card's title is what
    // tells an error from a result.
    EXPECT_EQ(text(QStringLiteral("lintOutcomeTitle")), QStringLiteral("Error"));
    EXPECT_EQ(text(QStringLiteral("lintOutcomeText")), QStringLiteral("Cancelled"));
    // The same row is active as in a review, because nothing was applied.
    EXPECT_EQ(activeRows(), QStringList { QStringLiteral("Accepted") });
    EXPECT_TRUE(saveScreenshot(sheet.grab(), QStringLiteral("SecondBrainLintSheet-cancelled")));

    // once stopped, Escape acts as Close
    sheet.reject();
    // The same reject() that is refused during a scan now calls the close callback once and hides
    // the sheet.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(SecondBrainLintSheetStates, ConfidenceColoursAndPathsOfTheRows)
{
    // The first three rows cover the known confidence words. The last has an unknown word and a
    // source outside the archive, to reach both fallbacks.
    run->setProposals({
        lintProposal(QStringLiteral("A"), QStringLiteral("high")),
        lintProposal(QStringLiteral("B"), QStringLiteral("medium")),
        lintProposal(QStringLiteral("C"), QStringLiteral("low")),
        lintProposal(QStringLiteral("D"), QStringLiteral("certain"), QStringLiteral("/elsewhere/notes/outside.md"),
            QStringLiteral("/archive/wikis/people/inside.md")),
    });
    run->setRunning(false);
    // Green is for "high" and orange for "medium"; "low" and the unknown "certain" both end up
    // red.
    const QColor expected[] = { ThemeColors::systemGreen(), ThemeColors::systemOrange(), ThemeColors::systemRed(),
        ThemeColors::systemRed() };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(
            named(QStringLiteral("lintProposalConfidence_%1").arg(i))->property("tint").value<QColor>(), expected[i])
            << i;
    }
    EXPECT_EQ(text(QStringLiteral("lintProposalConfidence_2")), QStringLiteral("Companies \u00b7 low confidence"));
    // The archive root and its slash are cut off: "/archive/wikis/companies/acme-2.md" becomes
    // "wikis/companies/acme-2.md".
    EXPECT_EQ(text(QStringLiteral("lintProposalPaths_0")),
        QStringLiteral("wikis/companies/acme-2.md -> wikis/companies/acme.md"));
    // A path outside the archive is cut to its file name. Each side is shortened separately, so
    // the target here keeps its folders.
    EXPECT_EQ(text(QStringLiteral("lintProposalPaths_3")), QStringLiteral("outside.md -> wikis/people/inside.md"));
    // a low proposal starts skipped
    EXPECT_EQ(run->acceptedCount(), 3);
    // Colour and acceptance are independent: the "certain" row is red yet accepted, so only the
    // "low" one is missing from the 3.
    EXPECT_EQ(text(QStringLiteral("lintProposalCount")), QStringLiteral("4 proposals \u00b7 3 accepted"));
    sheet.show();
    drainEvents();
    EXPECT_TRUE(saveScreenshot(sheet.grab(), QStringLiteral("SecondBrainLintSheet-review")));
}
