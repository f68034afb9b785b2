// The meeting card record: its strict JSON form and the name lists and summary line it derives.
#include "Indexing/MeetingCard.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A card with every list filled, so that a round trip exercises each nested record. Tests that
// change it work on their own copy.
MeetingCard sampleCard()
{
    MeetingCard card;
    card.meetingPath = QStringLiteral("2026-07-16/weekly-sync.md");
    card.title = QStringLiteral("Weekly sync");
    card.date = QStringLiteral("2026-07-16");
    card.summary = QStringLiteral("We planned the launch.");
    card.participants = { { QStringLiteral("Dana Whitfield"), QStringLiteral("PM"), QStringLiteral("Acme") } };
    card.mentionedPeople = { { QStringLiteral("Bram Ostel"), QStringLiteral("investor"), QStringLiteral("VC"),
        QStringLiteral("high") } };
    // "people" adds a name to the people list, and "Projects" with a capital is there to show that
    // kinds are compared with their case.
    card.mentions = { { QStringLiteral("projects"), QStringLiteral("Atlas"), QStringLiteral("launch") },
        { QStringLiteral("people"), QStringLiteral("Cleo"), QString() },
        { QStringLiteral("Projects"), QStringLiteral("Other"), QString() } };
    card.topics = { QStringLiteral("launch") };
    card.decisions = { QStringLiteral("ship Friday") };
    card.openThreads = { QStringLiteral("intro to Bram") };
    card.quotes = { { QStringLiteral("we ship on Friday"), 12 } };
    card.scannedKinds = { QStringLiteral("people") };
    // Both times are whole seconds in UTC, the precision of the JSON form; a fraction would be
    // lost and break the comparison after reading back.
    card.sourceModifiedAt = QDateTime::fromSecsSinceEpoch(1'784'000'000, QTimeZone::utc());
    card.generatedByModel = QStringLiteral("qwen35_4b_q4_k_m");
    card.promptHash = QStringLiteral("0123456789ab");
    card.generatedAt = QDateTime::fromSecsSinceEpoch(1'784'000'100, QTimeZone::utc());
    return card;
}

// The object is taken by value, so the caller's JSON stays complete and can be used for the next
// key.
QJsonObject withoutKey(QJsonObject object, const char* key)
{
    object.remove(QLatin1String(key));
    return object;
}

} // namespace

TEST(MeetingCard, JsonRoundTripWritesEveryKey)
{
    const MeetingCard card = sampleCard();
    const QJsonObject json = card.toJson();
    // The count includes keys whose value is empty or defaulted. A new field in the card has to
    // raise this number.
    EXPECT_EQ(json.keys().size(), 17);
    EXPECT_EQ(json.value(QStringLiteral("sourceModifiedAt")).toString(), QStringLiteral("2026-07-14T03:33:20Z"));
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order of the fields.
    EXPECT_EQ(json.value(QStringLiteral("mentionedPeople")).toArray().first().toObject().keys(),
        (QStringList { QStringLiteral("confidence"), QStringLiteral("context"), QStringLiteral("name"),
            QStringLiteral("possibleRole") }));
    const auto back = MeetingCard::fromJson(json);
    // Stops the test here on an error, since the result is dereferenced next.
    ASSERT_TRUE(back.has_value()) << back.error().toStdString();
    EXPECT_EQ(*back, card);
}

TEST(MeetingCard, ReadingIsStrictExceptForMentionedPeopleAndQuotes)
{
    const QJsonObject json = sampleCard().toJson();
    // These two keys may be absent or null, and the card is still read.
    for (const char* key : { "mentionedPeople", "quotes" }) {
        const auto absent = MeetingCard::fromJson(withoutKey(json, key));
        ASSERT_TRUE(absent.has_value()) << key;
        QJsonObject nulled = json;
        nulled.insert(QLatin1String(key), QJsonValue::Null);
        EXPECT_TRUE(MeetingCard::fromJson(nulled).has_value()) << key;
    }
    EXPECT_TRUE(MeetingCard::fromJson(withoutKey(json, "quotes"))->quotes.isEmpty());
    // Goes through the keys that were really written, so a field added later is tested as required
    // without a change here.
    for (const QString& key : json.keys()) {
        if (key == QLatin1String("mentionedPeople") || key == QLatin1String("quotes")) {
            continue;
        }
        EXPECT_FALSE(MeetingCard::fromJson(withoutKey(json, key.toUtf8().constData())).has_value())
            << key.toStdString();
    }
    // Nothing is converted: a number in quotes, a version with a fraction, a time with fractional
    // seconds and a date without a time all fail. One bad element spoils the whole card, such as a
    // participant with a name only. "quotes" may be left out, but if present it must have the
    // right types.
    const struct {
        const char* key;
        QJsonValue value;
    } mistyped[] = {
        { "version", QStringLiteral("2") },
        { "version", 2.5 },
        { "title", 3 },
        { "sourceModifiedAt", QStringLiteral("2026-07-14T03:33:20.5Z") },
        { "generatedAt", QStringLiteral("2026-07-14") },
        { "participants", QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("A") } } } },
        { "quotes",
            QJsonArray { QJsonObject {
                { QStringLiteral("text"), QStringLiteral("x") }, { QStringLiteral("line"), QStringLiteral("3") } } } },
        { "topics", QJsonArray { 1 } },
    };
    for (const auto& c : mistyped) {
        QJsonObject broken = json;
        broken.insert(QLatin1String(c.key), c.value);
        EXPECT_FALSE(MeetingCard::fromJson(broken).has_value()) << c.key;
    }
    // Unknown keys are ignored and do not make the card unreadable.
    QJsonObject extra = json;
    extra.insert(QStringLiteral("unknown"), 1);
    EXPECT_TRUE(MeetingCard::fromJson(extra).has_value());
}

TEST(MeetingCard, NameLists)
{
    const MeetingCard card = sampleCard();
    // The order is participants, then mentioned people, then mentions of the kind "people".
    EXPECT_EQ(card.peopleNames(),
        (QStringList { QStringLiteral("Dana Whitfield"), QStringLiteral("Bram Ostel"), QStringLiteral("Cleo") }));
    EXPECT_EQ(card.entityNames(QStringLiteral("people")), card.peopleNames());
    // "Other" is missing because it was filed under "Projects", which is a different kind from
    // "projects".
    EXPECT_EQ(card.entityNames(QStringLiteral("projects")), QStringList { QStringLiteral("Atlas") });
    EXPECT_TRUE(card.entityNames(QStringLiteral("vendors")).isEmpty());
    // Without mentions the kind "people" still finds Dana and Bram, because it also draws on the
    // two people lists.
    MeetingCard noMentions = card;
    noMentions.mentions.clear();
    EXPECT_EQ(noMentions.entityNames(QStringLiteral("people")).size(), 2);
}

TEST(MeetingCard, OneLineSummary)
{
    const QString long300(300, QLatin1Char('x'));
    const QString exact220(220, QLatin1Char('y'));
    // The first line that is not empty is taken as it stands. A line of two spaces is not empty,
    // so it is returned and "next" is never reached. Beyond 220 characters the line is cut and an
    // ellipsis added, so 300 give 221, while exactly 220 stay whole.
    const struct {
        QString summary;
        QString line;
    } cases[] = {
        { QStringLiteral("\n\nFirst line.\nSecond line."), QStringLiteral("First line.") },
        { QString(), QString() },
        { QStringLiteral("  \nnext"), QStringLiteral("  ") },
        { long300, QString(220, QLatin1Char('x')) + QStringLiteral("…") },
        { exact220 + QStringLiteral("\nmore"), exact220 },
    };
    for (const auto& c : cases) {
        MeetingCard card;
        card.summary = c.summary;
        EXPECT_EQ(card.oneLineSummary(), c.line) << c.summary.toStdString();
    }
}
