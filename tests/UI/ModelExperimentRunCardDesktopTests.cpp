// The run card as drawn: its header, stars, notice and answer, and what real clicks on its stars
// and on "Clear" pass on.
#include "UI/SettingsWindow/ModelExperimentRunCard.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The 1 token and the 125.9 seconds are picked for the header's edge cases: the singular "1
// token", and a duration whose fraction is dropped. 125.9 holds two full minutes and 5.9 seconds,
// so the card reads "2m 5s".
ModelExperimentRunResult runCardRun(std::optional<qint64> rating, QString output, std::optional<QString> error)
{
    ModelExperimentRunResult run;
    run.id = QUuid::createUuid();
    run.modelDisplayName = QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)");
    run.sourceName = QStringLiteral("notes.md");
    run.title = run.modelDisplayName + QStringLiteral(" · ") + run.sourceName;
    run.output = std::move(output);
    run.tokenCount = 1;
    run.duration = 125.9;
    run.rating = rating;
    run.errorMessage = std::move(error);
    return run;
}

// Clicks are aimed in screen coordinates, so the widget must already be laid out in a shown window
// when this is called.
QPoint runCardCentre(const QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

TEST(ModelExperimentRunCard, AnUnratedFailedRunShowsEmptyStarsTheNoticeAndEmptyAndAStarRatesIt)
{
    // Each press adds one entry, so the vector shows both what was passed and how often.
    std::vector<std::optional<qint64>> passed;
    auto* card = new ModelExperimentRunCard(
        runCardRun(std::nullopt, QString(), QStringLiteral("The selected local model is not available.")),
        [&](std::optional<qint64> rating) { passed.push_back(rating); });
    LabViewTestWindow window(card);
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(card->tokenCountLabel()->text(), QStringLiteral("1 token"));
    EXPECT_EQ(card->durationLabel()->text(), QStringLiteral("2m 5s"));
    EXPECT_EQ(card->answerLabel()->text(), QStringLiteral("(empty)"));
    ASSERT_NE(card->errorLabel(), nullptr);
    EXPECT_TRUE(card->errorLabel()->isVisible());
    EXPECT_EQ(card->errorLabel()->text(), QStringLiteral("The selected local model is not available."));
    EXPECT_EQ(card->clearButton(), nullptr);
    // Stars are numbered from 1, and the number is also the rating that the star stands for.
    for (int n = 1; n <= 5; ++n) {
        EXPECT_FALSE(card->star(n)->property("lit").toBool()) << n;
        EXPECT_EQ(card->star(n)->toolTip(), ModelExperimentRunCard::starHelpText(n));
    }
    saveScreenshot(window.window()->grab(), QStringLiteral("model-experiment-run-card-failed"));
    clickAt(runCardCentre(card->star(5)));
    // The click travels through the X server and comes back as an event, so the callback has not
    // run yet when clickAt returns.
    ASSERT_TRUE(spinUntil([&] { return !passed.empty(); }));
    EXPECT_EQ(passed, (std::vector<std::optional<qint64>> { 5 }));
}

TEST(ModelExperimentRunCard, ARatedRunLightsItsStarsAndClearPassesNone)
{
    std::vector<std::optional<qint64>> passed;
    auto* card = new ModelExperimentRunCard(runCardRun(3, QStringLiteral("Hello"), std::nullopt),
        [&](std::optional<qint64> rating) { passed.push_back(rating); });
    LabViewTestWindow window(card);
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(card->errorLabel(), nullptr);
    EXPECT_EQ(card->answerLabel()->text(), QStringLiteral("Hello"));
    for (int n = 1; n <= 5; ++n) {
        // A rating lights every star up to its own number: with 3, stars 1 to 3 are lit and 4 and
        // 5 are not.
        EXPECT_EQ(card->star(n)->property("lit").toBool(), n <= 3) << n;
    }
    ASSERT_NE(card->clearButton(), nullptr);
    EXPECT_TRUE(card->clearButton()->isVisible());
    saveScreenshot(window.window()->grab(), QStringLiteral("model-experiment-run-card-rated"));
    clickAt(runCardCentre(card->clearButton()));
    ASSERT_TRUE(spinUntil([&] { return passed.size() == 1; }));
    // A second press inside the double-click interval could be taken as part of a double click, so
    // the test lets that interval pass, with 50 ms to spare.
    xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickAt(runCardCentre(card->star(3)));
    ASSERT_TRUE(spinUntil([&] { return passed.size() == 2; }));
    // The callback only records and gives the card no new run, so the card still holds its rating
    // of 3 after "Clear". Star 3 is therefore still the top lit star, and pressing it passes none
    // a second time.
    EXPECT_EQ(passed, (std::vector<std::optional<qint64>> { std::nullopt, std::nullopt }));
}
