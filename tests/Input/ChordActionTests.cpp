/*
 * Checks the order of the chord actions, their raw strings and their JSON form, which is that same
 * string, so that either form leads back to the action.
 */
#include "Input/ChordAction.h"

#include <gtest/gtest.h>

namespace {

TEST(ChordAction, RawValuesInDeclarationOrder)
{
    const auto cases = allCases<ChordAction>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0], ChordAction::pushToTalk);
    EXPECT_EQ(cases[1], ChordAction::toggleToTalk);
    EXPECT_EQ(cases[2], ChordAction::saffelChat);
    EXPECT_EQ(rawValue(ChordAction::pushToTalk), QStringLiteral("pushToTalk"));
    EXPECT_EQ(rawValue(ChordAction::toggleToTalk), QStringLiteral("toggleToTalk"));
    EXPECT_EQ(rawValue(ChordAction::saffelChat), QStringLiteral("saffelChat"));
}

// Lookup neither folds case nor trims: a capital P or a trailing space gives no value.
TEST(ChordAction, RawValueLookupIsExact)
{
    EXPECT_EQ(fromRawValue<ChordAction>(u"saffelChat"), ChordAction::saffelChat);
    EXPECT_FALSE(fromRawValue<ChordAction>(u"PushToTalk").has_value());
    EXPECT_FALSE(fromRawValue<ChordAction>(u"pushToTalk ").has_value());
}

TEST(ChordAction, JsonIsTheRawValueString)
{
    for (ChordAction action : allCases<ChordAction>()) {
        const QJsonValue json = toJson(action);
        EXPECT_EQ(json.toString(), rawValue(action));
        EXPECT_EQ(chordActionFromJson(json), action);
    }
    EXPECT_FALSE(chordActionFromJson(QJsonValue(QStringLiteral("PushToTalk"))).has_value());
    // A number is not taken as a position in the list of cases, even though 0 would be a valid
    // one.
    EXPECT_FALSE(chordActionFromJson(QJsonValue(0)).has_value());
}

} // namespace
