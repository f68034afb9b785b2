#pragma once
#include <QList>
#include <QString>

#include <variant>

// One piece of a generated page's line of text as the page view lays it out: a word with the
// blanks after it (or a run of blanks), or a wikilink with the name to show and the page slug to
// open. The tokenizers are pure; any thread.
class InlineToken {
public:
    struct Text {
        QString text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Wikilink {
        QString name;
        QString slug;
        friend bool operator==(const Wikilink&, const Wikilink&) = default;
    };

    static InlineToken text(QString text) { return InlineToken(Text { std::move(text) }); }
    static InlineToken wikilink(QString name, QString slug)
    {
        return InlineToken(Wikilink { std::move(name), std::move(slug) });
    }

    const std::variant<Text, Wikilink>& value() const { return value_; }

    // Words with their following blanks, and runs of blanks; the whole text as one token when
    // nothing matches; none for an empty text.
    static QList<InlineToken> textWordTokens(const QString& text);
    // "[[name]]" (slug of the whole bracketed text) and "[name](generated-wikilink://slug)" (slug
    // as written) as wikilinks, the text around them as word tokens.
    static QList<InlineToken> inlineTokens(const QString& text);

    friend bool operator==(const InlineToken&, const InlineToken&) = default;

private:
    explicit InlineToken(std::variant<Text, Wikilink> value)
        : value_(std::move(value))
    {
    }
    std::variant<Text, Wikilink> value_;
};
