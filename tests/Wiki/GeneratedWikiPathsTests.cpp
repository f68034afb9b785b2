// Page locations under the archive's wiki folder and the reading of a page file.
#include "Wiki/GeneratedWikiPaths.h"

#include "WikiTestSupport.h"

#include <gtest/gtest.h>

using namespace wikitest;

// No folder is created here, so each location has to come out of the strings alone. A page name is
// turned into a slug before .md is added: Bramwick Ostel becomes bramwick-ostel.
TEST(GeneratedWikiPaths, BuildsPageAndOverviewLocations)
{
    const QString archive = QStringLiteral("/home/u/Notes");
    EXPECT_EQ(GeneratedWikiPaths::root(archive), QStringLiteral("/home/u/Notes/wikis"));
    EXPECT_EQ(GeneratedWikiPaths::pageURL(archive, QStringLiteral("people"), QStringLiteral("Bramwick Ostel")),
        QStringLiteral("/home/u/Notes/wikis/people/bramwick-ostel.md"));
    // The meeting's relative path is flattened into one file name: the slash turns into a hyphen
    // and its own .md is not doubled, so 2026-07-16/weekly-sync.md ends up as
    // 2026-07-16-weekly-sync.md directly under meetings.
    EXPECT_EQ(GeneratedWikiPaths::meetingOverviewURL(archive, QStringLiteral("2026-07-16/weekly-sync.md")),
        QStringLiteral("/home/u/Notes/wikis/meetings/2026-07-16-weekly-sync.md"));
    // A title passed beside a meeting path has no effect on the location, so a meeting that gets a
    // new title keeps its overview file.
    EXPECT_EQ(GeneratedWikiPaths::meetingOverviewURL(
                  archive, QStringLiteral("2026-07-16/weekly-sync.md"), QStringLiteral("Any title")),
        GeneratedWikiPaths::meetingOverviewURL(archive, QStringLiteral("2026-07-16/weekly-sync.md")));
    // paths that differ only in what the slug rule drops share one overview
    EXPECT_EQ(GeneratedWikiPaths::meetingOverviewURL(archive, QStringLiteral("2026-07-16/Weekly Sync!.md")),
        QStringLiteral("/home/u/Notes/wikis/meetings/2026-07-16-weekly-sync.md"));
}

// The same slug is placed in two folders, with the meetings copy written first, so the people page
// can win only through the search order and not through the order of creation.
TEST(GeneratedWikiPaths, FindPageSearchesPeopleFirstAndSkipsTopics)
{
    QTemporaryDir dir;
    writeBytes(dir.path() + QStringLiteral("/wikis/meetings/bram.md"), "m");
    writeBytes(dir.path() + QStringLiteral("/wikis/people/bram.md"), "p");
    writeBytes(dir.path() + QStringLiteral("/wikis/topics/pricing.md"), "t");
    EXPECT_EQ(GeneratedWikiPaths::findPage(dir.path(), QStringLiteral("bram")),
        dir.path() + QStringLiteral("/wikis/people/bram.md"));
    // pricing.md does exist under topics, yet the answer is the same as for a name with no file at
    // all. A caller cannot tell the two apart from this result.
    EXPECT_EQ(GeneratedWikiPaths::findPage(dir.path(), QStringLiteral("pricing")), std::nullopt);
    EXPECT_EQ(GeneratedWikiPaths::findPage(dir.path(), QStringLiteral("nobody")), std::nullopt);
}

TEST(GeneratedWikiPaths, ParsesFrontmatterAndBody)
{
    // One text carries several rules at once: a repeated key, quoted values, a value with a colon
    // in it and a line with no colon. That last line is passed over without ending the block,
    // since the type: company line after it still counts.
    const QString text = QStringLiteral("---\n"
                                        "type: person\n"
                                        "page_id: \"vqw_1\"\n"
                                        "entity_id: \"\"\n"
                                        "name: \"Say \\\"hi\\\"\"\n"
                                        "source_meeting_path: \"2026/x.md\"\n"
                                        "updated_at: 2026-07-16T09:30:00Z\n"
                                        "user_edited: true\n"
                                        "pending_generated_update: True\n"
                                        "note: a: b\n"
                                        "no colon here\n"
                                        "type: company\n"
                                        "---\n"
                                        "\n"
                                        "## Summary\n"
                                        "\n"
                                        "# Bram  \n"
                                        "text\n\n");
    const GeneratedWikiPage page = GeneratedWikiPaths::parsePage(text, QStringLiteral("/w/people/bram.md"));
    // The id is the path handed to parsePage, not the page_id value from the frontmatter, which
    // goes to pageID.
    EXPECT_EQ(page.id(), QStringLiteral("/w/people/bram.md"));
    EXPECT_EQ(page.type, QStringLiteral("company")); // a later line replaces an earlier one
    EXPECT_EQ(page.pageID, QStringLiteral("vqw_1"));
    EXPECT_EQ(page.entityID, QString(""));
    EXPECT_EQ(page.sourceMeetingPath, QStringLiteral("2026/x.md"));
    // The level-one heading beats the name key, and the earlier "## Summary" is not taken for a
    // title. The two spaces after Bram are trimmed here.
    EXPECT_EQ(page.title, QStringLiteral("Bram"));
    // Trimming touches only the ends of the body: the blank line after the closing dashes and the
    // final newlines go, while the spaces behind "# Bram" inside the text stay.
    EXPECT_EQ(page.body, QStringLiteral("## Summary\n\n# Bram  \ntext"));
    EXPECT_EQ(page.updatedAt, utc("2026-07-16T09:30:00Z"));
    EXPECT_TRUE(page.userEdited);
    EXPECT_FALSE(page.pendingGeneratedUpdate); // "True" is not "true"

    const auto keys = GeneratedWikiPaths::splitFrontmatter(text).keys;
    // A line is split at its first colon only, so the second colon of "note: a: b" belongs to the
    // value.
    EXPECT_EQ(keys.value(QStringLiteral("note")), QStringLiteral("a: b"));
    // quotes go only at the ends; the escaping backslashes stay
    EXPECT_EQ(keys.value(QStringLiteral("name")), QStringLiteral("Say \\\"hi\\"));
}

// The title is looked for in a "# " heading, then in the name key, then in the file name. The type
// becomes wiki_page only when no type key was read.
TEST(GeneratedWikiPaths, TitleAndTypeFallBackInOrder)
{
    const struct {
        const char* label;
        QString text;
        QString title;
        QString type;
    } cases[] = {
        { "no heading: name", QStringLiteral("---\nname: \"Bram Ostel\"\n---\n\n## Summary\nx\n"),
            QStringLiteral("Bram Ostel"), QStringLiteral("wiki_page") },
        { "nothing: file name", QStringLiteral("plain text"), QStringLiteral("weekly.sync"),
            QStringLiteral("wiki_page") },
        { "an indented heading is no title", QStringLiteral("  # Not\n"), QStringLiteral("weekly.sync"),
            QStringLiteral("wiki_page") },
        { "empty type value", QStringLiteral("---\ntype:\n---\n# T\n"), QStringLiteral("T"), QString() },
        { "no closing line: all body", QStringLiteral("---\ntype: person\n# T\n"), QStringLiteral("T"),
            QStringLiteral("wiki_page") },
    };
    for (const auto& c : cases) {
        // The file name has two dots on purpose: weekly.sync.md must fall back to weekly.sync, so
        // only the last suffix is cut off.
        const auto page = GeneratedWikiPaths::parsePage(c.text, QStringLiteral("/w/meetings/weekly.sync.md"));
        EXPECT_EQ(page.title, c.title) << c.label;
        // A type key without a value gives empty text and not wiki_page, because the key is
        // present.
        EXPECT_EQ(page.type, c.type) << c.label;
    }
    // Without a second line of dashes nothing counts as frontmatter. The opening dashes and "type:
    // person" remain in the body, and the heading is still found there.
    const auto unclosed
        = GeneratedWikiPaths::parsePage(QStringLiteral("---\ntype: person\n# T\n"), QStringLiteral("/w/x.md"));
    EXPECT_EQ(unclosed.body, QStringLiteral("---\ntype: person\n# T"));
}

TEST(GeneratedWikiPaths, ReadsUpdatedAtOnlyAsAnInternetDateTime)
{
    const struct {
        const char* value;
        // No value means the date was not accepted. 11:30 at +02:00 equals 09:30 UTC because
        // QDateTime compares instants, not the written form.
        std::optional<QDateTime> expected;
    } cases[] = {
        { "2026-07-16T09:30:00Z", utc("2026-07-16T09:30:00Z") },
        { "2026-07-16T11:30:00+02:00", utc("2026-07-16T09:30:00Z") },
        { "2026-07-16T09:30:00.250Z", utc("2026-07-16T09:30:00.250Z") },
        { "2026-07-16", std::nullopt },
        { "2026-07-16T09:30:00", std::nullopt },
        { "2026-07-16 09:30:00Z", std::nullopt },
        { "20260716T093000Z", std::nullopt },
        { "2026-02-30T09:30:00Z", std::nullopt },
        { "yesterday", std::nullopt },
    };
    for (const auto& c : cases) {
        // A date that is refused does not fail the page: parsePage still returns one, with
        // updatedAt unset. February 30 has the right shape but is no real day, so the form alone
        // is not enough.
        const auto page = GeneratedWikiPaths::parsePage(
            QStringLiteral("---\nupdated_at: %1\n---\nx").arg(QLatin1String(c.value)), QStringLiteral("/w/x.md"));
        EXPECT_EQ(page.updatedAt, c.expected) << c.value;
    }
}

TEST(GeneratedWikiPaths, ReadPageThrowsTheReadErrorAndRefusesNonUtf8)
{
    QTemporaryDir dir;
    EXPECT_FALSE(GeneratedWikiPaths::readPage(dir.path() + QStringLiteral("/missing.md")).has_value());
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this file can be opened and read
    // but not decoded.
    writeBytes(dir.path() + QStringLiteral("/bad.md"), QByteArray("# T\n\xff\xfe"));
    const auto bad = GeneratedWikiPaths::readPage(dir.path() + QStringLiteral("/bad.md"));
    // The check has to stop the test here, because error() may be read only when there is no
    // value.
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().contains(QStringLiteral("bad.md")));
    // This text has no heading, so the title comes from the name key and shows that a character of
    // two UTF-8 bytes is decoded intact.
    writeBytes(dir.path() + QStringLiteral("/good.md"), "---\nname: \"Zoë\"\n---\n\nbody\n");
    const auto good = GeneratedWikiPaths::readPage(dir.path() + QStringLiteral("/good.md"));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->title, QStringLiteral("Zoë"));
}
