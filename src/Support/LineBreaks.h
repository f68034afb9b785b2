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

    // `text` with a break opportunity (U+200B) after every `longestRun`th character of a run
    // without a space (an address, a path, a long word), so that a wrapping label breaks it
    // instead of running past its edge. A surrogate pair is never split; nothing else changes.
    static QString withBreakOpportunities(const QString& text, qsizetype longestRun = 24)
    {
        QString shown;
        shown.reserve(text.size() + text.size() / 8);
        qsizetype run = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar character = text.at(i);
            shown.append(character);
            run = character.isSpace() ? 0 : run + 1;
            // not inside a surrogate pair, and not before the text's end or a space
            if (run >= longestRun && !character.isHighSurrogate() && i + 1 < text.size() && !text.at(i + 1).isSpace()) {
                shown.append(QChar(0x200B));
                run = 0;
            }
        }
        return shown;
    }
};
