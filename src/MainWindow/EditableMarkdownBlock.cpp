/*
 * Cuts a markdown body into separately editable pieces and joins a changed list of pieces back
 * into one body. The split walks the lines once and gathers them until a blank line, a heading, a
 * list item or a closing fence ends the block. Replacing works on the list such a split returns,
 * so an index is a place in that list, not a line number.
 */
#include "MainWindow/EditableMarkdownBlock.h"

#include "Support/UnicodeText.h"

#include <QStringList>

std::optional<int> EditableMarkdownBlock::headingLevel(const QString& line)
{
    qsizetype count = 0;
    while (count < line.size() && line.at(count) == u'#') {
        ++count;
    }
    // The size test comes before `at(count)`, so a line of only "#" gives none instead of reading
    // past its end. "## A" stops at count 2, where the blank makes it level 2.
    if (count < 1 || count > 6 || count >= line.size() || line.at(count) != u' ') {
        return std::nullopt;
    }
    return int(count);
}

QList<EditableMarkdownBlock> EditableMarkdownBlock::split(const QString& body)
{
    QStringList blocks;
    QStringList collected;
    bool inFence = false;
    bool listItem = false;
    const auto flush = [&] {
        const QString block = collected.join(u'\n').trimmed();
        if (!block.isEmpty()) {
            blocks.append(block);
        }
        collected.clear();
        listItem = false;
    };
    for (const QString& line : body.split(u'\n')) {
        const QString trimmed = UnicodeText::trimmedBlanks(line);
        // Tested first, so blank lines, "#" and list marks inside a fence do not cut it. An
        // opening fence does not flush: paragraph lines directly above it share its block.
        if (trimmed.startsWith(u"```")) {
            collected.append(line);
            if (inFence) {
                flush();
            }
            inFence = !inFence;
        } else if (inFence) {
            collected.append(line);
        } else if (trimmed.isEmpty()) {
            flush();
        } else if (headingLevel(trimmed)) {
            flush();
            collected.append(line);
            flush();
        } else if (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* ") || trimmed.startsWith(u"• ")) {
            flush();
            collected.append(line);
            listItem = true;
        } else {
            // A plain line never continues a list item: "- a" followed by "b" gives two blocks.
            if (listItem) {
                flush();
            }
            collected.append(line);
        }
    }
    flush();

    QList<EditableMarkdownBlock> result;
    result.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        result.append(EditableMarkdownBlock { int(i), blocks.at(i) });
    }
    return result;
}

QString EditableMarkdownBlock::replacingBlock(
    qsizetype index, const QList<EditableMarkdownBlock>& blocks, const QString& text)
{
    QStringList texts;
    texts.reserve(blocks.size());
    for (const auto& block : blocks) {
        texts.append(block.raw);
    }
    if (index < 0 || index >= texts.size()) {
        return texts.join(QStringLiteral("\n\n"));
    }
    const QString replacement = text.trimmed();
    if (replacement.isEmpty()) {
        texts.removeAt(index);
    } else {
        texts[index] = replacement;
    }
    // The replacement may be several blocks long; it stays one entry here, and only a new split
    // numbers its parts.
    QStringList kept;
    kept.reserve(texts.size());
    for (const auto& block : texts) {
        if (QString trimmed = block.trimmed(); !trimmed.isEmpty()) {
            kept.append(std::move(trimmed));
        }
    }
    return kept.join(QStringLiteral("\n\n"));
}
