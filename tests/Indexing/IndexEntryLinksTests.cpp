#include "Indexing/IndexEntryLinks.h"

#include "Support/InlineMarkdown.h"

#include <gtest/gtest.h>

using Action = IndexEntryLinks::Action;

TEST(IndexEntryLinks, TransformsWikilinksIntoSlugLinks)
{
    struct Case {
        const char* text;
        const char* transformed;
    };
    // A `|` does not separate target and label here: it stays in the label and becomes a hyphen in
    // the slug. Empty brackets are left as they are, whereas a name with nothing usable for a
    // slug, such as `!!!`, links to `untitled`.
    const Case cases[] = {
        { "met [[Dana Whitfield]] today", "met [Dana Whitfield](wikilink:///dana-whitfield) today" },
        { "[[Alice|Smith]]", "[Alice|Smith](wikilink:///alice-smith)" },
        { "[[]] stays", "[[]] stays" },
        { "[[!!!]]", "[!!!](wikilink:///untitled)" },
        { "[[A]] and [[B b]]", "[A](wikilink:///a) and [B b](wikilink:///b-b)" },
        { "no links here", "no links here" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            IndexEntryLinks::transformWikilinks(QString::fromUtf8(c.text)).toStdString(), std::string(c.transformed))
            << c.text;
    }
}

TEST(IndexEntryLinks, NonLatinSlugRoundTripsThroughTheRenderedLink)
{
    const QString transformed = IndexEntryLinks::transformWikilinks(QStringLiteral("[[Zo\u00eb \u00c5ngstr\u00f6m]]"));
    const auto html = InlineMarkdown::toHtml(transformed);
    ASSERT_TRUE(html.has_value()) << transformed.toStdString();
    // The 6 is the length of `href="`, so `start` is the first character of the URL and the next
    // quote ends it.
    const qsizetype start = html->indexOf(QStringLiteral("href=\"")) + 6;
    const QString href = html->mid(start, html->indexOf(u'"', start) - start);
    const auto route = IndexEntryLinks::route(QUrl(href), false);
    EXPECT_EQ(route.action, Action::openEntry);
    // The slug is lower-cased but keeps its accented letters, so any percent-encoding picked up on
    // the way must be undone by the router.
    EXPECT_EQ(route.slug, QStringLiteral("zo\u00eb-\u00e5ngstr\u00f6m"));
}

// The prefix is dropped, the family word capitalised and the two numbers joined by a dot, so `4-7`
// reads `4.7`. The match is case-sensitive, and names that don't match come back unchanged.
TEST(IndexEntryLinks, DisplayModelShortensCloudModelsOnly)
{
    EXPECT_EQ(IndexEntryLinks::displayModel(QStringLiteral("claude-opus-4-7")), QStringLiteral("Opus 4.7"));
    EXPECT_EQ(IndexEntryLinks::displayModel(QStringLiteral("claude-sonnet-4-6")), QStringLiteral("Sonnet 4.6"));
    EXPECT_EQ(IndexEntryLinks::displayModel(QStringLiteral("claude-haiku-4-5")), QStringLiteral("Haiku 4.5"));
    EXPECT_EQ(IndexEntryLinks::displayModel(QStringLiteral("Qwen 3.5 4B")), QStringLiteral("Qwen 3.5 4B"));
    EXPECT_EQ(IndexEntryLinks::displayModel(QStringLiteral("CLAUDE-OPUS-4-7")), QStringLiteral("CLAUDE-OPUS-4-7"));
}

TEST(IndexEntryLinks, RoutesLinksBySchemeAndModifier)
{
    struct Case {
        const char* url;
        bool newTab;
        Action action;
        const char* slug;
    };
    const Case cases[] = {
        { "wikilink:///dana-whitfield", false, Action::openEntry, "dana-whitfield" },
        { "wikilink:///dana-whitfield", true, Action::openEntryInNewTab, "dana-whitfield" },
        { "wikilink://dana", false, Action::openEntry, "dana" },
        { "wikilink:///", false, Action::none, "" },
        { "https://example.org/a", false, Action::openOnDesktop, "" },
        { "http://example.org", true, Action::openOnDesktop, "" },
        { "mailto:dana@example.org", false, Action::openOnDesktop, "" },
        { "file:///etc/passwd", false, Action::none, "" },
        { "smb://server/share", false, Action::none, "" },
        { "vscode://open?x=1", true, Action::none, "" },
        { "relative/path", false, Action::none, "" },
    };
    for (const Case& c : cases) {
        const auto route = IndexEntryLinks::route(QUrl(QString::fromUtf8(c.url)), c.newTab);
        EXPECT_EQ(route.action, c.action) << c.url << " newTab=" << c.newTab;
        EXPECT_EQ(route.slug.toStdString(), std::string(c.slug)) << c.url;
    }
}
