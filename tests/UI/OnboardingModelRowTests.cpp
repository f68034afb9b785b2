/*
 * Feeds a table of model states through two static functions of the row, one for its wording and
 * one for the name of its indicator. No widget is built, and a failing case is told from the
 * others by the name printed with it.
 */
#include "UI/OnboardingWindow/OnboardingRows.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct StatusCase {
    const char* name;
    RuntimeModelStatus status;
    const char* text;
    const char* indicator;
};

} // namespace

TEST(OnboardingModelRow, StatusTextAndIndicatorFollowTheStatus)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The percent is cut, not rounded: 0.427 gives 42 and 0.999 gives 99. Fractions outside 0 to 1
    // are clamped, while NaN and a missing fraction count as unknown progress and get the spinner.
    const StatusCase cases[] = {
        { "download at 0", RuntimeModelStatus::downloading(0.0), "Downloading 0%", "progress" },
        { "download at 0.427", RuntimeModelStatus::downloading(0.427), "Downloading 42%", "progress" },
        { "download at 0.999", RuntimeModelStatus::downloading(0.999), "Downloading 99%", "progress" },
        { "download at 1", RuntimeModelStatus::downloading(1.0), "Downloading 100%", "progress" },
        { "download below 0", RuntimeModelStatus::downloading(-0.5), "Downloading 0%", "progress" },
        { "download above 1", RuntimeModelStatus::downloading(1.5), "Downloading 100%", "progress" },
        { "download not a number", RuntimeModelStatus::downloading(nan), "Preparing...", "spinner" },
        { "download unknown", RuntimeModelStatus::downloading(std::nullopt), "Preparing...", "spinner" },
        { "not loaded", RuntimeModelStatus::notLoaded(), "1.6 GB", "circle" },
        { "loading", RuntimeModelStatus::loading(), "Loading...", "spinner" },
        { "loaded", RuntimeModelStatus::loaded(), "Ready", "checkmark.circle.fill" },
        { "system managed", RuntimeModelStatus::systemManaged(), "Managed by the system", "checkmark.circle.fill" },
    };
    for (const auto& c : cases) {
        // The size is passed with all the states, but shows up as the text just for the one that
        // is not loaded.
        EXPECT_EQ(::OnboardingModelRow::statusText(c.status, QStringLiteral("1.6 GB")), QString::fromUtf8(c.text))
            << c.name;
        EXPECT_EQ(::OnboardingModelRow::statusIndicator(c.status), QString::fromUtf8(c.indicator)) << c.name;
    }
}
