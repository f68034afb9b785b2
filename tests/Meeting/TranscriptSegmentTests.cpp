/*
 * Covers one piece of a transcript: the text of its start time, the identity given to new
 * segments, and its JSON form. The JSON cases start from a segment built by make() and encoded by
 * toJson(), then decode it whole or damaged, so encoder and decoder are held to the same keys.
 */
#include "Meeting/TranscriptSegment.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(TranscriptSegment, FormattedTimestamp)
{
    // Fractions are dropped, so 59.9 is still "00:59". Hours appear from 3600 on and are not
    // padded: 3725.5 is one hour, two minutes and five seconds, or "1:02:05". Negative and
    // non-finite starts read as zero.
    const struct {
        double start;
        const char* text;
    } cases[] = {
        { 59.9, "00:59" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 3725.5, "1:02:05" },
        { 36000, "10:00:00" },
        { 0, "00:00" },
        { -5, "00:00" },
        { std::nan(""), "00:00" },
        { std::numeric_limits<double>::infinity(), "00:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const auto segment = TranscriptSegment::make(SpeakerLabel::me(), c.start, c.start + 1, QStringLiteral("x"));
        EXPECT_EQ(segment.formattedTimestamp(), QString::fromUtf8(c.text));
    }
}

TEST(TranscriptSegment, NewSegmentsGetTheirOwnIdentity)
{
    const auto a = TranscriptSegment::make(SpeakerLabel::me(), 0, 1, QStringLiteral("x"));
    const auto b = TranscriptSegment::make(SpeakerLabel::me(), 0, 1, QStringLiteral("x"));
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
}

TEST(TranscriptSegment, JsonRoundTripWithThePartsKeys)
{
    const auto segment
        = TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Ann")), 1.5, 31.5, QStringLiteral("Hi"));
    const QJsonObject json = segment.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(json.keys(), (QStringList { "endTime", "id", "speaker", "startTime", "text" }));
    EXPECT_EQ(json.value("id").toString(), segment.id.toString(QUuid::WithoutBraces).toUpper());
    const auto decoded = TranscriptSegment::fromJson(json);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
    EXPECT_EQ(*decoded, segment);
}

TEST(TranscriptSegment, DecodingNeedsEveryKey)
{
    const QJsonObject full = TranscriptSegment::make(SpeakerLabel::me(), 0, 1, QStringLiteral("x")).toJson();
    for (const QString& key : full.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject partial = full;
        // One key is taken from a fresh copy each time, so every failure is due to that key alone.
        partial.remove(key);
        EXPECT_FALSE(TranscriptSegment::fromJson(partial).has_value());
    }
    QJsonObject badSpeaker = full;
    // A speaker with both kinds breaks the label's own rule, and the label's error text must come
    // through unchanged.
    badSpeaker.insert("speaker", QJsonObject { { "me", QJsonObject() }, { "remote", QJsonObject() } });
    const auto decoded = TranscriptSegment::fromJson(badSpeaker);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), QStringLiteral("Invalid number of keys found, expected one."));
}
