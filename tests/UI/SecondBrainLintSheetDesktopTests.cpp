// The lint sheet in the main window, driven with the real pointer: a lint request over an archive
// with two duplicate pages shows the sheet, the proposal is skipped, accepted and applied, the
// files change on disk, the trace is copied and Close closes; a scan held at its first report is
// stopped and closed.
#include "UI/MainWindow/SecondBrainLintSheet.h"

#include "MainWindow/SecondBrainLintFlow.h"
#include "MainWindow/SecondBrainLintRun.h"
#include "MainWindowLintRig.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/XTestKeyboard.h"

#include <QApplication>
#include <QLabel>
#include <QPromise>
#include <QPushButton>

using namespace linttest;

namespace {

// Runs the lint sheet inside the real main window, from request to closing. Raising the
// pending-lint flag on the state makes the window present the sheet; the tests then click controls
// found by object name and check the result in labels, in the run held by the root, on the
// pasteboard and on disk. The helpers look the sheet up anew on every call, so they also work
// before it appears and after it has gone. One test scans pages written beforehand, while the
// other swaps the collector for a promise it finishes itself, which keeps the scan open for as
// long as needed.
class SecondBrainLintSheetDesktop : public MainWindowLintRig {
protected:
    // Null both when nothing is presented and when a sheet of another type is up, which is what
    // the closing checks wait for.
    SecondBrainLintSheet* sheet() { return dynamic_cast<SecondBrainLintSheet*>(root().presentedSheet()); }
    QWidget* inSheet(const QString& name) { return sheet() != nullptr ? sheet()->findChild<QWidget*>(name) : nullptr; }
    bool showsInSheet(const QString& name)
    {
        QWidget* widget = inSheet(name);
        return widget != nullptr && widget->isVisible();
    }
    QString sheetText(const QString& name)
    {
        // A missing widget and one that is not a label both read as an empty string, so this can
        // be polled before the sheet is ready.
        auto* label = qobject_cast<QLabel*>(inSheet(name));
        return label != nullptr ? label->text() : QString();
    }
    // Clicks the named control of the sheet with the pointer.
    void click(const QString& name)
    {
        // A fatal assertion returns from this helper only; the calling test goes on with its next
        // line.
        ASSERT_TRUE(spinUntil([&] { return showsInSheet(name); })) << name.toStdString();
        QWidget* widget = inSheet(name);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents(50);
    }
    // The sheet is up, over the 2vo Vorez tab the request opened: once that tab's graph is drawn
    // (its web view makes the window anew), the sheet is active on top of the window again.
    bool sheetShown()
    {
        // The waits run in order and stop at the first that fails, so the focus check starts only
        // after the graph view exists.
        return spinUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }) && spinUntil([&] {
            return root().findChild<QWidget*>(QStringLiteral("secondBrainGraphWebView")) != nullptr;
        }) && spinUntil([&] { return QApplication::activeWindow() == sheet(); });
    }
};

} // namespace

TEST_F(SecondBrainLintSheetDesktop, ALintRequestFindsReviewsAndAppliesAMerge)
{
    // The two company titles differ only in case and a final full stop, which makes them
    // duplicates. The third page links to the title that will disappear, so the rewriting of links
    // can be checked too.
    const QString target = writePage(QStringLiteral("wikis/companies/acme-corp.md"), QStringLiteral("Acme Corp"),
        QStringLiteral("Makes anvils for the desert."));
    const QString source = writePage(QStringLiteral("wikis/companies/acme-corp-2.md"), QStringLiteral("ACME Corp."),
        QStringLiteral("Sells rockets."));
    const QString linking = writePage(QStringLiteral("wikis/people/wile.md"), QStringLiteral("Wile E."),
        QStringLiteral("A customer of [[ACME Corp.]]."));
    ASSERT_TRUE(showWindow());

    state().setPendingSecondBrainLint(true);
    // The flag is already down when the setter returns: the request is consumed at once.
    EXPECT_FALSE(state().pendingSecondBrainLint());
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheet()->size(), QSize(960, 680));
    EXPECT_TRUE(sheet()->isModal());
    // The row exists only once the scan has delivered its proposal, so this wait also covers the
    // scan.
    ASSERT_TRUE(spinUntil([&] { return showsInSheet(QStringLiteral("lintAcceptButton_0")); }));
    EXPECT_EQ(sheetText(QStringLiteral("lintStatus")), QStringLiteral("Review 1 proposed change"));
    EXPECT_EQ(sheetText(QStringLiteral("lintProposalTitle_0")), QStringLiteral("Merge: ACME Corp."));
    EXPECT_EQ(sheetText(QStringLiteral("lintProposalPaths_0")),
        QStringLiteral("wikis/companies/acme-corp-2.md -> wikis/companies/acme-corp.md"));

    click(QStringLiteral("lintSkipButton_0"));
    ASSERT_TRUE(spinUntil([&] { return root().secondBrainLintRun()->acceptedCount() == 0; }));
    // With the single proposal skipped nothing is left to apply. Accepting it again brings the
    // count back to 1, which the Apply click further down needs.
    EXPECT_FALSE(inSheet(QStringLiteral("lintApplyButton"))->isEnabled());
    click(QStringLiteral("lintAcceptButton_0"));
    ASSERT_TRUE(spinUntil([&] { return root().secondBrainLintRun()->acceptedCount() == 1; }));
    EXPECT_TRUE(saveScreenshot(sheet()->grab(), QStringLiteral("SecondBrainLintSheet-desktop-review")));

    click(QStringLiteral("lintApplyButton"));
    // The outcome text marks the end of applying, so the files are read only after it has
    // appeared.
    ASSERT_TRUE(spinUntil(
        [&] { return sheetText(QStringLiteral("lintOutcomeText")) == QStringLiteral("Applied 1 lint change."); }));
    EXPECT_TRUE(showsInSheet(QStringLiteral("lintCloseButton")));
    // The merged page is deleted, its title and body move under a heading in the target, and the
    // link changes from [[ACME Corp.]] to [[Acme Corp]].
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(readText(target).contains(QStringLiteral("## Merged From\n\n- ACME Corp.\n\nSells rockets.")));
    EXPECT_TRUE(readText(linking).contains(QStringLiteral("A customer of [[Acme Corp]].")));

    click(QStringLiteral("lintCopyTraceButton"));
    ASSERT_TRUE(spinUntil([&] { return pasteboard->string().has_value(); }));
    EXPECT_EQ(pasteboard->string(), root().secondBrainLintRun()->trace());
    // The trace still ends with the result of the scan: applying the change adds no line after it.
    EXPECT_TRUE(pasteboard->string()->endsWith(QStringLiteral("[result] 1 proposed lint change")));

    click(QStringLiteral("lintCloseButton"));
    // Close has two effects to wait for: the sheet goes and the root lets go of the run.
    EXPECT_TRUE(spinUntil([&] { return sheet() == nullptr && root().secondBrainLintRun() == nullptr; }));
}

TEST_F(SecondBrainLintSheetDesktop, StopDuringAHeldScanShowsCancelledAndCloses)
{
    writePage(QStringLiteral("wikis/companies/acme-corp.md"), QStringLiteral("Acme Corp"), QStringLiteral("Anvils."));
    writePage(
        QStringLiteral("wikis/companies/acme-corp-2.md"), QStringLiteral("ACME Corp."), QStringLiteral("Rockets."));
    ASSERT_TRUE(showWindow());
    // the scan reports its first step and then waits for the test
    auto held = std::make_shared<QPromise<QList<SecondBrainLintProposal>>>();
    // Set before the request is raised, so that the scan uses it. QPromise cannot be copied, so
    // the lambda and the test share one through a shared pointer.
    root().secondBrainLint().collector = [held](const QString&, QObject*, SecondBrainLintEngine::Progress progress) {
        progress(QStringLiteral("Scanning generated 2vo Vorez pages"), 0, 2,
            QStringLiteral("[scope] generated pages only; source meetings excluded"));
        // The future is started but has no result yet, which leaves the run scanning until Stop is
        // clicked.
        held->start();
        return held->future();
    };
    state().setPendingSecondBrainLint(true);
    ASSERT_TRUE(sheetShown());
    EXPECT_EQ(sheetText(QStringLiteral("lintStatus")), QStringLiteral("Scanning generated 2vo Vorez pages"));
    EXPECT_FALSE(showsInSheet(QStringLiteral("lintCloseButton")));

    // Escape is refused while the scan runs
    sheet()->activateWindow();
    XTestKeyboard keyboard;
    keyboard.tapKeysym(XK_Escape);
    // A refused key gives nothing to wait for, so events are pumped for a fixed time before the
    // sheet is checked.
    xtestpointer::pumpEvents(100);
    EXPECT_TRUE(sheet() != nullptr && sheet()->isVisible());

    click(QStringLiteral("lintStopButton"));
    // The promise is still unfinished here, so cancelling does not wait for the collector to
    // return.
    ASSERT_TRUE(spinUntil([&] { return sheetText(QStringLiteral("lintStatus")) == QStringLiteral("Cancelled"); }));
    EXPECT_EQ(
        inSheet(QStringLiteral("lintIcon"))->property("symbol").toString(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(inSheet(QStringLiteral("lintIcon"))->property("tint").value<QColor>(), ThemeColors::systemRed());
    EXPECT_EQ(sheetText(QStringLiteral("lintOutcomeText")), QStringLiteral("Cancelled"));
    EXPECT_FALSE(showsInSheet(QStringLiteral("lintStopButton")));
    EXPECT_TRUE(saveScreenshot(sheet()->grab(), QStringLiteral("SecondBrainLintSheet-desktop-stopped")));

    // what the scan finds afterwards is dropped
    held->addResult(QList<SecondBrainLintProposal> { SecondBrainLintProposal {} });
    // One proposal is delivered late; draining the events lets any queued handler run before the
    // list is read. The run itself still exists, since only Close releases it.
    held->finish();
    drainEvents();
    EXPECT_TRUE(root().secondBrainLintRun()->proposals().isEmpty());

    click(QStringLiteral("lintCloseButton"));
    EXPECT_TRUE(spinUntil([&] { return sheet() == nullptr && root().secondBrainLintRun() == nullptr; }));
}
