#pragma once
#include <QString>
#include <QStringList>

// The words two neighbouring transcripts both heard. Words are the pieces between single space
// characters (empty pieces dropped); punctuation belongs to its word, case does not count.
struct TranscriptOverlap {
    static QStringList words(const QString& text);

    // `current` without its first k words when they equal the last k words of `previous`, trying
    // k from the smallest of both word counts and 8 down to `smallestOverlap`; the remaining words
    // are joined by single blanks (empty when none remain). Without a match, or with an empty
    // `previous`, `current` comes back unchanged, spacing and all.
    static QString remove(const QString& previous, const QString& current, int smallestOverlap);

    // The last `count` words of `text`, joined by single blanks.
    static QString lastWords(const QString& text, int count);

    static constexpr int longestOverlap = 8;
};
