// The run card's texts and its star rule, without a display.
#include "UI/SettingsWindow/ModelExperimentRunCard.h"

#include <QLocale>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(ModelExperimentRunCard, DurationTexts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Zero, negative and non-finite times count as not timed. The unit is chosen before rounding:
    // 0.9996 is below one second, so it becomes 999.6 ms and reads "1000 ms", and 59.96 stays in
    // seconds as "60.0s". From 60 on, the fraction is dropped and minutes are not carried into
    // hours: 3725 is 62 * 60 + 5.
    const Case cases[] = {
        { 0, "not timed" },
        { -1, "not timed" },
        { std::nan(""), "not timed" },
        { -std::numeric_limits<double>::infinity(), "not timed" },
        { std::numeric_limits<double>::infinity(), "not timed" },
        { 0.0004, "0 ms" },
        { 0.0005, "1 ms" },
        { 0.25, "250 ms" },
        { 0.9996, "1000 ms" },
        { 1, "1.0s" },
        { 2.5, "2.5s" },
        { 59.96, "60.0s" },
        { 60, "1m 0s" },
        { 125.9, "2m 5s" },
        { 3725, "62m 5s" },
    };
    for (const Case& c : cases) {
        // The std::string makes this a comparison of characters and not of pointers.
        EXPECT_EQ(ModelExperimentRunCard::durationText(c.seconds).toStdString(), c.text) << c.seconds;
    }
}

TEST(ModelExperimentRunCard, DurationsUseAPointInEveryLocale)
{
    // The German locale writes 2,5, so a text formatted with the default locale would fail here.
    // The default is process-wide and is put back before the check, so other tests do not run
    // under it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = ModelExperimentRunCard::durationText(2.5);
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QStringLiteral("2.5s"));
}

TEST(ModelExperimentRunCard, CountAndStarTextsTakeThePluralButForOne)
{
    EXPECT_EQ(ModelExperimentRunCard::tokenCountText(0), QStringLiteral("0 tokens"));
    EXPECT_EQ(ModelExperimentRunCard::tokenCountText(1), QStringLiteral("1 token"));
    EXPECT_EQ(ModelExperimentRunCard::tokenCountText(2), QStringLiteral("2 tokens"));
    EXPECT_EQ(ModelExperimentRunCard::starHelpText(1), QStringLiteral("1 star"));
    EXPECT_EQ(ModelExperimentRunCard::starHelpText(2), QStringLiteral("2 stars"));
    EXPECT_EQ(ModelExperimentRunCard::starHelpText(5), QStringLiteral("5 stars"));
}

TEST(ModelExperimentRunCard, PressingTheLitTopStarClearsAndAnyOtherStarRates)
{
    struct Case {
        std::optional<qint64> rating;
        int star;
        std::optional<qint64> passed;
    };
    // The star pressed is compared with the rating, not with whether it is lit: at 3, star 1 is
    // lit too, yet pressing it rates 1. Only the star equal to the rating clears.
    const Case cases[] = {
        { std::nullopt, 3, 3 },
        { 3, 3, std::nullopt },
        { 3, 5, 5 },
        { 3, 1, 1 },
        { 1, 1, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelExperimentRunCard::ratingAfterPressingStar(c.rating, c.star), c.passed) << c.star;
    }
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(ModelExperimentRunCard::isStarLit(3, n), n <= 3) << n;
        EXPECT_FALSE(ModelExperimentRunCard::isStarLit(std::nullopt, n)) << n;
    }
}
