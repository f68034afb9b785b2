// Lenient reading of single values of the local model's JSON replies.
#include "Indexing/MeetingCardJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Parses one JSON value given as text. It is wrapped in an object because QJsonDocument accepts
// only an object or an array at the top level, not a bare number or string. Malformed text gives
// an undefined value and no error, so a typing slip in a test looks like a missing value.
QJsonValue parsed(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("{\"v\": ") + json + "}").object().value(QStringLiteral("v"));
}

} // namespace

TEST(MeetingCardJSON, StringReadsTextNumbersAndBooleans)
{
    // Strings are trimmed, line breaks included, and booleans read as "1" and "0". Null, arrays
    // and objects give an empty text, even an object that has a "name".
    const struct {
        const char* json;
        const char* text;
    } cases[] = { { "\"  Bram Ostel \\n\"", "Bram Ostel" }, { "3", "3" }, { "-2.5", "-2.5" }, { "true", "1" },
        { "false", "0" }, { "null", "" }, { "[\"a\"]", "" }, { "{\"name\": \"a\"}", "" } };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingCardJSON::string(parsed(c.json)), QLatin1String(c.text)) << c.json;
    }
    // A missing key gives an undefined value, which Qt keeps apart from null; both must read as
    // empty.
    EXPECT_EQ(MeetingCardJSON::string(QJsonObject().value(QStringLiteral("missing"))), QString());
}

TEST(MeetingCardJSON, StringListReadsEachElement)
{
    // In the first row the blank strings, the null, the nested array and the empty object fall
    // away. An object gives its first non-empty text, so the empty "name" leads on to "text". Text
    // from an object keeps its spaces (" Bram "), while a plain string is trimmed, and a number
    // under "name" is not taken although a bare 4 is. Anything but an array gives an empty list.
    const struct {
        const char* json;
        QStringList list;
    } cases[] = {
        { R"([" a ", "", "  ", 4, true, null, ["x"], {"name": " Bram "}, {"name": "", "text": "t"}, {"value": "v"}, {"name": 3}, {}])",
            { QStringLiteral("a"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral(" Bram "),
                QStringLiteral("t"), QStringLiteral("v") } },
        { R"("a single text")", {} },
        { R"({"name": "x"})", {} },
        { "null", {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingCardJSON::stringList(parsed(c.json)), c.list) << c.json;
    }
}

TEST(MeetingCardJSON, IntegerTable)
{
    // Numbers lose their fraction towards zero, so 4.9 gives 4 and -3.7 gives -3. A string must
    // hold a whole number: spaces around it and a plus sign are fine, a line break or a fraction
    // is not.
    const struct {
        const char* json;
        std::optional<qint64> value;
    } cases[] = { { "\" 42 \"", 42 }, { "\"42\\n\"", std::nullopt }, { "4.9", 4 }, { "\"4.9\"", std::nullopt },
        { "true", 1 }, { "-3.7", -3 }, { "\"+7\"", 7 }, { "\"-\"", std::nullopt }, { "null", std::nullopt },
        { "[1]", std::nullopt } };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingCardJSON::integer(parsed(c.json)), c.value) << c.json;
    }
}

TEST(MeetingCardJSON, ParticipantsAndMentionedPeopleAreReadLeniently)
{
    // A bare 3 is dropped here, unlike in the string list, and so is an entry whose "name" is
    // empty, even with a "text". Bram's null "role" gives an empty role and does not fall back to
    // "role_hint", which is used further down where "role" is absent.
    const auto names
        = MeetingCardJSON::participants(parsed(R"([" Dana ", "", 3, {"name": "Bram", "role": null, "role_hint": "x",
        "company": "Acme"}, {"name": "", "text": "Cleo"}])"));
    // Asserted, not just expected, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], (MeetingCard::Participant { QStringLiteral("Dana"), QString(), QString() }));
    EXPECT_EQ(names[1], (MeetingCard::Participant { QStringLiteral("Bram"), QString(), QStringLiteral("Acme") }));
    EXPECT_TRUE(MeetingCardJSON::participants(parsed(R"({"name": "Dana"})")).isEmpty());
    EXPECT_EQ(MeetingCardJSON::participants(parsed(R"([{"name": "D", "role_hint": "lead"}])")).first().role,
        QStringLiteral("lead"));

    // The possible role is found under several keys. Where "role" and "job" are both given, "role"
    // wins, so Finn is "cto" and not "x".
    const auto people = MeetingCardJSON::mentionedPeople(
        parsed(R"([{"name": "Eve", "job": "founder"}, {"name": "Finn", "role": "cto", "job": "x", "context": "hiring"},
                   {"name": "Gus", "possibleRole": "vc", "confidence": "low"}, "Hal"])"));
    ASSERT_EQ(people.size(), 4);
    EXPECT_EQ(people[0].possibleRole, QStringLiteral("founder"));
    EXPECT_EQ(people[1],
        (MeetingCard::MentionedPerson {
            QStringLiteral("Finn"), QStringLiteral("hiring"), QStringLiteral("cto"), QString() }));
    EXPECT_EQ(people[2].possibleRole, QStringLiteral("vc"));
    EXPECT_EQ(people[3].name, QStringLiteral("Hal"));
}

TEST(MeetingCardJSON, MentionsTakeTheDefaultKind)
{
    const QJsonValue reply
        = parsed(R"([" Atlas ", {"name": "Nova", "kind": "vendors", "context": "pilot"}, {"name": "", "kind": "x"}])");
    // A given default replaces the kind named in the reply: Nova says "vendors" and still becomes
    // "projects". The entry with an empty name is dropped.
    const auto withDefault = MeetingCardJSON::mentions(reply, QStringLiteral("projects"));
    ASSERT_EQ(withDefault.size(), 2);
    EXPECT_EQ(
        withDefault[0], (MeetingCard::Mention { QStringLiteral("projects"), QStringLiteral("Atlas"), QString() }));
    EXPECT_EQ(withDefault[1],
        (MeetingCard::Mention { QStringLiteral("projects"), QStringLiteral("Nova"), QStringLiteral("pilot") }));
    // Without a default each mention needs a kind of its own, so the plain string "Atlas" falls
    // away and Nova keeps "vendors".
    const auto without = MeetingCardJSON::mentions(reply, std::nullopt);
    ASSERT_EQ(without.size(), 1);
    EXPECT_EQ(without[0].kind, QStringLiteral("vendors"));
    EXPECT_TRUE(MeetingCardJSON::mentions(parsed(R"([{"name": "Nova"}])"), std::nullopt).isEmpty());
}

TEST(MeetingCardJSON, QuotesAndTheirCheckAgainstTheNote)
{
    const auto quotes = MeetingCardJSON::quotes(
        parsed(R"([{"text": "short", "line": "2"}, {"quote": "We ship the beta on Friday no matter what", "line": 3},
        {"text": "no line"}, "plain", {"text": "We ship the beta on Friday, said Dana", "line": 1}, {"text": "x", "line": 0},
        {"text": "completely different words here", "line": 4}])"));
    ASSERT_EQ(quotes.size(), 5);
    EXPECT_EQ(quotes[0], (MeetingCard::Quote { QStringLiteral("short"), 2 }));
    const QStringList note { QStringLiteral("# Sync"), QStringLiteral("intro"),
        QStringLiteral("Dana: we ship the beta on friday"), QStringLiteral("no matter what"), QStringLiteral("end") };
    const auto kept = MeetingCardJSON::validatedQuotes(quotes, note);
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].text, QStringLiteral("short"));
    EXPECT_EQ(kept[1].line, 3);
    // Line 1 looks at lines 1 to 3; its first 16 characters occur there.
    EXPECT_EQ(kept[2].line, 1);
    // The note has five lines, so 6 and -1 are out of range, and that rejects even a text too
    // short to be compared.
    EXPECT_TRUE(
        MeetingCardJSON::validatedQuotes({ { QStringLiteral("short"), 6 }, { QStringLiteral("short"), -1 } }, note)
            .isEmpty());
}
