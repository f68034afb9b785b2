/*
 * Compares neighbouring transcripts word by word to drop what the later one repeats, and cuts a
 * transcript down to its closing words, both on the same split at blanks.
 */
#include "Transcription/TranscriptOverlap.h"

#include <algorithm>

QStringList TranscriptOverlap::words(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString TranscriptOverlap::remove(const QString& previous, const QString& current, int smallestOverlap)
{
    if (previous.isEmpty()) {
        return current;
    }
    const QStringList previousWords = words(previous.toLower());
    const QStringList currentWords = words(current);
    const qsizetype largest = std::min<qsizetype>({ currentWords.size(), previousWords.size(), longestOverlap });
    // Longest first: "we go to the" before "To the shop" matches at k = 2 and leaves "shop". A k
    // of 0 would match trivially and lose the original spacing, hence the floor of 1.
    for (qsizetype k = largest; k >= std::max(1, smallestOverlap); --k) {
        bool matches = true;
        for (qsizetype i = 0; i < k && matches; ++i) {
            matches = previousWords.at(previousWords.size() - k + i) == currentWords.at(i).toLower();
        }
        if (matches) {
            return currentWords.mid(k).join(QLatin1Char(' '));
        }
    }
    return current;
}

QString TranscriptOverlap::lastWords(const QString& text, int count)
{
    const QStringList all = words(text);
    return all.mid(std::max<qsizetype>(0, all.size() - count)).join(QLatin1Char(' '));
}
