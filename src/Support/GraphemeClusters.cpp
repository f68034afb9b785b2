/*
 * Walks text from one grapheme boundary to the next and counts, cuts or splits there, so that no
 * cut falls inside a character. Positions and sizes are in UTF-16 units, limits and counts in
 * characters. The running count treats what lies before the last character as settled and walks
 * only the rest on each call.
 */
#include "Support/GraphemeClusters.h"

#include <QTextBoundaryFinder>

qsizetype GraphemeClusters::count(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1) {
        ++clusters;
    }
    return clusters;
}

QString GraphemeClusters::prefix(const QString& text, qsizetype limit)
{
    if (limit <= 0) {
        return {};
    }
    // no text of `limit` UTF-16 units or fewer holds more than `limit` characters
    if (text.size() <= limit) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    qsizetype end = 0;
    while (clusters < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            return text;
        }
        // For e, a combining accent and x with a limit of 1, the first boundary is 2, so both
        // units of the accented letter are kept.
        end = next;
        ++clusters;
    }
    return text.left(end);
}

QString GraphemeClusters::suffix(const QString& text, qsizetype limit)
{
    if (limit <= 0) {
        return {};
    }
    if (text.size() <= limit) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype clusters = 0;
    qsizetype start = text.size();
    while (clusters < limit) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1) {
            return text;
        }
        start = previous;
        ++clusters;
    }
    return text.mid(start);
}

QStringList GraphemeClusters::split(const QString& text)
{
    QStringList clusters;
    if (text.isEmpty()) {
        return clusters;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        clusters.append(text.mid(start, next - start));
        start = next;
    }
    return clusters;
}

qsizetype GraphemeClusters::RunningCount::update(const QString& text)
{
    // A text shorter than the settled part cannot extend it, so counting starts over.
    if (text.size() < settledLength_) {
        reset();
    }
    const qsizetype tailLength = text.size() - settledLength_;
    if (tailLength == 0) {
        return settledCount_;
    }
    // a character boundary stays one when text is appended, so counting may restart at the start
    // of the last character counted before
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + settledLength_, tailLength);
    qsizetype tailCount = 0;
    qsizetype lastStart = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        // Trails one boundary behind, so after the loop it is where the last character starts.
        lastStart = previous;
        previous = next;
        ++tailCount;
    }
    const qsizetype total = settledCount_ + tailCount;
    // For "ab" the total is 2 and the settled part is 1 unit with 1 character; "abc" then walks
    // only "bc", finds 2 and gives 3.
    settledLength_ += lastStart;
    settledCount_ = total - 1;
    return total;
}

void GraphemeClusters::RunningCount::reset()
{
    settledLength_ = 0;
    settledCount_ = 0;
}
