#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

#include <type_traits>
#include <variant>

// One block of an answer's markdown, as the ask panel lays it out: a heading, a bullet or
// numbered item, a quote line, a fenced code block or a paragraph. The grammar is flat (no
// nesting, no tables or rules) and line based; `parse` never fails. A value; any thread.
class QAMarkdownBlock {
public:
    struct Heading {
        int level = 1;
        QString text;
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Bullet {
        QString text;
        friend bool operator==(const Bullet&, const Bullet&) = default;
    };
    struct Ordered {
        qint64 number = 0;
        QString text;
        friend bool operator==(const Ordered&, const Ordered&) = default;
    };
    struct Blockquote {
        QString text;
        friend bool operator==(const Blockquote&, const Blockquote&) = default;
    };
    struct CodeBlock {
        QString text;
        friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
    };
    struct Paragraph {
        QString text;
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    using Value = std::variant<Heading, Bullet, Ordered, Blockquote, CodeBlock, Paragraph>;

    static QAMarkdownBlock heading(int level, QString text)
    {
        return QAMarkdownBlock(Heading { level, std::move(text) });
    }
    static QAMarkdownBlock bullet(QString text) { return QAMarkdownBlock(Bullet { std::move(text) }); }
    static QAMarkdownBlock ordered(qint64 number, QString text)
    {
        return QAMarkdownBlock(Ordered { number, std::move(text) });
    }
    static QAMarkdownBlock blockquote(QString text) { return QAMarkdownBlock(Blockquote { std::move(text) }); }
    static QAMarkdownBlock codeBlock(QString text) { return QAMarkdownBlock(CodeBlock { std::move(text) }); }
    static QAMarkdownBlock paragraph(QString text) { return QAMarkdownBlock(Paragraph { std::move(text) }); }

    // The blocks of the text in source order. Lines are split at "\n" only and trimmed of
    // horizontal white space (space separators and tabs), except inside a code fence.
    static QList<QAMarkdownBlock> parse(const QString& text);

    const Value& value() const { return value_; }
    template <class Case> const Case* as() const { return std::get_if<Case>(&value_); }
    // The span that is styled inline (headings, items, quotes, paragraphs); none for code.
    const QString* inlineText() const;

    friend bool operator==(const QAMarkdownBlock&, const QAMarkdownBlock&) = default;

private:
    explicit QAMarkdownBlock(Value value)
        : value_(std::move(value))
    {
    }

    static QString trimHorizontal(const QString& line);
    static bool matchHeading(const QString& line, QList<QAMarkdownBlock>& out);
    static bool matchBullet(const QString& line, QList<QAMarkdownBlock>& out);
    static bool matchOrdered(const QString& line, QList<QAMarkdownBlock>& out);

    Value value_;
};
