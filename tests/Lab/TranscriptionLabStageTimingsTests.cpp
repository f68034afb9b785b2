/*
 * Checks that stage timings survive the trip to JSON and back, and that values of the wrong type
 * are refused. A duration has two states, present or absent: toJson leaves an absent one out, and
 * fromJson takes both a missing key and null as absent. The tests work on QJsonObject values in
 * memory, so no file is involved.
 */
#include "Lab/TranscriptionLabStageTimings.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

TEST(TranscriptionLabStageTimings, RoundTripsWithAbsentDurationsLeftOut)
{
    const TranscriptionLabStageTimings cases[] = {
        { 0.8125, 1.25 },
        { 0.8125, std::nullopt },
        { std::nullopt, 1.25 },
        { std::nullopt, std::nullopt },
    };
    for (const auto& timings : cases) {
        const QJsonObject json = timings.toJson();
        // Key presence has to follow has_value, so an absent duration may not be written as null,
        // although fromJson would accept that.
        EXPECT_EQ(json.contains(QStringLiteral("transcriptionDuration")), timings.transcriptionDuration.has_value());
        EXPECT_EQ(json.contains(QStringLiteral("cleanupDuration")), timings.cleanupDuration.has_value());
        const auto read = TranscriptionLabStageTimings::fromJson(json);
        ASSERT_TRUE(read.has_value()) << read.error().toStdString();
        EXPECT_EQ(*read, timings);
    }
    EXPECT_EQ(QJsonDocument(TranscriptionLabStageTimings {}.toJson()).toJson(QJsonDocument::Compact), QByteArray("{}"));
}

TEST(TranscriptionLabStageTimings, AnEmptyObjectIsBothDurationsAbsentAndNullReadsAsAbsent)
{
    const auto empty = TranscriptionLabStageTimings::fromJson(QJsonObject());
    ASSERT_TRUE(empty.has_value());
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(*empty, (TranscriptionLabStageTimings { std::nullopt, std::nullopt }));
    const auto nulls = TranscriptionLabStageTimings::fromJson(QJsonObject {
        { QStringLiteral("transcriptionDuration"), QJsonValue::Null }, { QStringLiteral("cleanupDuration"), 2 } });
    ASSERT_TRUE(nulls.has_value());
    EXPECT_EQ(*nulls, (TranscriptionLabStageTimings { std::nullopt, 2.0 }));
}

TEST(TranscriptionLabStageTimings, ADurationThatIsNotANumberMakesTheRecordUnreadable)
{
    for (const QJsonValue& value : { QJsonValue(QStringLiteral("1")), QJsonValue(true), QJsonValue(QJsonObject()) }) {
        for (const QString& key : { QStringLiteral("transcriptionDuration"), QStringLiteral("cleanupDuration") }) {
            const auto read = TranscriptionLabStageTimings::fromJson(QJsonObject { { key, value } });
            ASSERT_FALSE(read.has_value()) << key.toStdString();
            // The message has to name the offending key, which the six combinations of value and
            // key check for either field.
            EXPECT_TRUE(read.error().contains(key)) << read.error().toStdString();
        }
    }
}
