/*
 * Words a download's progress as one line and estimates the time left from a sliding run of
 * samples. observe() must have stored at least two samples before timeLeft() can give a value,
 * which text() then appends to the megabytes. The estimates live in one unlocked table for the
 * whole process, so they belong to a single thread.
 */
#include "App/DownloadProgressText.h"

#include <QHash>

#include <algorithm>
#include <cmath>

QString DownloadProgressText::megabytes(qint64 bytes)
{
    return QString::number(std::llround(double(std::max<qint64>(bytes, 0)) / 1e6)) + QStringLiteral(" MB");
}

QString DownloadProgressText::timeLeftText(std::chrono::seconds left)
{
    const qint64 seconds = std::max<qint64>(left.count(), 0);
    if (seconds < 60) {
        return QStringLiteral("less than a minute left");
    }
    // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2.
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 90) {
        return minutes == 1 ? QStringLiteral("about 1 minute left")
                            : QStringLiteral("about %1 minutes left").arg(minutes);
    }
    // Starting at 90 minutes, the rounding gives at least 2, so the plural is right; 150 minutes
    // gives 3.
    return QStringLiteral("about %1 hours left").arg((minutes + 30) / 60);
}

QString DownloadProgressText::text(
    std::optional<double> fraction, std::optional<qint64> totalBytes, std::optional<std::chrono::seconds> timeLeft)
{
    if (!fraction || std::isnan(*fraction)) {
        return QStringLiteral("Preparing");
    }
    const double done = std::clamp(*fraction, 0.0, 1.0);
    if (!totalBytes || *totalBytes <= 0) {
        // Truncated so that 100% shows only at the end; the tiny addend rescues products such as
        // 0.29 * 100, which falls just short of 29.
        return QStringLiteral("Downloading %1%").arg(int(std::trunc(done * 100.0 + 1e-9)));
    }
    QString line = megabytes(qint64(done * double(*totalBytes))) + QStringLiteral(" of ") + megabytes(*totalBytes);
    if (timeLeft) {
        line += QStringLiteral(", ") + timeLeftText(*timeLeft);
    }
    return line;
}

void DownloadTimeEstimate::observe(double fraction, Clock::time_point now)
{
    if (std::isnan(fraction)) {
        return;
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (!samples_.empty() && fraction < samples_.back().second) {
        samples_.clear();
    }
    samples_.emplace_back(now, fraction);
    // keep the last half minute, and always the newest two
    while (samples_.size() > 2 && now - samples_[1].first >= window) {
        // The front goes only once its successor is 30 s old: with samples at 0, 10, 35 and 42 s,
        // the one at 0 is dropped and the one at 10 stays.
        samples_.pop_front();
    }
}

std::optional<std::chrono::seconds> DownloadTimeEstimate::timeLeft() const
{
    if (samples_.size() < 2) {
        return std::nullopt;
    }
    const auto& [firstTime, firstFraction] = samples_.front();
    const auto& [lastTime, lastFraction] = samples_.back();
    const auto span = lastTime - firstTime;
    const double moved = lastFraction - firstFraction;
    // Also keeps the division below from a zero divisor.
    if (span < minimumSpan || moved <= 0) {
        return std::nullopt;
    }
    // From 0.2 to 0.3 in 20 s leaves 20 * 0.7 / 0.1 = 140 s.
    const double seconds = std::chrono::duration<double>(span).count() * (1.0 - lastFraction) / moved;
    return std::chrono::seconds(std::llround(seconds));
}

DownloadTimeEstimate& DownloadTimeEstimate::forDownload(const QString& id)
{
    static QHash<QString, DownloadTimeEstimate> estimates;
    // An unknown id gets an empty estimate. Inserting another id may move the entries, so use the
    // reference at once and don't store it.
    return estimates[id];
}
