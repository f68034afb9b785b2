/*
 * Each row pairs a spoken-style command with the title, board and list the parser must pull out of
 * it, and one helper compares them. The first table covers the ordinary paths: fillers dropped, a
 * title after a marker or a verb, a board hint, a list hint. The later tests pin what happens when
 * those phrases touch, overlap or leave nothing behind. The last one calls the capitalizing step
 * directly, then once more through a whole parse.
 */
#include "SaffelChat/TrelloCommandParser.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// An absent board or list means that no hint was found. An optional holding an empty string is a
// different result: the hint phrase was there, but nothing remained of it.
struct Row {
    const char* checks;
    QString command;
    QString title;
    std::optional<QString> board;
    std::optional<QString> list;
};

void expectParsed(const Row& row)
{
    // All rows fail on the same assertion lines, so this label is what tells which row broke.
    SCOPED_TRACE(row.checks);
    const ParsedTrelloCommand parsed = TrelloCommandParser::parse(row.command);
    EXPECT_EQ(parsed.cardTitle.toStdString(), row.title.toStdString());
    EXPECT_EQ(parsed.boardName, row.board);
    EXPECT_EQ(parsed.listName, row.list);
    // No row carries a description, so its absence is required here for every command.
    EXPECT_EQ(parsed.description, std::nullopt);
}

const std::nullopt_t none = std::nullopt;

} // namespace

TEST(TrelloCommandParser, WorkedExamples)
{
    // Worked through: "Put the invoice in the finance board under this week" loses its verb, and
    // the title stops at " in the ", leaving "the invoice". The board is the text up to " under ",
    // and the list is the rest, each capitalized word by word. In "add a card to create reports"
    // the verb "create" wins although "add" stands first, so the title is just "Reports".
    const QList<Row> rows {
        { "fillers go; title after the marker; board before the list",
            QStringLiteral(
                "Can you please add a Trello card called fix login page in my engineering board under to do"),
            QStringLiteral("Fix login page"), QStringLiteral("Engineering Board"), QStringLiteral("To Do") },
        { "the list hint loses its period", QStringLiteral("Add a Trello task called Review contract under Waiting."),
            QStringLiteral("Review contract"), none, QStringLiteral("Waiting") },
        { "\"call it\" marker, title ends at \" and \"",
            QStringLiteral("Call it quarterly report and add it under done."), QStringLiteral("Quarterly report"), none,
            QStringLiteral("Done") },
        { "only the first letter of the title is upper-case",
            QStringLiteral("Could you please create a task called Email Sam"), QStringLiteral("Email sam"), none,
            none },
        { "a title after the marker keeps its period", QStringLiteral("create a card called ship it."),
            QStringLiteral("Ship it."), none, none },
        { "\" on the \" ends the title but names no board",
            QStringLiteral("Make a new card called design review on the roadmap board"),
            QStringLiteral("Design review"), none, none },
        { "verb title loses \"a task \"", QStringLiteral("Create a task to review the budget"),
            QStringLiteral("To review the budget"), none, none },
        { "verb title ends at \" in my \", which names the board",
            QStringLiteral("Add a task for the launch in my Product board"), QStringLiteral("For the launch"),
            QStringLiteral("Product Board"), none },
        { "\" in the \" board with a list", QStringLiteral("Put the invoice in the finance board under this week"),
            QStringLiteral("The invoice"), QStringLiteral("Finance Board"), QStringLiteral("This Week") },
        { "\" on my \" ends the verb title", QStringLiteral("Put buy milk on my shopping list"),
            QStringLiteral("Buy milk"), none, none },
        { "\"a card\" without a following blank stays", QStringLiteral("make a card in the marketing board"),
            QStringLiteral("A card"), QStringLiteral("Marketing Board"), none },
        { "verb title loses \"card \"", QStringLiteral("add card for onboarding"), QStringLiteral("For onboarding"),
            none, none },
        { "verbs are tried in list order, not text order", QStringLiteral("add a card to create reports"),
            QStringLiteral("Reports"), none, none },
        { "\"to trello\" is a filler", QStringLiteral("add to trello fix the printer"),
            QStringLiteral("Fix the printer"), none, none },
        { "no marker and no verb: the whole text", QStringLiteral("remind me to call the bank"),
            QStringLiteral("Remind me to call the bank"), none, none },
        { "nothing left: New Task", QStringLiteral("trello"), QStringLiteral("New Task"), none, none },
    };
    for (const Row& row : rows) {
        expectParsed(row);
    }
}

TEST(TrelloCommandParser, StopPhrasesNeedTheirLeadingBlank)
{
    // The blank before "under" belongs to the marker "called ", so the title text starts with
    // "under" and no " under " is left inside it to end the title. The list is looked for in the
    // whole command, where that blank still counts.
    expectParsed({ "the marker title runs on; the list is still found", QStringLiteral("add a card called under today"),
        QStringLiteral("Under today"), none, QStringLiteral("Today") });
}

TEST(TrelloCommandParser, BoardPhraseEndingAfterUnderNamesNoBoard)
{
    // The list hint runs to the end of the text. A board phrase that comes after " under " is
    // therefore swallowed by the list, as in "To Do In My Project Board", and gives no board.
    const QList<Row> rows {
        { "\" in \" overlaps the blank after \"under\"", QStringLiteral("add new hire under in progress"),
            QStringLiteral("New hire"), none, QStringLiteral("In Progress") },
        { "the board phrase follows \" under \"", QStringLiteral("put it under to do in my project board"),
            QStringLiteral("It"), none, QStringLiteral("To Do In My Project Board") },
    };
    for (const Row& row : rows) {
        expectParsed(row);
    }
}

TEST(TrelloCommandParser, EdgesOfTheHintsAndTheTitle)
{
    // Blanks decide most of these rows. In "called  in my board" the marker takes the first blank
    // and the second opens " in my ", so the title is empty and becomes "New Task", while "board"
    // is still read as the board. With "in  under" the board phrase ends exactly where " under "
    // starts, which leaves no text between them.
    const QList<Row> rows {
        { "only periods after \" under \": an empty list hint is kept", QStringLiteral("add milk under ..."),
            QStringLiteral("Milk"), none, QString() },
        { "board phrase ending where \" under \" begins: no board", QStringLiteral("add milk in  under today"),
            QStringLiteral("Milk"), none, QStringLiteral("Today") },
        { "board hint emptied by the removals: no board", QStringLiteral("add milk in my the ."),
            QStringLiteral("Milk"), none, none },
        { "an empty title after the marker gives New Task", QStringLiteral("create a card called  in my board"),
            QStringLiteral("New Task"), QStringLiteral("Board"), none },
        { "\"recalled \" holds the marker", QStringLiteral("I recalled budget numbers"),
            QStringLiteral("Budget numbers"), none, none },
        { "first letter of a non-ASCII title", QStringLiteral("add élan vital"), QStringLiteral("Élan vital"), none,
            none },
    };
    for (const Row& row : rows) {
        expectParsed(row);
    }
}

TEST(TrelloCommandParser, HintsAreCapitalizedWordByWordBetweenWhiteSpace)
{
    // Only white space starts a new word, so the part after a hyphen stays lower-case.
    EXPECT_EQ(TrelloCommandParser::capitalizedWords(QStringLiteral("to-do list")), QStringLiteral("To-do List"));
    // The double blank and the tab come through unchanged, which splitting and rejoining with
    // single blanks would lose. Letters after the first are lowered, and the first is raised even
    // outside ASCII.
    EXPECT_EQ(TrelloCommandParser::capitalizedWords(QStringLiteral("q3  ROADMAP\tübersicht")),
        QStringLiteral("Q3  Roadmap\tÜbersicht"));
    EXPECT_EQ(TrelloCommandParser::capitalizedWords(QString()), QString());
    expectParsed({ "hyphenated list", QStringLiteral("add rent under to-do"), QStringLiteral("Rent"), none,
        QStringLiteral("To-do") });
}
