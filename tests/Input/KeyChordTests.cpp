/*
 * Checks KeyChord, a non-empty set of physical keys, from construction through display text, JSON,
 * equality and hashing. The small helpers turn raw key codes into sets and chords, so the tables
 * can list plain numbers. Key order must not matter to a chord's value, while its display text has
 * one fixed order. Decoding returns either a chord or an error holding a kind, the path of the
 * offending value and a description.
 */
#include "Input/KeyChord.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

namespace {

PhysicalKeySet keys(std::initializer_list<quint16> codes)
{
    PhysicalKeySet set;
    for (quint16 code : codes) {
        set.insert(PhysicalKey(code));
    }
    return set;
}

KeyChord chord(std::initializer_list<quint16> codes)
{
    // The result is dereferenced unchecked, and make gives no value for an empty set, so callers
    // must pass at least one code.
    return *KeyChord::make(keys(codes));
}

TEST(KeyChord, DisplayStringsFollowDisplayOrder)
{
    struct Case {
        std::initializer_list<quint16> codes;
        const char* display;
        const char* recorder;
    };
    // Modifiers come first in a fixed order, left side before right, and the other keys follow
    // sorted by name. So { 0, 57, 10, 58, 61 } puts 58 and 61 (Left Alt, Right Alt) in front, then
    // A, Caps Lock and Key Code 10. Caps Lock sorts among the plain keys, and a code without a
    // name shows as its number.
    const Case cases[] = {
        { { 54, 61 }, "Right Super + Right Alt", "Right Super + Right Alt" },
        { { 61, 54 }, "Right Super + Right Alt", "Right Super + Right Alt" },
        { { 49, 54, 61 }, "Right Super + Right Alt + Space", "Right Super + Right Alt + Space" },
        { { 31, 54 }, "Right Super + O", "Right Super + O" },
        { { 0, 55, 56 }, "Left Super + Left Shift + A", "Left Super + Left Shift + A" },
        { { 59, 63 }, "Left Control + Fn / Globe", "Left Control + Fn / Globe" },
        { { 54, 55 }, "Left Super + Right Super", "Left Super + Right Super" },
        { { 10 }, "Key Code 10", "Key Code 10" },
        { { 57, 59 }, "Left Control + Caps Lock", "Left Control + Caps Lock" },
        // names compare as text: "Key Code 100" before "Key Code 27"
        { { 27, 100 }, "Key Code 100 + Key Code 27", "Key Code 100 + Key Code 27" },
        { { 0, 57, 10, 58, 61 }, "Left Alt + Right Alt + A + Caps Lock + Key Code 10",
            "Left Alt + Right Alt + A + Caps Lock + Key Code 10" },
    };
    for (const auto& c : cases) {
        const KeyChord value = *KeyChord::make(keys(c.codes));
        EXPECT_EQ(value.displayString(), QString::fromUtf8(c.display));
        EXPECT_EQ(value.shortcutRecorderDisplayString(), QString::fromUtf8(c.recorder));
    }
}

TEST(KeyChord, EmptySetGivesNoChord)
{
    EXPECT_FALSE(KeyChord::make({}).has_value());
    // The constructor has no empty result to return, so it throws where make gives no value.
    // Spelling out the list type selects the initializer-list constructor.
    EXPECT_THROW(KeyChord(std::initializer_list<PhysicalKey> {}), std::invalid_argument);
    EXPECT_EQ(KeyChord({ PhysicalKey::rightSuper, PhysicalKey::rightAlt }).keys(), keys({ 54, 61 }));
}

TEST(KeyChord, JsonRoundTripsAndIsCompact)
{
    const KeyChord pushToTalk = chord({ 54, 61 });
    const QByteArray json = pushToTalk.toJson();
    // The keys form a set, so either order in the output is right; what is fixed is the compact
    // form without spaces.
    EXPECT_TRUE(
        json == R"({"keys":[{"keyCode":54},{"keyCode":61}]})" || json == R"({"keys":[{"keyCode":61},{"keyCode":54}]})")
        << json.constData();
    // The codes include both ends of the quint16 range: 0 is a real key (A), not a mark for
    // "none", and 65535 is the largest code.
    for (const KeyChord& value : { pushToTalk, chord({ 49, 54, 61 }), chord({ 0 }), chord({ 65535, 0 }) }) {
        auto decoded = KeyChord::fromJson(value.toJson());
        ASSERT_TRUE(decoded.has_value()) << value.toJson().constData();
        EXPECT_EQ(*decoded, value);
    }
}

TEST(KeyChord, DecodingAcceptsAnyOrderAndCollapsesRepeats)
{
    auto forward = KeyChord::fromJson(R"({"keys":[{"keyCode":54},{"keyCode":61}]})");
    auto backward = KeyChord::fromJson(R"({"keys":[{"keyCode":61},{"keyCode":54}]})");
    ASSERT_TRUE(forward && backward);
    EXPECT_EQ(*forward, *backward);
    // Equal chords must hash equally under both Qt and std hashing; otherwise the QSet below could
    // keep two entries for one chord.
    EXPECT_EQ(qHash(*forward), qHash(*backward));
    EXPECT_EQ(std::hash<KeyChord> {}(*forward), std::hash<KeyChord> {}(*backward));
    EXPECT_EQ(QSet<KeyChord>({ *forward, *backward }).size(), 1);

    // A repeated key is not an error: 54 listed twice decodes to the one-key set { 54 }.
    auto repeated = KeyChord::fromJson(R"({"keys":[{"keyCode":54},{"keyCode":54}]})");
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->keys(), keys({ 54 }));
}

TEST(KeyChord, DecodingRejectsBadData)
{
    struct Case {
        const char* json;
        ChordDecodingError::Kind kind;
        const char* path;
        const char* description; // checked when set
    };
    // Paths count array elements from zero, so a bad second key is reported at "keys[1].keyCode".
    // 65536 is one past the quint16 range and -1 is below it; both count as a type mismatch, not
    // as corrupt data. Errors about the document as a whole, such as an array at the top, JSON cut
    // short or empty input, have an empty path.
    const Case cases[] = {
        { R"({"keys":[]})", ChordDecodingError::Kind::dataCorrupted, "keys", "Key chords cannot be empty." },
        { R"({})", ChordDecodingError::Kind::keyNotFound, "keys", nullptr },
        { R"({"keys":{"keyCode":54}})", ChordDecodingError::Kind::typeMismatch, "keys", nullptr },
        { R"({"keys":[{"keyCode":54},{"keyCode":65536}]})", ChordDecodingError::Kind::typeMismatch, "keys[1].keyCode",
            nullptr },
        { R"({"keys":[{"keyCode":-1}]})", ChordDecodingError::Kind::typeMismatch, "keys[0].keyCode", nullptr },
        { R"({"keys":[{}]})", ChordDecodingError::Kind::keyNotFound, "keys[0].keyCode", nullptr },
        { R"({"keys":[54]})", ChordDecodingError::Kind::typeMismatch, "keys[0]", nullptr },
        { R"([{"keyCode":54}])", ChordDecodingError::Kind::typeMismatch, "", nullptr },
        { R"({"keys":[{"keyCode":54})", ChordDecodingError::Kind::dataCorrupted, "", nullptr },
        { "", ChordDecodingError::Kind::dataCorrupted, "", nullptr },
    };
    for (const auto& c : cases) {
        auto decoded = KeyChord::fromJson(QByteArray(c.json));
        // This has to be an ASSERT, because the checks after it read error(), which exists only
        // when decoding failed.
        ASSERT_FALSE(decoded.has_value()) << c.json;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.json;
        EXPECT_EQ(decoded.error().codingPath, QString::fromUtf8(c.path)) << c.json;
        EXPECT_FALSE(decoded.error().description.isEmpty()) << c.json;
        if (c.description != nullptr) {
            EXPECT_EQ(decoded.error().description, QString::fromUtf8(c.description)) << c.json;
        }
    }
}

TEST(KeyChord, EqualityIgnoresOrderButNotSides)
{
    EXPECT_EQ(chord({ 54, 61 }), chord({ 61, 54 }));
    // 54 and 61 are the right-hand Super and Alt, 55 and 58 the left-hand ones, so the same
    // modifiers on the other side make a different chord.
    EXPECT_NE(chord({ 54, 61 }), chord({ 55, 58 }));
    EXPECT_NE(chord({ 54, 61 }), chord({ 54, 61, 49 }));
}

} // namespace
