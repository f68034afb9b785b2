#pragma once
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

// The timings of one dictation: when each stage began and ended, and four measured sub-steps
// of cleanup (seconds). Ends as one summary line in the debug log.
struct PerformanceTrace {
    PerformanceTrace(QString sessionID, QDateTime startedAt)
        : sessionID(std::move(sessionID))
        , startedAt(std::move(startedAt))
    {
    }

    QString sessionID;
    QDateTime startedAt;
    std::optional<QDateTime> hotkeyDetectedAt;
    std::optional<QDateTime> micLiveAt;
    std::optional<QDateTime> hotkeyLiftedAt;
    std::optional<QDateTime> micColdAt;
    std::optional<QDateTime> transcriptionStartAt;
    std::optional<QDateTime> transcriptionEndAt;
    std::optional<QDateTime> cleanupStartAt;
    std::optional<QDateTime> cleanupEndAt;
    std::optional<double> ocrCaptureDuration;
    std::optional<double> promptBuildDuration;
    std::optional<double> modelCallDuration;
    std::optional<double> postProcessDuration;
    std::optional<QDateTime> pasteStartAt;
    std::optional<QDateTime> pasteEndAt;
    // Whether the cleanup continued from the prompt prefilled during the recording: "used" or
    // "skipped(<reason>)"; unset when no cleanup was asked for.
    std::optional<QString> prefill;

    // "session=… speechModel=… cleanupBackend=… hotkey_to_mic_live=… hotkey_lift_to_mic_cold=…
    // transcription=… cleanup=… ocr=… prompt_build=… model_call=… post_process=… paste=…
    // total=…": intervals and durations in whole milliseconds ("42ms", halves away from zero),
    // "n/a" when a time is missing, and "skipped" for the five cleanup parts when cleanup was not
    // attempted; then " prefill=…" when `prefill` is set. `cleanupBackend` is the backend's stored
    // name ("localModels").
    QString summary(const QString& speechModelID, const QString& cleanupBackend, bool cleanupAttempted) const;

    // Seconds as whole milliseconds: "42ms", "-3ms".
    static QString format(double seconds);
};
