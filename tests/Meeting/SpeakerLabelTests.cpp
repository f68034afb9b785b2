/*
 * Pins down how a speaker label is shown, compared and stored as JSON. A label is either the local
 * speaker or a remote one with an optional name, and the JSON form uses one key for each kind.
 * Display names are not unique, so equality and encoding have to keep apart labels that look the
 * same on screen.
 */
#include "Meeting/SpeakerLabel.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object, so a mistyped literal would behave like "{}".
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(SpeakerLabel, DisplayNamesAndEquality)
{
    EXPECT_EQ(SpeakerLabel::me().displayName(), QStringLiteral("Me"));
    EXPECT_EQ(SpeakerLabel::remote().displayName(), QStringLiteral("Others"));
    EXPECT_EQ(SpeakerLabel::remote(QStringLiteral("  ")).displayName(), QStringLiteral("  "))
        << "a blank name is shown as stored";
    EXPECT_EQ(SpeakerLabel::remote(QStringLiteral("Me")).displayName(), QStringLiteral("Me"));
    EXPECT_NE(SpeakerLabel::remote(QStringLiteral("Me")), SpeakerLabel::me()) << "same display name, different label";
    EXPECT_EQ(SpeakerLabel::remote(), SpeakerLabel::remote());
    // Both are shown as "Others", but a missing name must not equal a name that happens to be that
    // word.
    EXPECT_NE(SpeakerLabel::remote(), SpeakerLabel::remote(QStringLiteral("Others")));
}

TEST(SpeakerLabel, EncodesAsAKeyedObject)
{
    EXPECT_EQ(SpeakerLabel::me().toJson(), object(R"({"me": {}})"));
    EXPECT_EQ(SpeakerLabel::remote(QStringLiteral("Ann")).toJson(), object(R"({"remote": {"name": "Ann"}})"));
    EXPECT_EQ(SpeakerLabel::remote().toJson(), object(R"({"remote": {}})")) << "an absent name is left out";
}

TEST(SpeakerLabel, DecodesEachFormAndRoundTrips)
{
    for (const SpeakerLabel& label :
        { SpeakerLabel::me(), SpeakerLabel::remote(), SpeakerLabel::remote(QStringLiteral("Ann")) }) {
        const auto decoded = SpeakerLabel::fromJson(label.toJson());
        ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
        EXPECT_EQ(*decoded, label);
    }
    const auto nullName = SpeakerLabel::fromJson(object(R"({"remote": {"name": null}, "other": 1})"));
    ASSERT_TRUE(nullName.has_value());
    EXPECT_EQ(*nullName, SpeakerLabel::remote()) << "a null name is absent, other keys are ignored";
}

TEST(SpeakerLabel, DecodingNeedsExactlyOneOfTheTwoKeys)
{
    // Only the two known keys are counted: the first sample has both, while the other two have
    // none, since "speaker" is ignored like any unknown key.
    for (const char* json : { R"({"me": {}, "remote": {"name": "Ann"}})", R"({})", R"({"speaker": {}})" }) {
        SCOPED_TRACE(json);
        const auto decoded = SpeakerLabel::fromJson(object(json));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), QStringLiteral("Invalid number of keys found, expected one."));
    }
}
