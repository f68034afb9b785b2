#pragma once
#include <QChar>
#include <QList>
#include <QString>

// Small Unicode text operations shared by the name, slug and frontmatter rules.
struct UnicodeText {
    // A scalar of the general categories L (letters), M (marks) or N (numbers).
    static bool isLetterMarkOrNumber(char32_t c);

    // The text without the characters at either end for which `strip` holds.
    template <class Predicate> static QString trimmed(const QString& text, Predicate strip)
    {
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && strip(text.at(start))) {
            ++start;
        }
        while (end > start && strip(text.at(end - 1))) {
            --end;
        }
        return text.mid(start, end - start);
    }

    // Plain order by Unicode scalar values (UTF-16 order differs above the surrogates); no
    // normalisation.
    static bool codePointLess(const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); }

    // The text without spaces and tabs at either end (line breaks stay).
    static QString trimmedBlanks(const QString& text)
    {
        return trimmed(text, [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    }
};
