#pragma once
#include "Indexing/MarkdownBlock.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The line-oriented markdown reader of dossier bodies: headings of levels 1 to 6, paragraphs,
// bullet lists and fenced code. No nesting, numbered lists, quotes, tables or rules; inline markup
// stays in the block texts. Lines end at LF only. Pure and total; any thread.
struct MarkdownBlockParser {
    static QList<MarkdownBlock> parse(const QString& text);

    // The level of a trimmed heading line ("#" to "######", then a space), else nothing.
    static std::optional<int> headingLevel(QStringView line);
    // The item of a trimmed bullet line ("- ", "* " or "• " and the rest, untrimmed), else nothing.
    static std::optional<QString> bulletItem(QStringView line);
    // The line without leading and trailing spaces (the Unicode space separators) and tabs.
    static QStringView trimmed(QStringView line);
};
