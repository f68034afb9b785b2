#pragma once
#include <QString>

#include <chrono>
#include <deque>
#include <optional>
#include <utility>

// What a model download's progress line says, for the setup page, Settings > Models and the
// models sidebar alike: how much has come of how much, and how long the rest will take.
struct DownloadProgressText {
    // "312 MB of 1080 MB, about 3 minutes left" ("less than a minute left" under a minute;
    // without an estimate yet only the megabytes); without a known total "Downloading 9%"; with
    // no fraction yet "Preparing". The fraction is clamped to 0…1; a NaN counts as none.
    static QString text(
        std::optional<double> fraction, std::optional<qint64> totalBytes, std::optional<std::chrono::seconds> timeLeft);
    // Whole decimal megabytes (10^6 bytes), rounded: "312 MB"; "0 MB" for less than half a one.
    static QString megabytes(qint64 bytes);
    // "less than a minute left", "about 1 minute left", "about 14 minutes left", "about 2 hours
    // left" (hours from 90 minutes on, rounded).
    static QString timeLeftText(std::chrono::seconds left);
};

// The time left of one download, from the fractions seen in the last half minute: none until two
// seconds of progress have been seen, or while nothing moves. A fraction smaller than the last
// one is a new download and starts the estimate over. Main thread.
class DownloadTimeEstimate {
public:
    using Clock = std::chrono::steady_clock;

    void observe(double fraction, Clock::time_point now);
    std::optional<std::chrono::seconds> timeLeft() const;
    void reset() { samples_.clear(); }

    // The estimate of the download with this identifier (a model row's id), kept for the
    // process, so that a view made afresh for each step still knows the rate.
    static DownloadTimeEstimate& forDownload(const QString& id);

    static constexpr std::chrono::seconds window { 30 };
    static constexpr std::chrono::seconds minimumSpan { 2 };

private:
    std::deque<std::pair<Clock::time_point, double>> samples_;
};
