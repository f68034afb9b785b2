// Inline markdown of model text as rich text: styling, links, kept spaces, escaping and the
// plain fallback.
#include "Support/InlineMarkdown.h"

#include <gtest/gtest.h>

namespace {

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
    const Case cases[] = {
        {"**a**  _b_ `c`", "<strong>a</strong>  <em>b</em> <code>c</code>"},
        {"*one*   __two__", "<em>one</em>   <strong>two</strong>"},
        {"***both***", "<em><strong>both</strong></em>"},
        {"*outer **inner** end*", "<em>outer <strong>inner</strong> end</em>"},
        {"[2024-05-14/a.md:3](vq://meeting/2024-05-14/a.md?line=3)",
         "<a href=\"vq://meeting/2024-05-14/a.md?line=3\">2024-05-14/a.md:3</a>"},
        {"[**Sam**](vq://person/people/sam)", "<a href=\"vq://person/people/sam\"><strong>Sam</strong></a>"},
        {"`a <b> & *c*`", "<code>a &lt;b&gt; &amp; *c*</code>"},
        {"`` a`b ``", "<code>a`b</code>"},
        {"snake_case_name and 2 * 3 * 4", "snake_case_name and 2 * 3 * 4"},
        {"**not closed and * alone", "**not closed and * alone"},
        {"* spaced *", "* spaced *"},
        {"[text] (not a link) and [x](", "[text] (not a link) and [x]("},
        {"\\*literal\\*", "*literal*"},
        {"line\nbreak", "line<br/>break"},
    };
    for (const Case& c : cases) {
        const auto html = InlineMarkdown::toHtml(QString::fromUtf8(c.span));
        ASSERT_TRUE(html.has_value()) << c.span;
        EXPECT_EQ(html->toStdString(), inPreWrap(QString::fromUtf8(c.html)).toStdString()) << c.span;
    }
}

TEST(InlineMarkdown, MarkupInModelTextStaysText)
{
    EXPECT_EQ(InlineMarkdown::render(QStringLiteral("<b>bold?</b> & \"q\"")),
              inPreWrap(QStringLiteral("&lt;b&gt;bold?&lt;/b&gt; &amp; &quot;q&quot;")));
    EXPECT_EQ(InlineMarkdown::render(QStringLiteral("[x](javascript:\"><script>)")),
              inPreWrap(QStringLiteral("<a href=\"javascript:&quot;&gt;&lt;script&gt;\">x</a>")));
}

TEST(InlineMarkdown, AnUnreadableSpanShowsAsPlainText)
{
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
    const Case cases[] = {
        {"~~gone~~ kept", "<s>gone</s> kept"},
        {"~~**bold** out~~", "<s><strong>bold</strong> out</s>"},
        {"~one~ and ~~~three~~~", "~one~ and ~~~three~~~"},
        {"~~ spaced ~~ and ~~open", "~~ spaced ~~ and ~~open"},
        {"`~~code~~`", "<code>~~code~~</code>"},
    };
    for (const Case& c : cases) {
        const auto html = InlineMarkdown::toHtml(QString::fromUtf8(c.span));
        ASSERT_TRUE(html.has_value()) << c.span;
        EXPECT_EQ(html->toStdString(), inPreWrap(QString::fromUtf8(c.html)).toStdString()) << c.span;
    }
}
