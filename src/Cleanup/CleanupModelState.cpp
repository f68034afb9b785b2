/*
 * Reads the state's variant: kind() and progress() return a field of the alternatives that have it
 * and are absent for the rest.
 */
#include "Cleanup/CleanupModelState.h"

std::optional<LocalCleanupModelKind> CleanupModelState::kind() const
{
    if (const auto* d = std::get_if<Downloading>(&value_)) {
        return d->kind;
    }
    if (const auto* l = std::get_if<LoadingModel>(&value_)) {
        return l->kind;
    }
    return std::nullopt;
}

std::optional<double> CleanupModelState::progress() const
{
    if (const auto* d = std::get_if<Downloading>(&value_)) {
        return d->progress;
    }
    return std::nullopt;
}

QString CleanupModelState::description() const
{
    if (const auto* d = std::get_if<Downloading>(&value_)) {
        // The fraction is rounded to two decimals: 0.5 reads "0.50", and 0.999 already reads
        // "1.00" although the state is still downloading.
        return QStringLiteral("downloading(%1, %2)").arg(rawValue(d->kind)).arg(d->progress, 0, 'f', 2);
    }
    if (const auto* l = std::get_if<LoadingModel>(&value_)) {
        return QStringLiteral("loadingModel(%1)").arg(rawValue(l->kind));
    }
    if (isIdle()) {
        return QStringLiteral("idle");
    }
    if (isReady()) {
        return QStringLiteral("ready");
    }
    return QStringLiteral("error");
}
