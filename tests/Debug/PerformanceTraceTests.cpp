#include "Debug/PerformanceTrace.h"

#include "Support/UuidString.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Date = PerformanceTrace::Date;

const Date t0 = QDateTime::fromMSecsSinceEpoch(1750000000000LL, Qt::UTC);

// t0 plus whole microseconds (dates keep milliseconds)
Date at(long long microseconds)
{
    return t0.addMSecs(microseconds / 1000);
}

QStringList parts(const QString& line)
{
    return line.split(QLatin1Char(' '));
}

}  // namespace

TEST(PerformanceTrace, FormatsSecondsAsWholeMillisecondsRoundingHalvesAwayFromZero)
{
    const std::pair<double, const char*> cases[] = {
        {0.0424, "42ms"}, {0.0025, "3ms"},   {0.0125, "13ms"}, {-0.0025, "-3ms"}, {0.0004, "0ms"},
        {-0.0004, "0ms"}, {1.5, "1500ms"},  {0.0005, "1ms"},  {-0.0005, "-1ms"}, {0.0, "0ms"},
        {3600.0, "3600000ms"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(PerformanceTrace::format(seconds), QString::fromLatin1(expected)) << seconds;
    }
}

TEST(PerformanceTrace, AFreshTraceReadsNotAvailableAndSkipped)
{
    const PerformanceTrace trace(QStringLiteral("ABC"), t0);
    EXPECT_EQ(trace.summary(QStringLiteral("openai_whisper-small.en"), CleanupBackendOption::localModels, false),
              QStringLiteral("session=ABC speechModel=openai_whisper-small.en cleanupBackend=localModels "
                             "hotkey_to_mic_live=n/a hotkey_lift_to_mic_cold=n/a transcription=n/a cleanup=skipped "
                             "ocr=skipped prompt_build=skipped model_call=skipped post_process=skipped paste=n/a total=n/a"));
}

TEST(PerformanceTrace, AFullTraceGivesEveryIntervalInOrder)
{
    PerformanceTrace trace(QStringLiteral("S"), t0);
    trace.hotkeyDetectedAt = at(1000);
    trace.micLiveAt = at(43000);
    trace.hotkeyLiftedAt = at(2000000);
    trace.micColdAt = at(2012000);
    trace.transcriptionStartAt = at(2020000);
    trace.transcriptionEndAt = at(2520000);
    trace.cleanupStartAt = at(2530000);
    trace.cleanupEndAt = at(3030000);
    trace.ocrCaptureDuration = 0.2;
    trace.promptBuildDuration = 0.0021;
    trace.modelCallDuration = 0.45;
    trace.postProcessDuration = 0.0001;
    trace.pasteStartAt = at(3040000);
    trace.pasteEndAt = at(3190000);
    const QStringList expected{
        "session=S", "speechModel=m", "cleanupBackend=localModels", "hotkey_to_mic_live=42ms",
        "hotkey_lift_to_mic_cold=12ms", "transcription=500ms", "cleanup=500ms", "ocr=200ms", "prompt_build=2ms",
        "model_call=450ms", "post_process=0ms", "paste=150ms", "total=3190ms",
    };
    EXPECT_EQ(parts(trace.summary(QStringLiteral("m"), CleanupBackendOption::localModels, true)), expected);

    // without cleanup the five cleanup parts read "skipped" whatever they hold
    const auto skipped = parts(trace.summary(QStringLiteral("m"), CleanupBackendOption::localModels, false));
    EXPECT_EQ(skipped.mid(6, 5),
              (QStringList{"cleanup=skipped", "ocr=skipped", "prompt_build=skipped", "model_call=skipped", "post_process=skipped"}));
    EXPECT_EQ(skipped.mid(0, 6), expected.mid(0, 6));
    EXPECT_EQ(skipped.mid(11), expected.mid(11));
}

TEST(PerformanceTrace, MissingCleanupStampsReadNotAvailableWhenCleanupWasAttempted)
{
    PerformanceTrace trace(QStringLiteral("S"), t0);
    trace.cleanupStartAt = at(1000000);
    trace.ocrCaptureDuration = 0.01;
    const auto line = parts(trace.summary(QStringLiteral("m"), CleanupBackendOption::localModels, true));
    EXPECT_EQ(line.mid(6, 5), (QStringList{"cleanup=n/a", "ocr=10ms", "prompt_build=n/a", "model_call=n/a", "post_process=n/a"}));
}

TEST(PerformanceTrace, AnEndBeforeItsStartGivesNegativeMilliseconds)
{
    PerformanceTrace trace(QStringLiteral("S"), t0);
    trace.pasteStartAt = at(1003000);
    trace.pasteEndAt = at(1000000);
    trace.transcriptionStartAt = at(1000000);
    trace.transcriptionEndAt = at(900000);
    const auto line = parts(trace.summary(QStringLiteral("m"), CleanupBackendOption::localModels, false));
    EXPECT_EQ(line.at(5), QStringLiteral("transcription=-100ms"));
    EXPECT_EQ(line.at(11), QStringLiteral("paste=-3ms"));
    EXPECT_EQ(line.at(12), QStringLiteral("total=1000ms"));
}

TEST(PerformanceTrace, AnEmptySpeechModelLeavesTheKeyFollowedByTheSeparator)
{
    const PerformanceTrace trace(QStringLiteral("S"), t0);
    const QString line = trace.summary(QString(), CleanupBackendOption::localModels, false);
    EXPECT_TRUE(line.startsWith(QStringLiteral("session=S speechModel= cleanupBackend=localModels "))) << line.toStdString();
    EXPECT_FALSE(line.endsWith(QLatin1Char(' ')));
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_EQ(parts(line).size(), 13);
}

TEST(PerformanceTrace, ACopyIsIndependentAndKeepsItsIdentity)
{
    PerformanceTrace first(UuidString::make(), t0);
    first.hotkeyDetectedAt = t0;
    PerformanceTrace copy = first;
    copy.pasteEndAt = t0.addMSecs(5);
    copy.hotkeyDetectedAt = t0.addMSecs(1);
    EXPECT_FALSE(first.pasteEndAt);
    EXPECT_EQ(*first.hotkeyDetectedAt, t0);
    EXPECT_EQ(copy.sessionID(), first.sessionID());
    EXPECT_EQ(copy.startedAt(), first.startedAt());
    EXPECT_EQ(parts(copy.summary(QStringLiteral("m"), CleanupBackendOption::localModels, false)).at(12), QStringLiteral("total=5ms"));
    EXPECT_EQ(parts(first.summary(QStringLiteral("m"), CleanupBackendOption::localModels, false)).at(12), QStringLiteral("total=n/a"));
}
