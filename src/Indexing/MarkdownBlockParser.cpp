/*
 * Reads the text in one pass, collecting paragraph, list and code lines in three buffers until
 * something ends them. Starting a paragraph flushes the list and the reverse, so at most one
 * buffer is filled at a time and blocks come out in source order. The heading and bullet helpers
 * expect the trimmed line that parse() gives them.
 */
#include "Indexing/MarkdownBlockParser.h"

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QStringView MarkdownBlockParser::trimmed(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line[start])) {
        ++start;
    }
    while (end > start && isHorizontalSpace(line[end - 1])) {
        --end;
    }
    return line.mid(start, end - start);
}

std::optional<int> MarkdownBlockParser::headingLevel(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#') {
        ++hashes;
    }
    // The length test comes before the index, so a line of hashes alone is not read past its end.
    // "#tag" and seven hashes are no headings and become paragraph text.
    if (hashes == 0 || hashes > 6 || hashes == line.size() || line[hashes] != u' ') {
        return std::nullopt;
    }
    return int(hashes);
}

std::optional<QString> MarkdownBlockParser::bulletItem(QStringView line)
{
    for (const QStringView marker : { u"- ", u"* ", u"\u2022 " }) {
        if (line.startsWith(marker)) {
            // Each marker is two UTF-16 units long, the bullet sign included.
            return line.mid(2).toString();
        }
    }
    return std::nullopt;
}

QList<MarkdownBlock> MarkdownBlockParser::parse(const QString& text)
{
    QList<MarkdownBlock> blocks;
    QStringList paragraphLines;
    QStringList bulletItems;
    QStringList codeLines;
    bool inCode = false;

    const auto flushPara = [&] {
        if (!paragraphLines.isEmpty()) {
            blocks.append(MarkdownBlock::paragraph(paragraphLines.join(u' ')));
            paragraphLines.clear();
        }
    };
    const auto flushList = [&] {
        if (!bulletItems.isEmpty()) {
            blocks.append(MarkdownBlock::bulletList(bulletItems));
            bulletItems.clear();
        }
    };
    const auto flushCode = [&] {
        if (!codeLines.isEmpty()) {
            blocks.append(MarkdownBlock::codeBlock(codeLines.join(u'\n')));
            codeLines.clear();
        }
    };

    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        const QStringView t = trimmed(line);
        // Tested before anything else, so that a closing fence is seen inside code. The rest of
        // the fence line, such as a language name, is dropped.
        if (t.startsWith(u"```")) {
            if (inCode) {
                flushCode();
                inCode = false;
            } else {
                flushPara();
                flushList();
                inCode = true;
            }
        } else if (inCode) {
            // Keeps the untrimmed line, since indentation matters in code.
            codeLines.append(line.toString());
        } else if (t.isEmpty()) {
            flushPara();
            flushList();
        } else if (const auto level = headingLevel(t)) {
            flushPara();
            flushList();
            blocks.append(MarkdownBlock::heading(*level, trimmed(t.mid(*level)).toString()));
        } else if (auto item = bulletItem(t)) {
            flushPara();
            bulletItems.append(std::move(*item));
        } else {
            flushList();
            paragraphLines.append(t.toString());
        }
    }
    // Ends whatever is still open; the lines after an unclosed fence become a code block.
    flushPara();
    flushList();
    flushCode();
    return blocks;
}
