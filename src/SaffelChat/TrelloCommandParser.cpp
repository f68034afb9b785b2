/*
 * Finds a card title, a board hint and a list hint in one sentence by searching for fixed phrases.
 * The text is lower-cased and stripped of filler once, and the title and the hints are then each
 * searched for in that same result, so finding one takes nothing away from the others. The phrase
 * tables carry part of the logic: the spaces in them are the only sign of where a word begins or
 * ends, and in some of them the order decides which phrase wins.
 */
#include "SaffelChat/TrelloCommandParser.h"

#include <QStringList>

#include <algorithm>

namespace {

// "trello " comes last because phrases are removed in list order: taken out first, it would turn
// "a trello card" into "a card", which the longer phrases no longer match.
const QStringList fillerPhrases { QStringLiteral("can you "), QStringLiteral("please "), QStringLiteral("could you "),
    QStringLiteral("a trello task"), QStringLiteral("a trello card"), QStringLiteral("to trello"),
    QStringLiteral("in trello"), QStringLiteral("on trello"), QStringLiteral("trello") };
const QStringList titleMarkers { QStringLiteral("called "), QStringLiteral("call it ") };
const QStringList markerStopPhrases { QStringLiteral(" and "), QStringLiteral(" in my "), QStringLiteral(" in the "),
    QStringLiteral(" in "), QStringLiteral(" under "), QStringLiteral(" on my "), QStringLiteral(" on the "),
    QStringLiteral(" on ") };
const QStringList verbs { QStringLiteral("create "), QStringLiteral("add "), QStringLiteral("put "),
    QStringLiteral("make ") };
const QStringList verbStopPhrases { QStringLiteral(" in my "), QStringLiteral(" in the "), QStringLiteral(" in "),
    QStringLiteral(" under "), QStringLiteral(" on my "), QStringLiteral(" on ") };
const QStringList verbTitleRemovals { QStringLiteral("a task "), QStringLiteral("a card "), QStringLiteral("task "),
    QStringLiteral("card ") };
const QStringList lastResortRemovals { QStringLiteral("create "), QStringLiteral("add "), QStringLiteral("put "),
    QStringLiteral("make "), QStringLiteral("a task "), QStringLiteral("a card ") };
// The order is a priority: in "add login in safari in my work board" the later " in my " beats the
// earlier " in ", so the board hint is "work board".
const QStringList boardPhrases { QStringLiteral(" in my "), QStringLiteral(" in the "), QStringLiteral(" in ") };
const QString listPhrase = QStringLiteral(" under ");

QString removingAll(QString text, const QStringList& phrases)
{
    for (const QString& phrase : phrases) {
        text.remove(phrase);
    }
    return text;
}

// `text` up to the earliest place where one of the phrases begins.
QString upToFirst(const QString& text, const QStringList& stopPhrases)
{
    qsizetype end = text.size();
    // The order of the phrases does not matter here, as the smallest index wins: "fix login page
    // in my engineering board under to do" has " in my " at 14 and " under " at 38, which gives
    // "fix login page".
    for (const QString& phrase : stopPhrases) {
        if (const qsizetype found = text.indexOf(phrase); found >= 0) {
            end = std::min(end, found);
        }
    }
    return text.left(end);
}

// The first board phrase, in list order, that occurs at all: where its text ends.
std::optional<qsizetype> boardPhraseEnd(const QString& text)
{
    for (const QString& phrase : boardPhrases) {
        if (const qsizetype found = text.indexOf(phrase); found >= 0) {
            return found + phrase.size();
        }
    }
    return std::nullopt;
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The first character (a whole code point) upper-case, the rest unchanged.
QString uppercasingFirstCharacter(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    const qsizetype length = text.front().isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toUpper() + text.mid(length);
}

} // namespace

QString TrelloCommandParser::capitalizedWords(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype wordStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > wordStart) {
            result += uppercasingFirstCharacter(text.mid(wordStart, end - wordStart).toLower());
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            flush(i);
            result += text.at(i);
            wordStart = i + 1;
        }
    }
    // The last word has no white space after it to trigger a flush: in "to-do list" the loop
    // flushes "to-do" at 5, and "list" is added only here.
    flush(text.size());
    return result;
}

ParsedTrelloCommand TrelloCommandParser::parse(const QString& command)
{
    // 1. Lower-case, without the filler phrases.
    const QString t = removingAll(command.toLower(), fillerPhrases).trimmed();

    // 2. A title after "called " or "call it ".
    std::optional<QString> title;
    for (const QString& marker : titleMarkers) {
        if (const qsizetype found = t.indexOf(marker); found >= 0) {
            // A title that comes out empty still counts as set, so step 4 is skipped and step 5
            // supplies "New Task".
            title = upToFirst(t.mid(found + marker.size()), markerStopPhrases).trimmed();
            break;
        }
    }

    // 3. The hints, from the whole text.
    std::optional<QString> boardHint;
    std::optional<QString> listHint;
    const auto boardStart = boardPhraseEnd(t);
    if (const qsizetype under = t.indexOf(listPhrase); under >= 0) {
        listHint = t.mid(under + listPhrase.size()).trimmed().remove(QLatin1Char('.'));
        // A board phrase that ends inside or after " under " names no board.
        if (boardStart && *boardStart <= under) {
            // In "fix login page in my engineering board under to do" the board text starts at 21
            // and " under " at 38, so the 17 characters between them, "engineering board", are the
            // hint.
            boardHint = nonEmpty(removingAll(
                t.mid(*boardStart, under - *boardStart).trimmed(), { QStringLiteral("my "), QStringLiteral("the ") }));
        }
    } else if (boardStart) {
        boardHint = nonEmpty(removingAll(
            t.mid(*boardStart).trimmed(), { QStringLiteral("my "), QStringLiteral("the "), QStringLiteral(".") }));
    }

    // 4. Without a marker: the text after the first verb, else the whole text without verbs.
    if (!title) {
        const auto verb = std::find_if(verbs.begin(), verbs.end(), [&](const QString& v) { return t.contains(v); });
        if (verb != verbs.end()) {
            const QString afterVerb = t.mid(t.indexOf(*verb) + verb->size());
            // These stop phrases lack " and ", so "add milk and eggs in my home board" gives "milk
            // and eggs"; after a marker the title would end at "milk".
            title = nonEmpty(removingAll(upToFirst(afterVerb, verbStopPhrases).trimmed(), verbTitleRemovals));
        }
        if (!title) {
            // Reached when no verb occurs ("buy milk" stays whole) or when nothing was left of the
            // text after it.
            title = removingAll(t, lastResortRemovals).trimmed();
        }
    }

    // 5.
    ParsedTrelloCommand parsed;
    parsed.cardTitle = title->isEmpty() ? QStringLiteral("New Task") : uppercasingFirstCharacter(*title);
    if (boardHint) {
        parsed.boardName = capitalizedWords(*boardHint);
    }
    if (listHint) {
        parsed.listName = capitalizedWords(*listHint);
    }
    return parsed;
}
