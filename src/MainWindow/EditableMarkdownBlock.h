#pragma once
#include <QList>
#include <QString>

#include <optional>

// One editable block of a generated page's body: a heading, a paragraph, a list item or a fenced
// code block, as the page view shows and edits them one at a time. `id` is the block's position
// in the body and holds only until the body changes; `raw` is trimmed and never empty. The
// operations are pure; any thread.
struct EditableMarkdownBlock {
    int id = 0;
    QString raw;

    // The body cut into blocks: every heading and every list item a block of its own, paragraph
    // lines together until a blank line, a fence with everything up to its closing fence (an
    // unclosed fence keeps the rest of the body).
    static QList<EditableMarkdownBlock> split(const QString& body);
    // 1 to 6 for a line of that many "#" followed by a blank; none otherwise.
    static std::optional<int> headingLevel(const QString& line);
    // The body with the block at `index` replaced by `text` (removed when `text` is blank), every
    // block trimmed and joined with one empty line between blocks. An index outside the blocks
    // leaves them as they are, joined the same way.
    static QString replacingBlock(qsizetype index, const QList<EditableMarkdownBlock>& blocks, const QString& text);

    friend bool operator==(const EditableMarkdownBlock&, const EditableMarkdownBlock&) = default;
};
