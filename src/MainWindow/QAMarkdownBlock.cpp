/*
 * Splits an answer's markdown into flat blocks in one pass over its lines. `parse` holds two
 * pieces of state, the paragraph lines gathered so far and the open code fence, and offers each
 * other line to the match helpers, which append a block only when they return true. Consecutive
 * lines that match nothing are joined by spaces into one paragraph.
 */
#include "MainWindow/QAMarkdownBlock.h"

#include "Support/Regex.h"

#include <QStringList>

#include <optional>

namespace {

bool isHorizontalSpace(QChar c)
{
    // A tab is a control character in Unicode, not a space separator, so it needs its own test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

const QString kFence = QStringLiteral("```");

} // namespace

QString QAMarkdownBlock::trimHorizontal(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line.at(start))) {
        ++start;
    }
    while (end > start && isHorizontalSpace(line.at(end - 1))) {
        --end;
    }
    return line.mid(start, end - start);
}

bool QAMarkdownBlock::matchHeading(const QString& line, QList<QAMarkdownBlock>& out)
{
    // The space is part of the prefix, so "## x" cannot match level 1, and seven "#" match no
    // level and stay paragraph text.
    for (int level = 6; level >= 1; --level) {
        const QString prefix = QString(level, u'#') + u' ';
        if (line.startsWith(prefix)) {
            out.append(heading(level, line.mid(prefix.size())));
            return true;
        }
    }
    return false;
}

bool QAMarkdownBlock::matchBullet(const QString& line, QList<QAMarkdownBlock>& out)
{
    // The required space keeps a line such as "**bold** text" from being taken as a bullet.
    if (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* "))) {
        out.append(bullet(line.mid(2)));
        return true;
    }
    return false;
}

bool QAMarkdownBlock::matchOrdered(const QString& line, QList<QAMarkdownBlock>& out)
{
    static const QRegularExpression pattern = Regex::make(QStringLiteral(R"(^(\d+)\.\s+(.*)$)"));
    const auto match = pattern.match(line);
    if (!match.hasMatch()) {
        return false;
    }
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok, 10);
    // A number too large for qint64 is no list item; the line falls through to the later cases of
    // `parse`.
    if (!ok) {
        return false;
    }
    out.append(ordered(number, match.captured(2)));
    return true;
}

QList<QAMarkdownBlock> QAMarkdownBlock::parse(const QString& text)
{
    QList<QAMarkdownBlock> blocks;
    QStringList paragraph;
    // Engaged means inside a fence; an engaged but empty list is a fence that has no lines yet.
    std::optional<QStringList> code;

    const auto flushParagraph = [&] {
        if (!paragraph.isEmpty()) {
            blocks.append(QAMarkdownBlock::paragraph(paragraph.join(u' ')));
            paragraph.clear();
        }
    };

    for (const QString& raw : text.split(u'\n')) {
        if (code) {
            // Only the start of the trimmed line counts, so an indented fence closes too, and text
            // after the backticks is dropped.
            if (trimHorizontal(raw).startsWith(kFence)) {
                blocks.append(codeBlock(code->join(u'\n')));
                code.reset();
            } else {
                code->append(raw);
            }
            continue;
        }
        const QString line = trimHorizontal(raw);
        if (line.isEmpty()) {
            flushParagraph();
        } else if (line.startsWith(kFence)) {
            // The pending paragraph goes out before the fence opens, which keeps source order.
            // Text after the opening backticks, such as a language name, is not kept.
            flushParagraph();
            code.emplace();
        } else if (QList<QAMarkdownBlock> found;
                   matchHeading(line, found) || matchBullet(line, found) || matchOrdered(line, found)) {
            // The match was collected in `found` so that the paragraph before it can be appended
            // first.
            flushParagraph();
            blocks.append(found);
        } else if (line.startsWith(QStringLiteral("> "))) {
            flushParagraph();
            blocks.append(blockquote(line.mid(2)));
        } else {
            paragraph.append(line);
        }
    }
    flushParagraph();
    // A fence still open at the end of the text yields its lines as a code block instead of losing
    // them.
    if (code) {
        blocks.append(codeBlock(code->join(u'\n')));
    }
    return blocks;
}

const QString* QAMarkdownBlock::inlineText() const
{
    return std::visit(
        [](const auto& block) -> const QString* {
            if constexpr (std::is_same_v<std::decay_t<decltype(block)>, CodeBlock>) {
                return nullptr;
            } else {
                // Points into this block's own value, so it must not outlive the block.
                return &block.text;
            }
        },
        value_);
}
