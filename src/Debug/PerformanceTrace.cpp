#include "Debug/PerformanceTrace.h"

#include <QStringList>

#include <cmath>

PerformanceTrace::PerformanceTrace(QString sessionID, Date startedAt)
    : sessionID_(std::move(sessionID)), startedAt_(startedAt)
{
}

QString PerformanceTrace::format(double seconds)
{
    // Snapped to a nanosecond first, so that a half millisecond that binary floating point
    // cannot hold exactly (0.0025 s) still rounds away from zero; std::llround does the rest.
    const double milliseconds = std::round(seconds * 1e9) / 1e6;
    return QString::number(std::llround(milliseconds)) + QStringLiteral("ms");
}

QString PerformanceTrace::duration(const std::optional<Date>& from, const std::optional<Date>& to)
{
    if (!from || !to) {
        return QStringLiteral("n/a");
    }
    // dates hold whole milliseconds
    return QString::number(from->msecsTo(*to)) + QStringLiteral("ms");
}

QString PerformanceTrace::duration(const std::optional<double>& seconds)
{
    return seconds ? format(*seconds) : QStringLiteral("n/a");
}

QString PerformanceTrace::summary(const QString& speechModelID, CleanupBackendOption cleanupBackend,
                                  bool cleanupAttempted) const
{
    const QString skipped = QStringLiteral("skipped");
    QStringList parts;
    parts << QStringLiteral("session=") + sessionID_;
    parts << QStringLiteral("speechModel=") + speechModelID;
    parts << QStringLiteral("cleanupBackend=") + rawValue(cleanupBackend);
    parts << QStringLiteral("hotkey_to_mic_live=") + duration(hotkeyDetectedAt, micLiveAt);
    parts << QStringLiteral("hotkey_lift_to_mic_cold=") + duration(hotkeyLiftedAt, micColdAt);
    parts << QStringLiteral("transcription=") + duration(transcriptionStartAt, transcriptionEndAt);
    parts << QStringLiteral("cleanup=") + (cleanupAttempted ? duration(cleanupStartAt, cleanupEndAt) : skipped);
    parts << QStringLiteral("ocr=") + (cleanupAttempted ? duration(ocrCaptureDuration) : skipped);
    parts << QStringLiteral("prompt_build=") + (cleanupAttempted ? duration(promptBuildDuration) : skipped);
    parts << QStringLiteral("model_call=") + (cleanupAttempted ? duration(modelCallDuration) : skipped);
    parts << QStringLiteral("post_process=") + (cleanupAttempted ? duration(postProcessDuration) : skipped);
    parts << QStringLiteral("paste=") + duration(pasteStartAt, pasteEndAt);
    parts << QStringLiteral("total=") + duration(startedAt_, pasteEndAt);
    return parts.join(QLatin1Char(' '));
}
