#pragma once
#include <QString>

#include <optional>

// What TrelloCommandParser made of a spoken command: the card's title (never empty) and the
// board and list the user named, each capitalized word by word, or absent.
struct ParsedTrelloCommand {
    QString cardTitle;
    std::optional<QString> boardName;
    std::optional<QString> listName;
    // Never set by the parser: the card's description comes from the context the hook is given.
    std::optional<QString> description;

    friend bool operator==(const ParsedTrelloCommand&, const ParsedTrelloCommand&) = default;
};
