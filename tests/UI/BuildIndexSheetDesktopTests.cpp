// The index build sheet over a plain window, driven with real clicks and keys over a scripted
// builder: the failure without a builder, the ready views, the cloud-model picker and a build
// followed to "Stop" and "Done".
#include "UI/BuildIndexSheet/BuildIndexSheet.h"

#include "App/AppSettings.h"

#include "support/ScopedHome.h"
#include "support/ScriptedIndexBuilder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "SheetDesktopRig.h"

namespace buildsheetdesktoptest {
namespace {

// Only the cost is filled in, as the sheet's cost labels are what these tests read from a usage
// event.
QAUsage costing(double dollars)
{
    QAUsage usage;
    usage.estimatedCostUSD = dollars;
    return usage;
}

class BuildIndexSheet : public ::testing::Test, protected SheetDesktopRig {
protected:
    // The sheet does not receive the builder itself but a closure to fetch it. Each fetch notes
    // the model setting at that moment, so modelsAtFetch tells both how often the sheet asked and
    // for which model.
    void open(std::shared_ptr<ScriptedIndexBuilder> given)
    {
        // Stored before the sheet exists, because the closure hands out this member whenever the
        // sheet calls it.
        builder = std::move(given);
        sheet = std::make_unique<::BuildIndexSheet>(
            IndexKind::people(),
            [this]() -> std::shared_ptr<IndexBuilding> {
                modelsAtFetch.append(AppSettings::claudeAPIModel());
                return builder;
            },
            [this] { ++closes; }, &parent);
        present(sheet.get());
    }

    void openReady(const IndexBuildEstimate& estimate)
    {
        auto scripted = std::make_shared<ScriptedIndexBuilder>();
        // Set before the sheet opens, since the estimate is asked for as soon as the sheet is
        // shown.
        scripted->estimateAnswer = estimate;
        open(scripted);
        ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("readyView")); }));
    }

    // Waits until the label shows the text (the sheet redraws on the next turn of the loop).
    bool shows(const QString& label, const QString& expected)
    {
        return spinUntil([&] { return text(label) == expected; });
    }

    // Declared before the sheet, so it is destroyed after it and the settings home lasts as long
    // as the sheet does.
    ScopedHome home;
    std::shared_ptr<ScriptedIndexBuilder> builder;
    std::unique_ptr<::BuildIndexSheet> sheet;
    QStringList modelsAtFetch;
    int closes = 0;
};

} // namespace

TEST_F(BuildIndexSheet, WithoutABuilderItFailsAndEscapeClosesIt)
{
    open(nullptr);
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(text(QStringLiteral("titleLabel")), QStringLiteral("Build People index"));
    EXPECT_FALSE(control<QLabel>(QStringLiteral("kindIcon"))->pixmap().isNull());
    // With no builder to ask, the sheet goes straight to the failure and never waits in the
    // estimating view.
    EXPECT_TRUE(shown(QStringLiteral("failedView")));
    EXPECT_FALSE(shown(QStringLiteral("estimatingView")));
    EXPECT_EQ(text(QStringLiteral("failedTitleLabel")), QStringLiteral("Build failed"));
    EXPECT_EQ(text(QStringLiteral("errorLabel")), ::BuildIndexSheetState::missingBuilderMessage());
    EXPECT_EQ(buttonText(QStringLiteral("closeButton")), QStringLiteral("Close"));
    EXPECT_EQ(control(QStringLiteral("closeButton"))->accessibleName(), QStringLiteral("Close"));
    screenshot(QStringLiteral("build-index-sheet-failed"));

    tapKey(XK_Escape);
    ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(closes, 1);
}

TEST_F(BuildIndexSheet, TheEstimateRunsWhenShownWithItsCancelOnEscape)
{
    // No answer is scripted, so the estimate stays open and the sheet remains in its estimating
    // view until the test answers.
    auto held = std::make_shared<ScriptedIndexBuilder>();
    open(held);
    EXPECT_EQ(held->estimateCalls, 1);
    EXPECT_TRUE(shown(QStringLiteral("estimatingView")));
    EXPECT_TRUE(shown(QStringLiteral("estimatingSpinner")));
    EXPECT_EQ(text(QStringLiteral("estimatingLabel")), QStringLiteral("Estimating cost\u2026"));
    EXPECT_EQ(buttonText(QStringLiteral("estimatingCancelButton")), QStringLiteral("Cancel"));
    screenshot(QStringLiteral("build-index-sheet-estimating"));
    tapKey(XK_Escape);
    ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(closes, 1);
    // an answer after the sheet went changes nothing
    held->answerEstimate(ScriptedIndexBuilder::estimate(4, 0, 0));
    // Gives a late answer its chance to be handled, so the unchanged phase below is not just an
    // answer still waiting in the queue.
    drainEvents();
    EXPECT_EQ(sheet->state().phase(), ::BuildIndexSheetState::Phase::estimating);
}

TEST_F(BuildIndexSheet, ReadyViewsShowTheirBannerCostBlockAndButtons)
{
    // The estimate's first three numbers are the meetings in total, those already covered and the
    // entries on disk. For the resume row 12 - 4 = 8 meetings remain; for the first row 10 - 10 =
    // 0, so there is nothing to build. An empty banner or build text means that the control must
    // be hidden.
    const struct {
        const char* name;
        IndexBuildEstimate estimate;
        QString banner; // accessible text, without the bold markers
        bool cloud;
        bool onDevice;
        QString count;
        QString cancel;
        QString build;
    } cases[] = {
        { "up to date", ScriptedIndexBuilder::estimate(10, 10, 5),
            QStringLiteral(
                "Index is up to date \u2014 every meeting is already covered by an existing entry. Nothing to do."),
            false, false, {}, QStringLiteral("Done"), {} },
        { "on device", ScriptedIndexBuilder::estimate(4, 0, 0, 0, 0, QStringLiteral("Qwen 3.5 4B")), {}, false, true,
            QStringLiteral("4 meetings to process on-device with Qwen 3.5 4B \u2014 free."), QStringLiteral("Cancel"),
            QStringLiteral("Build") },
        { "cloud resume", ScriptedIndexBuilder::estimate(12, 4, 7, 0.04, 0.144, QStringLiteral("Sonnet 4.6")),
            QStringLiteral("Resuming existing index: 7 entries on disk, 4 of 12 meetings already covered. This run "
                           "will only process the remaining 8."),
            true, false, QStringLiteral("8 meetings to process using"), QStringLiteral("Cancel"),
            QStringLiteral("Resume") },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a new sheet and builder, while closes keeps counting across the rows and
        // is checked once after the loop.
        openReady(row.estimate);
        EXPECT_EQ(shown(QStringLiteral("banner")), !row.banner.isEmpty());
        if (!row.banner.isEmpty()) {
            // The label's text carries markup for the bold part, so the accessible name is a
            // separate plain version that a screen reader can speak.
            EXPECT_EQ(control(QStringLiteral("banner"))->accessibleName(), row.banner);
            EXPECT_TRUE(text(QStringLiteral("banner")).contains(QStringLiteral("<b>"))) << "the bold span";
        }
        EXPECT_EQ(shown(QStringLiteral("cloudCostBlock")), row.cloud);
        EXPECT_EQ(shown(QStringLiteral("modelPicker")), row.cloud);
        EXPECT_EQ(shown(QStringLiteral("onDeviceCostBlock")), row.onDevice);
        if (row.cloud) {
            EXPECT_EQ(control(QStringLiteral("cloudCountLabel"))->accessibleName(), row.count);
            EXPECT_EQ(text(QStringLiteral("cloudCountLabel")), QStringLiteral("<b>8</b> meetings to process using"));
        }
        if (row.onDevice) {
            EXPECT_EQ(control(QStringLiteral("onDeviceCountLabel"))->accessibleName(), row.count);
        }
        // The same button closes the sheet in every row; it reads "Done" when there is nothing
        // left to build.
        EXPECT_EQ(buttonText(QStringLiteral("readyCancelButton")), row.cancel);
        EXPECT_EQ(shown(QStringLiteral("buildButton")), !row.build.isEmpty());
        if (!row.build.isEmpty()) {
            EXPECT_EQ(buttonText(QStringLiteral("buildButton")), row.build);
        }
        // Spaces become hyphens for the file name, so "cloud resume" ends in ready-cloud-resume.
        screenshot(QStringLiteral("build-index-sheet-ready-") + QString::fromLatin1(row.name).replace(u' ', u'-'));
        tapKey(XK_Escape);
        ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    }
    EXPECT_EQ(closes, 3);
}

TEST_F(BuildIndexSheet, ChoosingOpusInThePickerStoresItAndRepricesAtOnce)
{
    // 100 meetings at 0.5 to 1.8 dollars come to 0.005 to 0.018 each, the same rates as the resume
    // row above, where 8 meetings cost 0.04 to 0.144.
    openReady(ScriptedIndexBuilder::estimate(100, 0, 0, 0.5, 1.8, QStringLiteral("Sonnet 4.6")));
    auto* picker = control<QComboBox>(QStringLiteral("modelPicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("Opus 4.7"));
    EXPECT_EQ(picker->itemText(1), QStringLiteral("Sonnet 4.6"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Haiku 4.5"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Sonnet 4.6"));
    EXPECT_EQ(text(QStringLiteral("likelyCostLabel")), QStringLiteral("Likely cost: $0.5000 \u2013 $1.8000"));

    choose(picker, 0);
    // The setting holds the model's identifier, not the name shown in the picker.
    EXPECT_EQ(home.defaults().string(AppSettings::Keys::claudeAPIModel), QStringLiteral("claude-opus-4-7"));
    // Opus costs 0.025 to 0.075 per meeting here, so 100 meetings make 2.50 to 7.50. The low end
    // rises fivefold and the high end by less, so the old range cannot simply be scaled by one
    // factor.
    EXPECT_TRUE(shows(QStringLiteral("likelyCostLabel"), QStringLiteral("Likely cost: $2.5000 \u2013 $7.5000")));
    screenshot(QStringLiteral("build-index-sheet-cloud-opus"));

    // Return builds, with the builder made for the model chosen
    tapKey(XK_Return);
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("buildingView")); }));
    // Two fetches in all: one for the estimate with Sonnet and one for the build with Opus.
    // Choosing a model reprices without a fetch of its own, and the build must not reuse the
    // builder made for the old model.
    EXPECT_EQ(modelsAtFetch, (QStringList { QStringLiteral("claude-sonnet-4-6"), QStringLiteral("claude-opus-4-7") }));
}

TEST_F(BuildIndexSheet, ABuildIsFollowedToStopAndDone)
{
    openReady(ScriptedIndexBuilder::estimate(4, 0, 0));
    click(QStringLiteral("buildButton"));
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("buildingView")); }));
    EXPECT_EQ(builder->builtKinds, QList<IndexKind> { IndexKind::people() });
    EXPECT_TRUE(shown(QStringLiteral("buildingSpinner")));
    // Until the first status event arrives the sheet shows its own text, and the count starts from
    // the estimate's 4 meetings.
    EXPECT_EQ(text(QStringLiteral("statusLabel")), QStringLiteral("Starting\u2026"));
    EXPECT_EQ(text(QStringLiteral("progressCountLabel")), QStringLiteral("0 of 4 meetings"));
    EXPECT_EQ(buttonText(QStringLiteral("stopButton")), QStringLiteral("Stop"));

    builder->send(IndexBuildEvent::status(QStringLiteral("Reading standup.md")));
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("dana"), QStringLiteral("Dana")));
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("eli"), QStringLiteral("Eli")));
    builder->send(IndexBuildEvent::meetingsProcessed(3, 4));
    builder->send(IndexBuildEvent::usage(costing(0.01)));
    // Usage events carry the running total, so the second one replaces the first: the label shows
    // 0.03, not the sum 0.04.
    builder->send(IndexBuildEvent::usage(costing(0.03)));
    // This wait covers the redraw for all the events sent above, so the labels that follow can be
    // read directly.
    EXPECT_TRUE(shows(QStringLiteral("statusLabel"), QStringLiteral("Reading standup.md")));
    EXPECT_EQ(text(QStringLiteral("entriesWrittenLabel")), QStringLiteral("2 entries written"));
    EXPECT_EQ(text(QStringLiteral("progressCountLabel")), QStringLiteral("3 of 4 meetings"));
    EXPECT_EQ(text(QStringLiteral("percentLabel")), QStringLiteral("75%"));
    auto* bar = control<QProgressBar>(QStringLiteral("progressBar"));
    ASSERT_NE(bar, nullptr);
    // Compared with the bar's own maximum, so its scale may change. The multiplication has to come
    // first, as 3 / 4 alone is 0 in integers.
    EXPECT_EQ(bar->value(), bar->maximum() * 3 / 4);
    EXPECT_EQ(text(QStringLiteral("runningCostLabel")), QStringLiteral("$0.0300"));
    screenshot(QStringLiteral("build-index-sheet-building"));

    // Escape and the window's close button do not end a running build
    tapKey(XK_Escape);
    sheet->close();
    // Lets a wrongly accepted close take effect before the sheet is checked for still being
    // visible.
    drainEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(closes, 0);

    click(QStringLiteral("stopButton"));
    // Stopping leads to the completed view, not the failed one, and keeps what was reached: 2
    // entries, 3 of 4 meetings and the cost so far.
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("completedView")); }));
    EXPECT_EQ(builder->cancels, 1);
    EXPECT_EQ(text(QStringLiteral("builtEntriesLabel")), QStringLiteral("Built 2 entries"));
    EXPECT_EQ(text(QStringLiteral("coveredLabel")), QStringLiteral("3 of 4 meetings covered"));
    EXPECT_EQ(text(QStringLiteral("totalCostLabel")), QStringLiteral("Total cost: $0.0300"));
    EXPECT_EQ(buttonText(QStringLiteral("doneButton")), QStringLiteral("Done"));
    screenshot(QStringLiteral("build-index-sheet-completed"));

    click(QStringLiteral("doneButton"));
    ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(closes, 1);
    // A second close must not report again, and closing after the build is over must not cancel
    // the builder once more.
    sheet->close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(builder->cancels, 1);
}

TEST_F(BuildIndexSheet, AFailedBuildShowsTheBuildersMessage)
{
    openReady(ScriptedIndexBuilder::estimate(2, 0, 0));
    // Return presses the build button, so the build starts without a click.
    tapKey(XK_Return);
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("buildingView")); }));
    builder->send(IndexBuildEvent::status(QString()));
    // An empty status falls back to "Building…", which differs from the "Starting…" shown before
    // any status has come.
    EXPECT_TRUE(shows(QStringLiteral("statusLabel"), QStringLiteral("Building\u2026")));
    builder->send(IndexBuildEvent::error(QStringLiteral("x")));
    ASSERT_TRUE(spinUntil([this] { return shown(QStringLiteral("failedView")); }));
    // The builder's message is shown as it came, with nothing added around it.
    EXPECT_EQ(text(QStringLiteral("errorLabel")), QStringLiteral("x"));
    click(QStringLiteral("closeButton"));
    ASSERT_TRUE(spinUntil([this] { return !sheet->isVisible(); }));
    EXPECT_EQ(closes, 1);
}

} // namespace buildsheetdesktoptest
