#pragma once
#include <QString>

// One slice of a note: its first and last line (1-based, inclusive) and those lines joined by
// line feeds.
struct MeetingChunk {
    qsizetype startLine = 1;
    qsizetype endLine = 1;
    QString text;

    friend bool operator==(const MeetingChunk&, const MeetingChunk&) = default;
};
