#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The inline markdown of one span of model text as rich text (HTML for Qt's text widgets):
// emphasis ("*a*", "_a_"), strong emphasis ("**a**", "__a__"), strikethrough ("~~a~~"), code spans and links
// ("[text](address)"). Everything else is escaped, so model text never becomes markup, and runs
// of spaces are kept (the result is set in a pre-wrap span). A backslash before ASCII punctuation
// makes it literal. Delimiters without a partner stay text. A link whose address is not a valid
// URL makes the span unreadable: `toHtml` gives nothing and `render` shows the whole span as
// escaped plain text, without styling or links. Pure; any thread.
struct InlineMarkdown {
    static std::optional<QString> toHtml(const QString& span);
    // `toHtml`, else the plain escaped span.
    static QString render(const QString& span);
    // The span as plain HTML text, spaces kept.
    static QString plain(const QString& span);
    // Rich text of `render` cut into pieces that each read as rich text of their own: a piece
    // ends at the first space after `length` characters of text, or, where there is no space, at
    // `2 * length` characters; never inside styling, a link, an escape or a character's parts. A
    // piece's cut depends only on the text before it, so text added at the end leaves every piece
    // but the last as it was (unless it closes a styling opened before). Text that is not one such
    // span is one piece.
    static QStringList pieces(const QString& html, qsizetype length);

private:
    class Parser;
};
