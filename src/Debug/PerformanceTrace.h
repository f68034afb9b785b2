#pragma once
#include "Cleanup/CleanupBackendOption.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The timings of one dictation: when each stage of the road began and ended, and four measured
// sub-steps of cleanup. The application object begins one when a dictation starts, stamps it as
// the stages pass and, when the dictation ends, logs summary() as one line under "Performance".
// Nothing else is done with it.
//
// A plain copyable value. The identifier and the start time are fixed at creation; every other
// field is absent until it is set, and setting it again overwrites it.
class PerformanceTrace {
public:
    using Date = QDateTime;

    // `sessionID` is a fresh UUID in its upper-case text form (UuidString::make()).
    PerformanceTrace(QString sessionID, Date startedAt);

    const QString& sessionID() const { return sessionID_; }
    Date startedAt() const { return startedAt_; }

    std::optional<Date> hotkeyDetectedAt;
    std::optional<Date> micLiveAt;
    std::optional<Date> hotkeyLiftedAt;
    std::optional<Date> micColdAt;
    std::optional<Date> transcriptionStartAt;
    std::optional<Date> transcriptionEndAt;
    std::optional<Date> cleanupStartAt;
    std::optional<Date> cleanupEndAt;
    // seconds
    std::optional<double> ocrCaptureDuration;
    std::optional<double> promptBuildDuration;
    std::optional<double> modelCallDuration;
    std::optional<double> postProcessDuration;
    std::optional<Date> pasteStartAt;
    std::optional<Date> pasteEndAt;

    // "session=… speechModel=… cleanupBackend=… hotkey_to_mic_live=… hotkey_lift_to_mic_cold=…
    // transcription=… cleanup=… ocr=… prompt_build=… model_call=… post_process=… paste=… total=…"
    // with every time in whole milliseconds ("42ms"), "n/a" where a stamp is missing, and the five
    // cleanup parts "skipped" when cleanup was not attempted.
    QString summary(const QString& speechModelID, CleanupBackendOption cleanupBackend, bool cleanupAttempted) const;

    // Seconds as whole milliseconds, halves away from zero: 0.0025 → "3ms", -0.0025 → "-3ms".
    static QString format(double seconds);

private:
    static QString duration(const std::optional<Date>& from, const std::optional<Date>& to);
    static QString duration(const std::optional<double>& seconds);

    QString sessionID_;
    Date startedAt_;
};
