#include "Wiki/LocalWikiEngine.h"

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"

namespace {

// The value after `prefix`: spaces and tabs trimmed, then double quotes at both ends.
QString headerValue(const QString& line, qsizetype prefixLength)
{
    const QString blanksTrimmed = UnicodeText::trimmed(line.mid(prefixLength), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    return UnicodeText::trimmed(blanksTrimmed, [](QChar c) { return c == QLatin1Char('"'); });
}

} // namespace

std::optional<QString> LocalWikiEngine::extractTitle(const QStringList& lines)
{
    for (const QString& line : lines.mid(0, 30)) {
        if (line.startsWith(QLatin1String("title:"))) {
            const QString value = headerValue(line, 6);
            if (!value.isEmpty()) {
                return value;
            }
            continue;
        }
        if (line.startsWith(QLatin1String("# "))) {
            return UnicodeText::trimmed(line.mid(2), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
        }
    }
    return std::nullopt;
}

QString LocalWikiEngine::extractDate(const QStringList& lines, const QString& meetingPath)
{
    for (const QString& line : lines.mid(0, 15)) {
        if (!line.startsWith(QLatin1String("date:"))) {
            continue;
        }
        const QString value = headerValue(line, 5);
        if (GraphemeClusters::count(value) >= 10) {
            return GraphemeClusters::prefix(value, 10);
        }
    }
    const QStringList pieces = meetingPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && GraphemeClusters::count(pieces.first()) == 10) {
        return pieces.first();
    }
    return QString();
}
