/*
 * Pins down PhysicalKey, a value built from a 16-bit key code: its names, display order, JSON
 * form, equality and hashes. A table gives the expected names, where a code without a name of its
 * own shows as its number. Display order builds on those names, since keys of the same kind are
 * ranked by them. Decoding JSON yields either a key or an error with a kind and a path, so the
 * tests check for a value before they use it.
 */
#include "Platform/PhysicalKey.h"

#include <QJsonDocument>
#include <QSet>

#include <unordered_set>

#include <gtest/gtest.h>

namespace {

// One row of expected answers for a key code. sortOrder groups keys by kind, lower first: Super 0,
// Alt 1, Control 2, Shift 3, Fn 4 and the rest 100.
struct NamedKeyCase {
    quint16 keyCode;
    const char* displayName;
    int sortOrder;
    // Equal to displayName in each row, but answered by a method of its own, so it is checked
    // separately.
    const char* recorderName;
};

// The named keys, with this desktop's names for the Super and Alt keys.
const NamedKeyCase namedKeyCases[] = {
    { 36, "Return", 100, "Return" },
    { 48, "Tab", 100, "Tab" },
    { 49, "Space", 100, "Space" },
    { 51, "Delete", 100, "Delete" },
    { 53, "Escape", 100, "Escape" },
    { 54, "Right Super", 0, "Right Super" },
    { 55, "Left Super", 0, "Left Super" },
    { 56, "Left Shift", 3, "Left Shift" },
    { 57, "Caps Lock", 100, "Caps Lock" },
    { 58, "Left Alt", 1, "Left Alt" },
    { 59, "Left Control", 2, "Left Control" },
    { 60, "Right Shift", 3, "Right Shift" },
    { 61, "Right Alt", 1, "Right Alt" },
    { 62, "Right Control", 2, "Right Control" },
    { 63, "Fn / Globe", 4, "Fn / Globe" },
    // letters: US positions, not the layout
    { 0, "A", 100, "A" },
    { 31, "O", 100, "O" },
    { 6, "Z", 100, "Z" },
    { 46, "M", 100, "M" },
    { 17, "T", 100, "T" },
    // everything else by number
    { 10, "Key Code 10", 100, "Key Code 10" },
    { 122, "Key Code 122", 100, "Key Code 122" },
    { 50, "Key Code 50", 100, "Key Code 50" },
    { 65535, "Key Code 65535", 100, "Key Code 65535" },
};

TEST(PhysicalKey, NamesSortOrderAndRecorderForms)
{
    for (const auto& c : namedKeyCases) {
        const PhysicalKey key(c.keyCode);
        EXPECT_EQ(key.displayName(), QString::fromUtf8(c.displayName)) << c.keyCode;
        EXPECT_EQ(key.sortOrder(), c.sortOrder) << c.keyCode;
        EXPECT_EQ(key.shortcutRecorderDisplayName(), QString::fromUtf8(c.recorderName)) << c.keyCode;
    }
}

TEST(PhysicalKey, SideModifierRecorderFormsNameTheSideInWords)
{
    // as the desktop's shortcut editors write them: no signs a Linux keyboard does not carry
    for (quint16 code : { 54, 55, 56, 58, 59, 60, 61, 62 }) {
        // Caps Lock (57) and Fn (63) are not in the list, as their names carry no side.
        const QString form = PhysicalKey(code).shortcutRecorderDisplayName();
        EXPECT_TRUE(form.startsWith(QStringLiteral("Left ")) || form.startsWith(QStringLiteral("Right "))) << code;
        for (QChar c : form) {
            // Below 0x80 means plain ASCII, so a sign such as the macOS command symbol, U+2318,
            // would fail.
            EXPECT_LT(c.unicode(), 0x80) << code;
        }
    }
}

TEST(PhysicalKey, AllTwentySixLettersHaveNames)
{
    QStringList letters;
    for (int code = 0; code < 128; ++code) {
        const QString name = PhysicalKey(quint16(code)).displayName();
        // Letters are found by the length of their name: a code without a name gives a longer text
        // such as Key Code 10. Giving another key a one-character name, a digit for instance,
        // would break the comparison below.
        if (name.size() == 1) {
            letters.append(name);
        }
    }
    // Key codes do not follow the alphabet (A is 0, Z is 6, O is 31), hence the sort. A missing or
    // doubled letter then shows up in the joined text.
    letters.sort();
    EXPECT_EQ(letters.join(QString()), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

TEST(PhysicalKey, DisplayOrderRanksKindThenNameThenCode)
{
    // Left Super (55) stands before Right Super (54), so the name counts before the code. From A
    // on the sort order is 100 for each key and the name decides as text: Key Code 100 comes
    // before Key Code 27, because 1 sorts before 2.
    const PhysicalKey ordered[] = { PhysicalKey::leftSuper, PhysicalKey::rightSuper, PhysicalKey::leftAlt,
        PhysicalKey::rightAlt, PhysicalKey::leftControl, PhysicalKey::rightControl, PhysicalKey::leftShift,
        PhysicalKey::rightShift, PhysicalKey::function, PhysicalKey::a, PhysicalKey::capsLock, PhysicalKey(100),
        PhysicalKey(27), PhysicalKey::o, PhysicalKey::space };
    // Compares neighbours, so the loop stops one short of the end: 15 keys make 14 pairs.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(PhysicalKey::displaysBefore(ordered[i], ordered[i + 1]))
            << ordered[i].displayName().toStdString() << " before " << ordered[i + 1].displayName().toStdString();
        // The reverse must be false, and so must a key against itself below; std::sort needs such
        // a strict order from its comparison.
        EXPECT_FALSE(PhysicalKey::displaysBefore(ordered[i + 1], ordered[i]));
    }
    EXPECT_FALSE(PhysicalKey::displaysBefore(PhysicalKey::space, PhysicalKey::space));
}

TEST(PhysicalKey, JsonRoundTrip)
{
    for (quint16 code : { 0, 54, 61, 65535 }) {
        const QJsonObject json = PhysicalKey(code).toJson();
        // Comparing the bytes also catches an extra member or a code written as a string: 54 must
        // give exactly {"keyCode":54}.
        EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
            QByteArray("{\"keyCode\":") + QByteArray::number(code) + '}');
        auto decoded = PhysicalKey::fromJson(json);
        // An ASSERT, since reading the value of a failed decode on the next line would be
        // undefined.
        ASSERT_TRUE(decoded.has_value()) << code;
        EXPECT_EQ(*decoded, PhysicalKey(code));
    }
}

TEST(PhysicalKey, JsonRejectsMissingOrInvalidKeyCodes)
{
    // A JSON text and the kind of error it must give. An absent member is keyNotFound; one that is
    // present but not a whole number from 0 to 65535 is typeMismatch, null included.
    struct Case {
        const char* json;
        ChordDecodingError::Kind kind;
    };
    // 65536 and -1 lie just outside 16 bits: an unchecked conversion would turn them into the
    // valid codes 0 and 65535.
    const Case cases[] = {
        { R"({})", ChordDecodingError::Kind::keyNotFound },
        { R"({"code":5})", ChordDecodingError::Kind::keyNotFound },
        { R"({"keyCode":65536})", ChordDecodingError::Kind::typeMismatch },
        { R"({"keyCode":-1})", ChordDecodingError::Kind::typeMismatch },
        { R"({"keyCode":5.5})", ChordDecodingError::Kind::typeMismatch },
        { R"({"keyCode":"54"})", ChordDecodingError::Kind::typeMismatch },
        { R"({"keyCode":null})", ChordDecodingError::Kind::typeMismatch },
        { R"({"keyCode":true})", ChordDecodingError::Kind::typeMismatch },
    };
    for (const auto& c : cases) {
        auto decoded = PhysicalKey::fromJson(QJsonDocument::fromJson(c.json).object());
        ASSERT_FALSE(decoded.has_value()) << c.json;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.json;
        // The path names the member even where it is missing from the object.
        EXPECT_EQ(decoded.error().codingPath, QStringLiteral("keyCode")) << c.json;
    }
    // 54 is a valid code, but a bare number is refused: the code has to be a member of an object.
    EXPECT_FALSE(PhysicalKey::fromJson(QJsonValue(54)).has_value());
}

TEST(PhysicalKey, JsonIgnoresOtherMembers)
{
    auto decoded = PhysicalKey::fromJson(QJsonDocument::fromJson(R"({"name":"x","keyCode":31})").object());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, PhysicalKey::o);
}

TEST(PhysicalKey, EqualityAndHashFollowTheKeyCode)
{
    EXPECT_EQ(PhysicalKey(54), PhysicalKey::rightSuper);
    EXPECT_NE(PhysicalKey::leftSuper, PhysicalKey::rightSuper);

    // equal keys built apart (a number, a named constant, decoded from JSON) hash alike
    const PhysicalKey decoded = *PhysicalKey::fromJson(QJsonDocument::fromJson(R"({"keyCode":54})").object());
    for (const PhysicalKey key : { PhysicalKey::rightSuper, decoded }) {
        EXPECT_EQ(qHash(PhysicalKey(54)), qHash(key));
        // 1234 is a hash seed. QHash and QSet pass a seed of their own, so equal keys must agree
        // with one as well.
        EXPECT_EQ(qHash(PhysicalKey(54), 1234), qHash(key, 1234));
        EXPECT_EQ(std::hash<PhysicalKey> {}(PhysicalKey(54)), std::hash<PhysicalKey> {}(key));
    }

    // unequal keys hash apart, so that sets and maps of keys keep them apart
    const PhysicalKey distinct[] = { PhysicalKey(0), PhysicalKey(1), PhysicalKey::leftSuper, PhysicalKey::rightSuper,
        PhysicalKey(256), PhysicalKey(65535) };
    // These sets hold hash values, not keys, so two equal hashes would leave fewer than six
    // entries. 256 would collide with 0 if just the low byte were hashed.
    QSet<size_t> qtHashes;
    std::unordered_set<size_t> stdHashes;
    for (const PhysicalKey key : distinct) {
        qtHashes.insert(qHash(key));
        stdHashes.insert(std::hash<PhysicalKey> {}(key));
    }
    EXPECT_EQ(qtHashes.size(), std::size(distinct));
    EXPECT_EQ(stdHashes.size(), std::size(distinct));

    // as a set member: equal keys once, unequal ones each
    const QSet<PhysicalKey> qtSet { PhysicalKey(54), PhysicalKey::rightSuper, decoded, PhysicalKey::leftSuper };
    const std::unordered_set<PhysicalKey> stdSet { PhysicalKey(54), PhysicalKey::rightSuper, decoded,
        PhysicalKey::leftSuper };
    // Four keys go in, three of them with code 54, so two remain.
    EXPECT_EQ(qtSet.size(), 2);
    EXPECT_EQ(stdSet.size(), 2u);
    EXPECT_TRUE(qtSet.contains(PhysicalKey(55)));
    EXPECT_TRUE(stdSet.contains(PhysicalKey(55)));
}

} // namespace
