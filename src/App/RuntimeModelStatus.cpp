/*
 * Turns a model status into a comparison key and a line of text. Both visit the variant with one
 * overload per case, so a case added to the variant needs an overload in each or the code does not
 * compile. They share one test of whether a download's progress is usable.
 */
#include "App/RuntimeModelStatus.h"

#include <algorithm>
#include <cmath>

namespace {

// A progress worth showing: present and a finite number (a NaN or an infinity cannot be turned
// into a percentage or an angle).
std::optional<double> knownStatusProgress(const std::optional<double>& progress)
{
    if (!progress || !std::isfinite(*progress)) {
        return std::nullopt;
    }
    return progress;
}

} // namespace

int RuntimeModelStatus::wholePercent(double fraction)
{
    // Converting a NaN to int is undefined, so it leaves first. An infinity needs no test: the
    // clamp makes it 0 or 100 percent.
    if (std::isnan(fraction)) {
        return 0;
    }
    const double percent = std::clamp(fraction, 0.0, 1.0) * 100.0;
    // The small addend undoes binary rounding before the cut: 0.29 times 100 is just under 29 and
    // would give 28. It is too small to lift 42.6 to 43.
    return static_cast<int>(std::trunc(percent + 1e-9));
}

bool RuntimeModelStatus::isIndeterminateDownload() const
{
    return is<Downloading>() && !knownStatusProgress(progress());
}

QString RuntimeModelStatus::identityKey() const
{
    struct Key {
        QString operator()(const Downloading& downloading) const
        {
            // Rounding to three decimals keeps tiny steps from changing the key: 0.2501 and 0.2504
            // both give "downloading-0.250".
            const std::optional<double> progress = knownStatusProgress(downloading.progress);
            // QString::number never uses the locale's decimal separator
            return QStringLiteral("downloading-")
                + (progress ? QString::number(*progress, 'f', 3) : QStringLiteral("indeterminate"));
        }
        QString operator()(const NotLoaded&) const { return QStringLiteral("not-loaded"); }
        QString operator()(const Loading&) const { return QStringLiteral("loading"); }
        QString operator()(const Loaded&) const { return QStringLiteral("loaded"); }
        QString operator()(const SystemManaged&) const { return QStringLiteral("system-managed"); }
        QString operator()(const Failed& failed) const { return QStringLiteral("failed-") + failed.reason; }
    };
    return std::visit(Key {}, value_);
}

QString RuntimeModelStatus::statusText() const
{
    struct Text {
        QString operator()(const Downloading& downloading) const
        {
            const std::optional<double> progress = knownStatusProgress(downloading.progress);
            // A progress of 0 is known and reads "Downloading 0%".
            if (!progress) {
                return QStringLiteral("Preparing");
            }
            return QStringLiteral("Downloading ") + QString::number(wholePercent(*progress)) + QLatin1Char('%');
        }
        QString operator()(const NotLoaded&) const { return QStringLiteral("Not loaded"); }
        QString operator()(const Loading&) const { return QStringLiteral("Loading"); }
        QString operator()(const Loaded&) const { return QStringLiteral("Loaded"); }
        QString operator()(const SystemManaged&) const { return QStringLiteral("Managed by the system"); }
        QString operator()(const Failed& failed) const { return QStringLiteral("Failed: ") + failed.reason; }
    };
    return std::visit(Text {}, value_);
}
