/*
 * Shows two widgets and reads back what a user would see. One is a row that swaps its action
 * controls for a checkmark as it is completed; the other is a summary that rebuilds its model rows
 * from two optional descriptions above a footnote.
 */
#include "UI/OnboardingWindow/OnboardingRows.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(SetupRow, ACompleteRowNeverShowsItsActions)
{
    auto* grant = new QPushButton(QStringLiteral("Grant"));
    SetupRow row(QStringLiteral("testRow"), QStringLiteral("mic.fill"), QStringLiteral("Microphone"),
        QStringLiteral("To hear your voice"), grant);
    // A child's isVisible() is true only while its ancestors are shown, so without this call the
    // checks for visible controls would fail.
    row.show();
    EXPECT_TRUE(grant->isVisible());
    EXPECT_FALSE(row.checkmark()->isVisible());

    row.setComplete(true);
    EXPECT_FALSE(grant->isVisible());
    EXPECT_TRUE(row.checkmark()->isVisible());

    // Controls handed over while complete stay hidden too.
    auto* other = new QPushButton(QStringLiteral("Open Settings"));
    row.setActions(other);
    EXPECT_FALSE(other->isVisible());
    row.setComplete(false);
    EXPECT_TRUE(other->isVisible());
    EXPECT_FALSE(row.checkmark()->isVisible());
}

TEST(OnboardingModelSummary, ShowsTheRowsThatArePresentThenTheFootnote)
{
    OnboardingModelSummary summary;
    summary.show();
    // Before setRows() has been called there are no rows, and the footnote stands alone.
    EXPECT_TRUE(summary.modelRows().isEmpty());
    auto* footnote = summary.findChild<QLabel*>(QStringLiteral("onboardingModelFootnote"));
    ASSERT_NE(footnote, nullptr);
    EXPECT_TRUE(footnote->isVisible());
    EXPECT_EQ(footnote->text(),
        QStringLiteral("Vornt Saffel picks these during onboarding. Advanced model controls live in Settings."));

    RuntimeModelRow speech;
    speech.id = QStringLiteral("small");
    speech.name = QStringLiteral("Whisper Small");
    speech.sizeDescription = QStringLiteral("466 MB");
    speech.status = RuntimeModelStatus::notLoaded();
    RuntimeModelRow cleanup;
    cleanup.id = QStringLiteral("cleanup-q.gguf");
    cleanup.name = QStringLiteral("Qwen 0.8B");
    cleanup.sizeDescription = QStringLiteral("530 MB");
    cleanup.status = RuntimeModelStatus::downloading(0.5);

    // The missing first model leaves no gap: the cleanup row moves up to index 0.
    summary.setRows(std::nullopt, cleanup);
    ASSERT_EQ(summary.modelRows().size(), 1);
    EXPECT_EQ(summary.modelRows()[0]->accessibleName(), QStringLiteral("Cleanup"));
    EXPECT_EQ(summary.modelRows()[0]->shownStatusText(), QStringLiteral("Downloading 50%"));

    // This second call replaces the earlier row instead of adding to it, so the result is two rows
    // and not three, with the voice row first.
    summary.setRows(speech, cleanup);
    const auto rows = summary.modelRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Voice"));
    EXPECT_EQ(rows[0]->shownStatusText(), QStringLiteral("466 MB"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Cleanup"));
}
