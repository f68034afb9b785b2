#pragma once
#include "SaffelChat/ParsedTrelloCommand.h"

#include <QString>

// Turns a spoken request such as "can you add a Trello card called fix login page in my
// engineering board under to do" into a card title and board and list hints, with fixed English
// phrases and plain substring searches on the lower-cased text (no word boundaries): filler
// phrases are removed, the title follows "called " or "call it " up to the first stop phrase (or
// else follows the first verb of "create ", "add ", "put ", "make "), the list hint follows
// " under " and the board hint follows " in my ", " in the " or " in " up to " under ".
//
// When the board phrase chosen ends after " under " begins ("add new hire under in progress",
// "put it under to do in my project board") there is no board hint; title and list hint are
// found as usual. Pure; any thread.
struct TrelloCommandParser {
    static ParsedTrelloCommand parse(const QString& command);

    // Every run of non-white-space characters with its first character upper-case and the rest
    // lower-case ("to-do list" gives "To-do List"); the white space stays as it is.
    static QString capitalizedWords(const QString& text);
};
