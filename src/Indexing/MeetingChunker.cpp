/*
 * Splits a text into line-aligned slices in a single pass, remembering the latest boundary line so
 * that a full slice can be cut back to it. `numberedText` relies on the start line that `chunk`
 * recorded to restore the original numbering.
 */
#include "Indexing/MeetingChunker.h"

#include "Support/GraphemeClusters.h"

#include <QStringList>

namespace {

bool isNumeric(QChar c)
{
    return c.isNumber();
}

} // namespace

bool MeetingChunker::isBoundary(const QString& line)
{
    for (const char* heading : { "# ", "## ", "### " }) {
        if (line.startsWith(QLatin1String(heading))) {
            return true;
        }
    }
    // "**[" then two numbers, ":", two numbers, "]" (user-perceived characters).
    if (!line.startsWith(QStringLiteral("**["))) {
        return false;
    }
    const QString rest = GraphemeClusters::prefix(line.mid(3), 6);
    // Six characters in six UTF-16 units means each index below is one whole character. "**[12:34]
    // Ann" leaves "12:34]" and passes; "**[01:02:03]" leaves "01:02:" and fails on the last test.
    if (GraphemeClusters::count(rest) < 6 || rest.size() != 6) {
        return false;
    }
    return isNumeric(rest[0]) && isNumeric(rest[1]) && rest[2] == QLatin1Char(':') && isNumeric(rest[3])
        && isNumeric(rest[4]) && rest[5] == QLatin1Char(']');
}

QList<MeetingChunk> MeetingChunker::chunk(const QString& text, qsizetype targetChars)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<qsizetype> sizes;
    sizes.reserve(lines.size());
    for (const QString& line : lines) {
        sizes.append(GraphemeClusters::count(line) + 1);
    }
    QList<MeetingChunk> chunks;
    // Takes a 0-based half-open range; `from + 1` and `to` are the same range as 1-based inclusive
    // lines.
    const auto close = [&](qsizetype from, qsizetype to) {
        chunks.append(MeetingChunk { from + 1, to, lines.mid(from, to - from).join(QLatin1Char('\n')) });
    };
    qsizetype start = 0;
    qsizetype running = 0;
    qsizetype lastBoundary = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A boundary that opens the current slice is ignored, as cutting there would leave an
        // empty slice.
        if (i > start && isBoundary(lines[i])) {
            lastBoundary = i;
        }
        running += sizes[i];
        if (running < targetChars) {
            continue;
        }
        if (lastBoundary > start) {
            close(start, lastBoundary);
            start = lastBoundary;
            running = 0;
            // Lines from the boundary on move to the next slice, so their sizes are recounted.
            // With target 10, sizes 4, 4, 4 and a boundary at index 1, the first line is closed
            // alone and `running` restarts at 8.
            for (qsizetype k = lastBoundary; k <= i; ++k) {
                running += sizes[k];
            }
        } else {
            close(start, i + 1);
            start = i + 1;
            running = 0;
        }
        lastBoundary = -1;
    }
    // Nothing is left over when the last line itself completed a slice.
    if (start < lines.size()) {
        close(start, lines.size());
    }
    return chunks;
}

QString MeetingChunker::numberedText(const MeetingChunk& chunk)
{
    QStringList labelled;
    const QStringList lines = chunk.text.split(QLatin1Char('\n'));
    for (qsizetype k = 0; k < lines.size(); ++k) {
        labelled.append(QLatin1Char('L') + QString::number(chunk.startLine + k) + QStringLiteral(": ") + lines[k]);
    }
    return labelled.join(QLatin1Char('\n'));
}
