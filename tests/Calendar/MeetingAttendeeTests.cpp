/*
 * Checks that an attendee survives the trip through JSON, that decoding rejects missing or wrongly
 * typed keys, and that equality and hashing use both fields.
 */
#include "Calendar/MeetingAttendee.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

TEST(MeetingAttendee, JsonFormRoundTrips)
{
    for (const MeetingAttendee& attendee :
        { MeetingAttendee { QStringLiteral("Ann"), false }, MeetingAttendee { QStringLiteral("Bob"), true } }) {
        const QJsonObject json = attendee.toJson();
        // QJsonObject keeps its keys sorted, so "declined" comes first whatever the order of
        // insertion.
        EXPECT_EQ(json.keys(), (QStringList { "declined", "name" }));
        const auto decoded = MeetingAttendee::fromJson(json);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, attendee);
    }
}

TEST(MeetingAttendee, DecodingNeedsBothKeys)
{
    // Two inputs lack a key and two hold the wrong type; neither 3 nor "no" is converted.
    for (const char* json : { R"({"name": "Ann"})", R"({"declined": false})", R"({"name": 3, "declined": false})",
             R"({"name": "Ann", "declined": "no"})" }) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(MeetingAttendee::fromJson(QJsonDocument::fromJson(json).object()).has_value());
    }
}

TEST(MeetingAttendee, EqualityAndHashCoverBothFields)
{
    const QSet<MeetingAttendee> set { { QStringLiteral("Ann"), false }, { QStringLiteral("Ann"), true },
        { QStringLiteral("Ann"), false } };
    // The third entry repeats the first and collapses into it, while the same name with another
    // declined value stays separate.
    EXPECT_EQ(set.size(), 2);
}
