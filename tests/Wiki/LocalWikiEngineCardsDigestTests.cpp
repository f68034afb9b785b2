// The digest of meeting cards that the narrative sections of a dossier are written from.
#include "Wiki/LocalWikiEngine.h"

#include "Support/GraphemeClusters.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Pins the text that LocalWikiEngine::cardsDigest builds from meeting cards: which lines a card
// gives and in what order, how a subject narrows them, and how a long digest is cut to its budget.
// The tests build cards with cardOf, which takes the date from the first ten characters of the
// path, so a path has to begin with a date such as 2026-04-28. They pass them to digest, where the
// budget is 9000 and no subject is set unless a test gives one, and check the returned text.
MeetingCard cardOf(const QString& meetingPath, const QString& title, const QString& summary = QString())
{
    MeetingCard card;
    card.meetingPath = meetingPath;
    card.title = title;
    card.date = meetingPath.left(10);
    card.summary = summary;
    return card;
}

QString digest(
    const QList<MeetingCard>& cards, const std::optional<QString>& subject = std::nullopt, qsizetype budget = 9000)
{
    return LocalWikiEngine::cardsDigest(cards, subject, budget);
}

// Stands in front of the kept cards when older ones were dropped. The budget does not count it:
// the 2400 case below returns 2400 characters of cards with the marker on top.
const QString marker = QStringLiteral("(earlier meetings omitted)\n\n");

} // namespace

TEST(LocalWikiEngineCardsDigest, ACardBlockShowsItsLinesInOrder)
{
    MeetingCard card
        = cardOf(QStringLiteral("2026-04-28/standup.md"), QStringLiteral("Standup"), QStringLiteral("Sensors are in."));
    // Without a subject the participants give no line, so neither name is in the expected text.
    card.participants
        = { { QStringLiteral("Sam Example"), QStringLiteral("pilot lead"), QStringLiteral("Harbour Works") },
              { QStringLiteral("Ada Park"), QString(), QString() } };
    // Kim Roe has neither context nor role and gives no entry. The last field, high or low, is not
    // printed.
    card.mentionedPeople = { { QStringLiteral("Lee Chan"), QStringLiteral("supplies sensors"), QStringLiteral("vendor"),
                                 QStringLiteral("high") },
        { QStringLiteral("Kim Roe"), QString(), QString(), QStringLiteral("low") },
        { QStringLiteral("Max Oy"), QString(), QStringLiteral("auditor"), QString() } };
    card.decisions = { QStringLiteral("Go live in May"), QStringLiteral("Keep two vendors") };
    card.openThreads = { QStringLiteral("Send the plan") };
    card.topics = { QStringLiteral("not shown") };
    card.quotes = { { QStringLiteral("We are live."), 4 }, { QStringLiteral("Two more weeks."), 9 },
        { QStringLiteral("Third quote."), 12 } };
    const MeetingCard bare = cardOf(QStringLiteral("2026-04-29/retro.md"), QStringLiteral("Retro"));

    EXPECT_EQ(digest({ card, bare }),
        QStringLiteral("### 2026-04-28 — Standup (2026-04-28/standup.md)\n"
                       "Summary: Sensors are in.\n"
                       "Mentioned-person context: Lee Chan (supplies sensors; possible role: vendor); Max Oy (possible "
                       "role: auditor)\n"
                       "Decisions: Go live in May; Keep two vendors\n"
                       "Open threads: Send the plan\n"
                       "Quote (line 4): \"We are live.\"\n"
                       "Quote (line 9): \"Two more weeks.\"\n"
                       "\n"
                       "### 2026-04-29 — Retro (2026-04-29/retro.md)\n"
                       "\n"));
    EXPECT_EQ(digest({}), QString());
}

TEST(LocalWikiEngineCardsDigest, ASubjectShowsOnlyItsOwnContextLines)
{
    MeetingCard card = cardOf(QStringLiteral("2026-04-28/standup.md"), QStringLiteral("Standup"));
    // The third entry differs from the subject in case and spacing, yet it matches and is printed
    // as the card spells it.
    card.participants = { { QStringLiteral("Sam Example"), QStringLiteral("pilot lead"), QString() },
        { QStringLiteral("Ada Park"), QStringLiteral("finance"), QString() },
        { QStringLiteral("SAM  EXAMPLE"), QString(), QString() } };
    for (int i = 1; i <= 14; ++i) {
        card.mentionedPeople.append(
            { QStringLiteral("Person %1").arg(i), QStringLiteral("context %1").arg(i), QString(), QString() });
    }
    // These five mentions come after fourteen other people. Four of them show, so the limit
    // applies to matching names only; taken before the name filter, it would leave none.
    for (int i = 1; i <= 5; ++i) {
        card.mentionedPeople.append(
            { QStringLiteral("Sam Example"), QStringLiteral("mention %1").arg(i), QString(), QString() });
    }

    const QString withSubject = digest({ card }, QStringLiteral("Sam Example"));
    EXPECT_TRUE(withSubject.contains(
        QStringLiteral("Participant context: Sam Example (pilot lead); SAM  EXAMPLE was listed as a participant\n")))
        << withSubject.toStdString();
    EXPECT_TRUE(withSubject.contains(
        QStringLiteral("Mentioned-person context: Sam Example (mention 1); Sam Example (mention 2); "
                       "Sam Example (mention 3); Sam Example (mention 4)\n")))
        << withSubject.toStdString();
    EXPECT_FALSE(withSubject.contains(QStringLiteral("Ada Park")));
    EXPECT_FALSE(withSubject.contains(QStringLiteral("Person 1")));

    const QString withoutSubject = digest({ card });
    EXPECT_FALSE(withoutSubject.contains(QStringLiteral("Participant context")));
    // Without a subject the line stops at twelve people, so Person 13, Person 14 and anyone after
    // them drop out.
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(QStringLiteral("Person %1 (context %1)").arg(i));
    }
    EXPECT_TRUE(withoutSubject.contains(
        QStringLiteral("Mentioned-person context: ") + twelve.join(QStringLiteral("; ")) + QLatin1Char('\n')))
        << withoutSubject.toStdString();
    EXPECT_FALSE(withoutSubject.contains(QStringLiteral("Person 13")));
}

TEST(LocalWikiEngineCardsDigest, ALongDigestKeepsTheNewestMeetingsFromACardStart)
{
    // ten blocks of 1200 characters: the last 9000 begin 600 characters inside the third block
    QList<MeetingCard> cards;
    QStringList blocks;
    for (int i = 1; i <= 10; ++i) {
        const QString path = QStringLiteral("2026-04-%1/m.md").arg(i, 2, 10, QLatin1Char('0'));
        const QString head
            = QStringLiteral("### 2026-04-%1 — M (%2)\nSummary: ").arg(i, 2, 10, QLatin1Char('0')).arg(path);
        // Fills the block to 1200 with the heading and the two closing line feeds counted in; the
        // cut positions below depend on that size.
        const QString summary(1200 - head.size() - 2, QLatin1Char('s'));
        cards.append(cardOf(path, QStringLiteral("M"), summary));
        blocks.append(head + summary + QStringLiteral("\n\n"));
        ASSERT_EQ(blocks.last().size(), 1200);
    }
    const QString full = digest(cards, std::nullopt, 100000);
    ASSERT_EQ(full.size(), 12000);
    // The cut at 12000 - 9000 = 3000 falls inside the block at index 2, which covers 2400 to 3599.
    // The digest moves on to the card start at 3600, so seven whole cards remain.
    EXPECT_EQ(digest(cards), marker + blocks.mid(3).join(QString()));
    // a budget that ends on a card start gives the marker and the cards behind it
    EXPECT_EQ(digest(cards, std::nullopt, 2400), marker + blocks.mid(8).join(QString()));
    EXPECT_EQ(digest(cards, std::nullopt, 12000), full);
}

TEST(LocalWikiEngineCardsDigest, ALastCardLongerThanTheBudgetIsSentAsItsTailWithoutTheMarker)
{
    // each thumb with a skin tone is one character of four UTF-16 units
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    const QString summary = thumb.repeated(9500);
    const QList<MeetingCard> cards { cardOf(QStringLiteral("2026-04-01/short.md"), QStringLiteral("Short"),
                                         QStringLiteral("Brief.")),
        cardOf(QStringLiteral("2026-04-28/long.md"), QStringLiteral("Long"), summary) };
    const QString full = digest(cards, std::nullopt, 1000000);
    const QString cut = digest(cards);
    // The budget counts whole characters, not UTF-16 units: 8998 thumbs and the two closing line
    // feeds make 9000, though they take 35994 units.
    EXPECT_EQ(GraphemeClusters::count(cut), 9000);
    EXPECT_TRUE(full.endsWith(cut));
    // The last heading lies before the cut, so there is no later card start to move on to.
    EXPECT_FALSE(cut.contains(QStringLiteral("### ")));
    EXPECT_FALSE(cut.startsWith(marker));
    // no character is split: the tail begins with a whole thumb
    EXPECT_TRUE(cut.startsWith(thumb));
    EXPECT_TRUE(cut.endsWith(thumb + QStringLiteral("\n\n")));
}
