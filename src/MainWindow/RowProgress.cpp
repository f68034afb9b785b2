/*
 * Derives a row's percentage and its label, which shows a number only when `percentage` gives one.
 */
#include "MainWindow/RowProgress.h"

#include <algorithm>
#include <cmath>

std::optional<int> RowProgress::percentage() const
{
    if (kind != Kind::downloading || !fraction || !std::isfinite(*fraction)) {
        return std::nullopt;
    }
    // Clamping keeps the result within 0 to 100: 1.2 gives 100, while 0.999 is cut to 99, so 100
    // appears only for a full fraction.
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    return static_cast<int>(std::trunc(clamped * 100.0));
}

QString RowProgress::text() const
{
    if (kind == Kind::loading) {
        return QStringLiteral("Loading\u2026");
    }
    if (const auto percent = percentage()) {
        return QString::number(*percent) + QLatin1Char('%');
    }
    return QStringLiteral("Preparing\u2026");
}
