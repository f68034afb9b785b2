/*
 * Checks the one-line timing summary of a dictation run and the rounding of its durations. Each
 * case fills some fields of a trace and compares the text that summary() builds, or calls format()
 * directly with seconds. Times that lack an end read "n/a", while the cleanup steps read "skipped"
 * when the last argument is false.
 */
#include "Debug/PerformanceTrace.h"

#include <gtest/gtest.h>

namespace {

// A fixed UTC time makes the intervals below exact and independent of the clock and time zone.
const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

} // namespace

TEST(PerformanceTrace, AFreshTraceReadsNotAvailableAndSkipped)
{
    const PerformanceTrace trace(QStringLiteral("ABC"), start);
    EXPECT_EQ(trace.summary(QStringLiteral("openai_whisper-small.en"), QStringLiteral("localModels"), false),
        QStringLiteral(
            "session=ABC speechModel=openai_whisper-small.en cleanupBackend=localModels hotkey_to_mic_live=n/a "
            "hotkey_lift_to_mic_cold=n/a transcription=n/a cleanup=skipped ocr=skipped prompt_build=skipped "
            "model_call=skipped post_process=skipped paste=n/a total=n/a"));
}

TEST(PerformanceTrace, WritesIntervalsAndDurationsInMilliseconds)
{
    PerformanceTrace trace(QStringLiteral("S"), start);
    trace.hotkeyDetectedAt = start;
    trace.micLiveAt = start.addMSecs(42);
    trace.hotkeyLiftedAt = start.addMSecs(2000);
    // The microphone goes cold 10 ms before the key is lifted, so the interval is negative and is
    // shown as -10ms rather than clamped to zero.
    trace.micColdAt = start.addMSecs(1990);
    // The end is left unset, so cleanup reads "n/a" although its start is known.
    trace.cleanupStartAt = start.addMSecs(2100);
    // These three land on half milliseconds: 12.5 becomes 13, 2.5 becomes 3 and -0.5 becomes -1.
    trace.ocrCaptureDuration = 0.0125;
    trace.modelCallDuration = 0.0025;
    trace.postProcessDuration = -0.0005;
    trace.pasteStartAt = start.addMSecs(2500);
    trace.pasteEndAt = start.addMSecs(2600);
    EXPECT_EQ(trace.summary(QString(), QStringLiteral("localModels"), true),
        QStringLiteral("session=S speechModel= cleanupBackend=localModels hotkey_to_mic_live=42ms "
                       "hotkey_lift_to_mic_cold=-10ms transcription=n/a cleanup=n/a ocr=13ms prompt_build=n/a "
                       "model_call=3ms post_process=-1ms paste=100ms total=2600ms"));
    // The false argument wins over the durations recorded above, which are then not shown.
    EXPECT_TRUE(trace.summary(QString(), QStringLiteral("localModels"), false)
                    .contains(QStringLiteral(
                        "cleanup=skipped ocr=skipped prompt_build=skipped model_call=skipped post_process=skipped")));
}

TEST(PerformanceTrace, RoundsHalfMillisecondsAwayFromZero)
{
    // The even neighbours 2 and 12 show that halves don't go to the nearest even number; 0.0004 s
    // is 0.4 ms and drops to 0.
    for (const auto& [seconds, text] :
        std::vector<std::pair<double, const char*>> { { 0.0424, "42ms" }, { 0.0025, "3ms" }, { 0.0125, "13ms" },
            { -0.0025, "-3ms" }, { 0.0004, "0ms" }, { 1.5, "1500ms" }, { 0.0005, "1ms" } }) {
        EXPECT_EQ(PerformanceTrace::format(seconds), QString::fromLatin1(text)) << seconds;
    }
}

TEST(PerformanceTrace, HalvesThatBinaryFractionsHoldJustBelowStillRoundUp)
{
    // 0.5005 s times 1000 is 500.49999999999994 in double arithmetic
    for (const auto& [seconds, text] : std::vector<std::pair<double, const char*>> { { 0.5005, "501ms" },
             { -0.5005, "-501ms" }, { 0.7035, "704ms" }, { 12.3455, "12346ms" }, { 0.50049, "500ms" } }) {
        // The correction for such halves has to stay small: 0.50049 s is 500.49 ms and must still
        // give 500.
        EXPECT_EQ(PerformanceTrace::format(seconds), QString::fromLatin1(text)) << seconds;
    }
}

TEST(PerformanceTrace, EndsWithThePrefillUseOnceOneWasRecorded)
{
    PerformanceTrace trace(QStringLiteral("S"), start);
    // The second pass overwrites the value of the first, so the summary ends with the latest one.
    for (const char* use : { "used", "skipped(prompt changed)" }) {
        trace.prefill = QString::fromLatin1(use);
        EXPECT_TRUE(trace.summary(QString(), QStringLiteral("localModels"), true)
                        .endsWith(QStringLiteral(" total=n/a prefill=") + QString::fromLatin1(use)));
    }
}
