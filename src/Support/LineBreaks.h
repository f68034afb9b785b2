#pragma once
#include <QChar>
#include <QString>
#include <QStringList>

// Line breaks as the archive's notes count them: line feed, carriage return, next line (U+0085),
// line separator (U+2028) and paragraph separator (U+2029), each on its own (so CR LF is two
// breaks with an empty line between).
struct LineBreaks {
    static bool isLineBreak(char32_t c) { return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }
    static bool isLineBreak(QChar c) { return isLineBreak(char32_t(c.unicode())); }

    // The lines of `text`; text ending in a break gives a last empty line.
    static QStringList split(const QString& text)
    {
        QStringList lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (isLineBreak(text[i])) {
                lines << text.mid(start, i - start);
                start = i + 1;
            }
        }
        lines << text.mid(start);
        return lines;
    }
};
