// A model download's progress line: megabytes of the whole and the time left, from the steps seen.
#include "App/DownloadProgressText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

TEST(DownloadProgressText, TheLineSaysTheMegabytesOfTheWholeAndTheTimeLeft)
{
    const qint64 gigabyte = 1'080'000'000;
    const struct {
        std::optional<double> fraction;
        std::optional<qint64> total;
        std::optional<std::chrono::seconds> left;
        const char* expected;
    } cases[] = {
        { 0.09, gigabyte, std::nullopt, "97 MB of 1080 MB" },
        { 0.09, gigabyte, 200s, "97 MB of 1080 MB, about 3 minutes left" },
        { 0.5, gigabyte, 45s, "540 MB of 1080 MB, less than a minute left" },
        { 0.5, gigabyte, 89s, "540 MB of 1080 MB, about 1 minute left" },
        { 0.01, gigabyte, 3h, "11 MB of 1080 MB, about 3 hours left" },
        { 1.7, gigabyte, std::nullopt, "1080 MB of 1080 MB" },
        { -0.2, gigabyte, std::nullopt, "0 MB of 1080 MB" },
        { 0.42, std::nullopt, 30s, "Downloading 42%" },
        { 0.29, 0, std::nullopt, "Downloading 29%" },
        { std::nullopt, gigabyte, std::nullopt, "Preparing" },
        { std::numeric_limits<double>::quiet_NaN(), gigabyte, std::nullopt, "Preparing" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DownloadProgressText::text(c.fraction, c.total, c.left), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST(DownloadTimeEstimate, TheTimeLeftComesFromTheRateOfTheLastHalfMinute)
{
    using Clock = DownloadTimeEstimate::Clock;
    const Clock::time_point start {};
    DownloadTimeEstimate estimate;
    EXPECT_EQ(estimate.timeLeft(), std::nullopt);
    estimate.observe(0.0, start);
    estimate.observe(0.01, start + 1s);
    EXPECT_EQ(estimate.timeLeft(), std::nullopt) << "under two seconds of progress";
    estimate.observe(0.10, start + 10s);
    // 10 % in 10 s: the other 90 % in 90 s
    EXPECT_EQ(estimate.timeLeft(), 90s);
    // a stall: the old steps drop out of the window and the rate is the recent one
    estimate.observe(0.10, start + 50s);
    estimate.observe(0.10, start + 60s);
    EXPECT_EQ(estimate.timeLeft(), std::nullopt) << "nothing moved in the last half minute";
    estimate.observe(0.55, start + 70s);
    // from the last step at or before the half minute (10 s): 45 % in 60 s, 45 % to go
    EXPECT_EQ(estimate.timeLeft(), 60s);
    // a smaller fraction is a new download
    estimate.observe(0.02, start + 71s);
    EXPECT_EQ(estimate.timeLeft(), std::nullopt);
    // kept per download
    DownloadTimeEstimate::forDownload(QStringLiteral("a")).observe(0.5, start);
    EXPECT_EQ(DownloadTimeEstimate::forDownload(QStringLiteral("b")).timeLeft(), std::nullopt);
    DownloadTimeEstimate::forDownload(QStringLiteral("a")).observe(0.75, start + 5s);
    EXPECT_EQ(DownloadTimeEstimate::forDownload(QStringLiteral("a")).timeLeft(), 5s);
}
