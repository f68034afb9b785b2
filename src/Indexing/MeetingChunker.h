#pragma once
#include "Indexing/MeetingChunk.h"

#include <QList>
#include <QString>

// Cuts a note into slices for one local-model call each, preferring to start a slice at a
// heading ("# " to "### ") or a time-stamped line ("**[mm:ss]"), and labels a slice's lines with
// the note's own line numbers. A slice is never cut inside a line, so one can grow past the
// target. Sizes count user-perceived characters plus one per line break. Pure; any thread.
struct MeetingChunker {
    // In order, every line exactly once; never empty.
    static QList<MeetingChunk> chunk(const QString& text, qsizetype targetChars);
    static bool isBoundary(const QString& line);
    // Each line prefixed "L<number>: ".
    static QString numberedText(const MeetingChunk& chunk);
};
