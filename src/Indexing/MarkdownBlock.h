#pragma once
#include <QString>
#include <QStringList>

#include <variant>

// One block of a dossier body: a heading, a paragraph, a bullet list or a fenced code block.
// Plain values; two blocks are equal when they are the same case with equal payloads.
class MarkdownBlock {
public:
    struct Heading {
        int level = 1; // 1 to 6
        QString text;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        QString text;
        bool operator==(const Paragraph&) const = default;
    };
    struct BulletList {
        QStringList items;
        bool operator==(const BulletList&) const = default;
    };
    struct CodeBlock {
        QString text;
        bool operator==(const CodeBlock&) const = default;
    };
    // The cases, in this order.
    using Value = std::variant<Heading, Paragraph, BulletList, CodeBlock>;

    MarkdownBlock(Value value)
        : m_value(std::move(value))
    {
    }
    static MarkdownBlock heading(int level, const QString& text) { return Value(Heading { level, text }); }
    static MarkdownBlock paragraph(const QString& text) { return Value(Paragraph { text }); }
    static MarkdownBlock bulletList(const QStringList& items) { return Value(BulletList { items }); }
    static MarkdownBlock codeBlock(const QString& text) { return Value(CodeBlock { text }); }

    const Value& value() const { return m_value; }
    template <typename Case> const Case* as() const { return std::get_if<Case>(&m_value); }

    bool operator==(const MarkdownBlock&) const = default;

private:
    Value m_value;
};
