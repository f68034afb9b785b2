// Slicing a note for the local model and numbering its lines.
#include "Indexing/MeetingChunker.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Shortens the calls below; the target is a size in user-perceived characters, not bytes.
QList<MeetingChunk> chunks(const QString& text, qsizetype target)
{
    return MeetingChunker::chunk(text, target);
}

} // namespace

TEST(MeetingChunker, BoundaryTable)
{
    // A boundary starts in the first column: one to three hashes and a space, or "**[", two
    // digits, a colon, two digits and "]". Digits of other scripts count too, while a third group
    // such as ":56" does not fit.
    const struct {
        QString line;
        bool boundary;
    } cases[] = {
        { QStringLiteral("# Title"), true },
        { QStringLiteral("## A"), true },
        { QStringLiteral("### A"), true },
        { QStringLiteral("#### A"), false },
        { QStringLiteral("#A"), false },
        { QStringLiteral(" # A"), false },
        { QStringLiteral("**[12:34] Dana"), true },
        { QStringLiteral("**[١٢:٣٤]"), true },
        { QStringLiteral("**[1:34]"), false },
        { QStringLiteral("**[123:45]"), false },
        { QStringLiteral("**[12:34:56]"), false },
        { QStringLiteral("[12:34]"), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingChunker::isBoundary(c.line), c.boundary) << c.line.toStdString();
    }
}

TEST(MeetingChunker, SmallTexts)
{
    EXPECT_EQ(chunks(QString(), 10), (QList<MeetingChunk> { { 1, 1, QString() } }));
    EXPECT_EQ(chunks(QStringLiteral("a\nb"), 100), (QList<MeetingChunk> { { 1, 2, QStringLiteral("a\nb") } }));
    EXPECT_EQ(chunks(QStringLiteral("a\nb\n"), 100), (QList<MeetingChunk> { { 1, 3, QStringLiteral("a\nb\n") } }));
}

TEST(MeetingChunker, CutsTable)
{
    // A line counts with its newline: "aaaa" and "## b" are 5 + 5 = 10 and reach the target. The
    // cut then goes before the last boundary after the slice's first line, or after the current
    // line if there is none. Lines are never split, so a chunk can exceed the target. In the
    // accent row the first line counts 3 + 1 = 4, below 5; counted in scalars it would be 7 and be
    // cut off alone.
    const struct {
        const char* name;
        QString text;
        qsizetype target;
        QList<MeetingChunk> expected;
    } cases[] = {
        { "a boundary reaching the target", QStringLiteral("aaaa\n## b"), 10,
            { { 1, 1, QStringLiteral("aaaa") }, { 2, 2, QStringLiteral("## b") } } },
        { "no boundaries", QStringLiteral("aaaa\nbbbb\ncccc\ndd"), 10,
            { { 1, 2, QStringLiteral("aaaa\nbbbb") }, { 3, 4, QStringLiteral("cccc\ndd") } } },
        { "the last of several boundaries", QStringLiteral("x\n## a\n## b\nyyyyyy"), 12,
            { { 1, 2, QStringLiteral("x\n## a") }, { 3, 4, QStringLiteral("## b\nyyyyyy") } } },
        { "a long boundary line inside a slice", QStringLiteral("a\n## bbbbbbbbbbbbb\nc\nd"), 10,
            { { 1, 1, QStringLiteral("a") }, { 2, 3, QStringLiteral("## bbbbbbbbbbbbb\nc") },
                { 4, 4, QStringLiteral("d") } } },
        { "a long boundary line at the end", QStringLiteral("a\n## bbbbbbbbbbbbb"), 10,
            { { 1, 1, QStringLiteral("a") }, { 2, 2, QStringLiteral("## bbbbbbbbbbbbb") } } },
        { "a long ordinary line", QStringLiteral("a\nbbbbbbbbbbbbbbb\nc"), 10,
            { { 1, 2, QStringLiteral("a\nbbbbbbbbbbbbbbb") }, { 3, 3, QStringLiteral("c") } } },
        { "a long first line", QStringLiteral("bbbbbbbbbbbbbbb\nc"), 10,
            { { 1, 1, QStringLiteral("bbbbbbbbbbbbbbb") }, { 2, 2, QStringLiteral("c") } } },
        { "grapheme clusters count once", QStringLiteral("e\u0301e\u0301e\u0301\nb"), 5,
            { { 1, 2, QStringLiteral("e\u0301e\u0301e\u0301\nb") } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chunks(c.text, c.target), c.expected) << c.name;
    }
}

TEST(MeetingChunker, NumberedText)
{
    // Numbering starts at the chunk's own first line, so that a line named by the model refers to
    // the whole note. No newline follows the last line.
    EXPECT_EQ(MeetingChunker::numberedText({ 41, 42, QStringLiteral("a\nb") }), QStringLiteral("L41: a\nL42: b"));
    // An empty chunk still has one line and so gets a number.
    EXPECT_EQ(MeetingChunker::numberedText({ 1, 1, QString() }), QStringLiteral("L1: "));
}
