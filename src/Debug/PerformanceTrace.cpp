/*
 * Renders a dictation's timings as one line of key=value parts. summary gets stage times from
 * pairs of timestamps through interval and measured durations through stored, and both end in
 * format, so they round alike. A missing value still yields its part, which keeps the order of the
 * fixed parts the same in each line.
 */
#include "Debug/PerformanceTrace.h"

#include <QStringList>

#include <cmath>

namespace {

QString interval(const std::optional<QDateTime>& from, const std::optional<QDateTime>& to)
{
    if (!from || !to) {
        return QStringLiteral("n/a");
    }
    // The sign is kept: an end 3 ms before its start shows as "-3ms".
    return PerformanceTrace::format(double(from->msecsTo(*to)) / 1000.0);
}

QString stored(const std::optional<double>& seconds)
{
    return seconds ? PerformanceTrace::format(*seconds) : QStringLiteral("n/a");
}

} // namespace

QString PerformanceTrace::format(double seconds)
{
    // Snapped to whole nanoseconds first, so that a half millisecond that binary fractions hold
    // just below the half (0.5005 s is 500.49999999999994 ms) still rounds away from zero;
    // std::llround rounds halves away from zero.
    const double milliseconds = std::round(seconds * 1e9) / 1e6;
    return QString::number(qint64(std::llround(milliseconds))) + QStringLiteral("ms");
}

QString PerformanceTrace::summary(
    const QString& speechModelID, const QString& cleanupBackend, bool cleanupAttempted) const
{
    // Takes precedence over recorded values: without an attempt the five cleanup parts say
    // "skipped" even if their fields are set. "n/a" there means attempted but not measured.
    const QString skipped = QStringLiteral("skipped");
    QStringList parts {
        QStringLiteral("session=") + sessionID,
        QStringLiteral("speechModel=") + speechModelID,
        QStringLiteral("cleanupBackend=") + cleanupBackend,
        QStringLiteral("hotkey_to_mic_live=") + interval(hotkeyDetectedAt, micLiveAt),
        QStringLiteral("hotkey_lift_to_mic_cold=") + interval(hotkeyLiftedAt, micColdAt),
        QStringLiteral("transcription=") + interval(transcriptionStartAt, transcriptionEndAt),
        QStringLiteral("cleanup=") + (cleanupAttempted ? interval(cleanupStartAt, cleanupEndAt) : skipped),
        QStringLiteral("ocr=") + (cleanupAttempted ? stored(ocrCaptureDuration) : skipped),
        QStringLiteral("prompt_build=") + (cleanupAttempted ? stored(promptBuildDuration) : skipped),
        QStringLiteral("model_call=") + (cleanupAttempted ? stored(modelCallDuration) : skipped),
        QStringLiteral("post_process=") + (cleanupAttempted ? stored(postProcessDuration) : skipped),
        QStringLiteral("paste=") + interval(pasteStartAt, pasteEndAt),
        QStringLiteral("total=") + interval(startedAt, pasteEndAt),
    };
    // Depends only on the field, not on cleanupAttempted, and comes last so that the parts before
    // it keep their places.
    if (prefill) {
        parts << QStringLiteral("prefill=") + *prefill;
    }
    return parts.join(QLatin1Char(' '));
}
