#pragma once
#include <QString>
#include <QStringList>

#include <optional>

// The local wiki engine: builds the index dossiers of the archive with the local model. This part
// holds what the note header gives: a note's title and date from its first lines. Pure; any thread.
class LocalWikiEngine {
public:
    // Of the first 30 lines: a "title:" line with a value (blanks, then double quotes trimmed;
    // an empty value is passed over) or a "# " heading (its text, possibly empty); nothing else.
    static std::optional<QString> extractTitle(const QStringList& lines);
    // Of the first 15 lines, the first "date:" value (trimmed the same way) of at least 10
    // characters gives its first 10; else the meeting path's first folder when it has exactly 10
    // characters (the archive's day folder); else "".
    static QString extractDate(const QStringList& lines, const QString& meetingPath);
};
