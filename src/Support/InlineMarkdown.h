#pragma once
#include <QString>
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

private:
    class Parser;
};
