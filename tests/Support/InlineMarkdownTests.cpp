// Inline markdown of model text as rich text: styling, links, kept spaces, escaping and the
// plain fallback.
#include "Support/InlineMarkdown.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected output in the wrapper the renderer uses. The pre-wrap style keeps runs of
// spaces, which rich text would otherwise fold into one.
QString inPreWrap(const QString& html)
{
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html + QStringLiteral("</span>");
}

} // namespace

TEST(InlineMarkdown, StylesEmphasisStrongCodeAndLinksAndKeepsSpaces)
{
    struct Case {
        const char* span;
        const char* html;
    };
    // Markers that open nothing come out as typed: a star with spaces on both sides, an underscore
    // inside a word, a run never closed. Inside backticks stars are plain text, and a fence of two
    // backticks lets the code hold a single one.
    const Case cases[] = {
        { "**a**  _b_ `c`", "<strong>a</strong>  <em>b</em> <code>c</code>" },
        { "*one*   __two__", "<em>one</em>   <strong>two</strong>" },
        { "***both***", "<em><strong>both</strong></em>" },
        { "*outer **inner** end*", "<em>outer <strong>inner</strong> end</em>" },
        { "[2024-05-14/a.md:3](vq://meeting/2024-05-14/a.md?line=3)",
            "<a href=\"vq://meeting/2024-05-14/a.md?line=3\">2024-05-14/a.md:3</a>" },
        { "[**Sam**](vq://person/people/sam)", "<a href=\"vq://person/people/sam\"><strong>Sam</strong></a>" },
        { "`a <b> & *c*`", "<code>a &lt;b&gt; &amp; *c*</code>" },
        { "`` a`b ``", "<code>a`b</code>" },
        { "snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4" },
        { "**not closed and * alone", "**not closed and * alone" },
        { "* spaced *", "* spaced *" },
        { "[text] (not a link) and [x](", "[text] (not a link) and [x](" },
        { "\\*literal\\*", "*literal*" },
        { "line\nbreak", "line<br/>break" },
    };
    for (const Case& c : cases) {
        const auto html = InlineMarkdown::toHtml(QString::fromUtf8(c.span));
        // Unclosed markers are still readable text and must give a value here; only a span that
        // cannot be rendered gives none.
        ASSERT_TRUE(html.has_value()) << c.span;
        EXPECT_EQ(html->toStdString(), inPreWrap(QString::fromUtf8(c.html)).toStdString()) << c.span;
    }
}

TEST(InlineMarkdown, MarkupInModelTextStaysText)
{
    EXPECT_EQ(InlineMarkdown::render(QStringLiteral("<b>bold?</b> & \"q\"")),
        inPreWrap(QStringLiteral("&lt;b&gt;bold?&lt;/b&gt; &amp; &quot;q&quot;")));
    // The quote and angle brackets in the address are escaped too, so they can neither end the
    // href attribute nor open a tag.
    EXPECT_EQ(InlineMarkdown::render(QStringLiteral("[x](javascript:\"><script>)")),
        inPreWrap(QStringLiteral("<a href=\"javascript:&quot;&gt;&lt;script&gt;\">x</a>")));
}

TEST(InlineMarkdown, AnUnreadableSpanShowsAsPlainText)
{
    // The address opens a square bracket for its host and never closes it. That one link turns the
    // whole span to plain text, so the stars round "see" stay visible too.
    const QString span = QStringLiteral("**see** [host](http://[::1) now");
    EXPECT_FALSE(InlineMarkdown::toHtml(span).has_value());
    EXPECT_EQ(InlineMarkdown::render(span), inPreWrap(QStringLiteral("**see** [host](http://[::1) now")));
}

TEST(InlineMarkdown, StrikesThroughDoubleTildesOnly)
{
    struct Case {
        const char* span;
        const char* html;
    };
    // Exactly two tildes count: one or three stay text, as does a pair followed by a space or
    // never closed.
    const Case cases[] = {
        { "~~gone~~ kept", "<s>gone</s> kept" },
        { "~~**bold** out~~", "<s><strong>bold</strong> out</s>" },
        { "~one~ and ~~~three~~~", "~one~ and ~~~three~~~" },
        { "~~ spaced ~~ and ~~open", "~~ spaced ~~ and ~~open" },
        { "`~~code~~`", "<code>~~code~~</code>" },
    };
    for (const Case& c : cases) {
        const auto html = InlineMarkdown::toHtml(QString::fromUtf8(c.span));
        ASSERT_TRUE(html.has_value()) << c.span;
        EXPECT_EQ(html->toStdString(), inPreWrap(QString::fromUtf8(c.html)).toStdString()) << c.span;
    }
}

TEST(InlineMarkdown, PiecesAreCutAtASpaceAfterTheirLengthOutsideStylingAndEscapes)
{
    // pieces of at least 10 characters of text; "|" marks where the pieces meet
    struct Case {
        const char* span;
        const char* pieces;
    };
    // A cut comes after a space with at least 10 characters before it. In "one two three four five
    // six" that is the space after "three", with 13 before it; the rest stays whole because the
    // space after "five" has only nine. An escaped character counts as the one it shows.
    const Case cases[] = {
        { "short text", "short text" },
        { "one two three four five six", "one two three |four five six" },
        // a styled run, a link and an escape are never cut
        { "aa **bold words here** bb cc dd ee ff", "aa <strong>bold words here</strong> |bb cc dd ee |ff" },
        { "x [a b c d e f g](vq://person/people/g) y z", "x <a href=\"vq://person/people/g\">a b c d e f g</a> |y z" },
        { "ab &amp; cd ef gh ij kl mn", "ab &amp;amp; cd |ef gh ij kl |mn" },
        { "<< >> && << >> && ok", "&lt;&lt; &gt;&gt; &amp;&amp; &lt;&lt; |&gt;&gt; &amp;&amp; ok" },
        // without a space: at twice the length
        { "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst|uvwxyz" },
        // a line break counts as text and is kept where it is
        { "first line\nsecond line", "first line<br/>second |line" },
    };
    for (const Case& c : cases) {
        QStringList expected;
        for (const QString& piece : QString::fromUtf8(c.pieces).split(u'|')) {
            expected << inPreWrap(piece);
        }
        EXPECT_EQ(InlineMarkdown::pieces(InlineMarkdown::render(QString::fromUtf8(c.span)), 10), expected) << c.span;
    }
}

TEST(InlineMarkdown, PiecesKeepACharacterWholeAndOtherTextOnePiece)
{
    // where a cut without a space would fall inside a character (the second half of a character
    // outside the first plane, an accent after its letter), it comes after the character
    const QString a19(19, u'a');
    // Two UTF-16 units, the 20th and 21st after the 19 letters, so a cut at twice the length of 10
    // would fall between them.
    const QString emoji = QStringLiteral("\U0001F49A");
    EXPECT_EQ(InlineMarkdown::pieces(InlineMarkdown::render(a19 + emoji + QStringLiteral("bbbb")), 10),
        (QStringList { inPreWrap(a19 + emoji), inPreWrap(QStringLiteral("bbbb")) }));
    // The letter is unit 20 and the accent unit 21, so the same cut would part them.
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(InlineMarkdown::pieces(InlineMarkdown::render(a19 + accented + QStringLiteral("cc")), 10),
        (QStringList { inPreWrap(a19 + accented), inPreWrap(QStringLiteral("cc")) }));
    // what is not one rich-text span of the renderer stays whole
    EXPECT_EQ(InlineMarkdown::pieces(QStringLiteral("plain text that is long enough to be cut"), 5),
        QStringList { QStringLiteral("plain text that is long enough to be cut") });
}

TEST(InlineMarkdown, TextAddedAtTheEndLeavesEveryPieceButTheLast)
{
    QString span;
    QStringList before;
    for (int word = 0; word < 400; ++word) {
        // Every seventh word brings a bold run, added whole: without its closing stars it would
        // first render as text and change later.
        span += QStringLiteral("word%1 ").arg(word)
            + (word % 7 == 0 ? QStringLiteral("**bold %1** ").arg(word) : QString());
        const QStringList now = InlineMarkdown::pieces(InlineMarkdown::render(span), 50);
        ASSERT_GE(now.size(), before.size());
        // The last piece of the round before is left out, since it may still grow. In the first
        // round the old list is empty and nothing is compared.
        for (qsizetype index = 0; index + 1 < before.size(); ++index) {
            ASSERT_EQ(now[index], before[index]) << "word " << word << ", piece " << index;
        }
        before = now;
    }
    EXPECT_GT(before.size(), 40);
    // and together they are the whole text
    QString joined;
    const QString open = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const QString& piece : before) {
        // Takes the wrapper off each piece: the opening tag in front and the 7 characters of the
        // closing one at the end.
        joined += piece.mid(open.size(), piece.size() - open.size() - 7);
    }
    EXPECT_EQ(inPreWrap(joined), InlineMarkdown::render(span));
}
