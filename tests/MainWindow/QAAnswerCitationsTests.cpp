// Archive paths and double-bracketed names of an answer span turned into "vq" links.
#include "MainWindow/QAAnswerCitations.h"

#include <gtest/gtest.h>

// Runs answer texts through the citation code and compares the whole output, so text around a link
// is checked along with the link. The plain form yields Markdown links, the styled form HTML. The
// start of a path picks the host: dated folders, .indexes and Reads lead to "meeting", wikis leads
// to "wiki", and a double-bracketed name leads to "person".
TEST(QAAnswerCitations, PathsAndNamesBecomeLinksOfTheirHost)
{
    struct Case {
        const char* span;
        const char* expected;
    };
    // The label keeps a line range in full, but the link takes only its first number: 12-20 gives
    // line=12. A line number after the closing backtick is joined to the path, and the backticks
    // go. A path with a blank in it, another extension or an unknown folder leaves the text as it
    // was.
    const Case cases[] = {
        { "see 2024-05-14/standup.md:12-20",
            "see [2024-05-14/standup.md:12-20](vq://meeting/2024-05-14/standup.md?line=12)" },
        { "see 2024-05-14/standup.md:7.", "see [2024-05-14/standup.md:7](vq://meeting/2024-05-14/standup.md?line=7)." },
        { "`wikis/people/sam-example.md`", "[wikis/people/sam-example.md](vq://wiki/wikis/people/sam-example.md)" },
        { "`wikis/people/sam-example.md`:3",
            "[wikis/people/sam-example.md:3](vq://wiki/wikis/people/sam-example.md?line=3)" },
        { ".indexes/people/sam-example.md",
            "[.indexes/people/sam-example.md](vq://meeting/.indexes/people/sam-example.md)" },
        { "Reads/2024-05-14/article.md", "[Reads/2024-05-14/article.md](vq://meeting/Reads/2024-05-14/article.md)" },
        { "[[Sam Example]]", "[Sam Example](vq://person/people/sam-example)" },
        { "ask [[Ana María]] and [[Bo]]",
            "ask [Ana María](vq://person/people/ana-maría) and [Bo](vq://person/people/bo)" },
        { "(2024-05-14/a.md), 2024-05-14/b.md, next",
            "([2024-05-14/a.md](vq://meeting/2024-05-14/a.md)), [2024-05-14/b.md](vq://meeting/2024-05-14/b.md), "
            "next" },
        { "wikis/a b.md", "wikis/a b.md" },
        { "2024-05-14/notes.txt and notes/x.md", "2024-05-14/notes.txt and notes/x.md" },
        { "/Users/a/Archive/2024-05-14/x.md", "/Users/a/Archive/[2024-05-14/x.md](vq://meeting/2024-05-14/x.md)" },
        { "[[]] and [[a]b]]", "[[]] and [[a]b]]" },
        { "nothing to link", "nothing to link" },
    };
    for (const Case& c : cases) {
        // The texts go through UTF-8 both ways, which keeps the accented letter of "Ana María"
        // intact in the label and the link.
        EXPECT_EQ(QAAnswerCitations::preprocess(QString::fromUtf8(c.span)).toStdString(), c.expected);
    }
}

TEST(QAAnswerCitations, ALinkAlreadyWrittenIsRewrittenToo)
{
    EXPECT_EQ(QAAnswerCitations::preprocess(QStringLiteral("[notes](2024-05-14/a.md)")).toStdString(),
        "[notes]([2024-05-14/a.md](vq://meeting/2024-05-14/a.md))");
}

TEST(QAAnswerCitations, AStyledSpanLinksItsCitationsAndEscapesTheRest)
{
    // Markup produced from the answer differs from markup typed in it: the double asterisks become
    // a strong element, while the typed angle brackets are escaped.
    EXPECT_EQ(
        QAAnswerCitations::styledSpan(QStringLiteral("**Owner:** [[Sam Example]] per `2024-05-14/standup.md`:4 <i>"))
            .toStdString(),
        "<span style=\"white-space:pre-wrap\"><strong>Owner:</strong> "
        "<a href=\"vq://person/people/sam-example\">Sam Example</a> per "
        "<a href=\"vq://meeting/2024-05-14/standup.md?line=4\">2024-05-14/standup.md:4</a> &lt;i&gt;</span>");
}
