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
