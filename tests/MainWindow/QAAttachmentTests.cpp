// Attachments made from quick-search items: the referenced file, id, title and symbol per kind,
// and the path relative to the archive root.
#include "MainWindow/QAAttachment.h"

#include "AskPanelTestSupport.h"

#include <gtest/gtest.h>

using askpaneltest::historyEntry;

namespace {

// Wraps item kinds in quick-search entries, turns them into attachments for a given archive root
// and compares every result with a table. The later tests cover the path rule underneath: a file
// must lie below the root once both paths are normalized, or there is no attachment.
CommandKHaystackEntry entryOf(CommandKHaystackEntry::Kind kind)
{
    // The entry's own title is the same for every kind, so an expected title such as "Standup" can
    // only come from the item inside the kind.
    return CommandKHaystackEntry(QStringLiteral("title"), std::nullopt, QString(), QString(), std::move(kind));
}

using Kind = CommandKHaystackEntry::Kind;

} // namespace

TEST(QAAttachment, EachKindOfItemGivesItsIdTitlePathAndSymbol)
{
    struct Case {
        const char* name;
        Kind kind;
        QAAttachment expected;
    };
    const QString root = QStringLiteral("/t/Archive");
    // Files and pages have their absolute path in the id, dossiers their kind and slug, as in
    // "person-people-sam". A dossier's path is also computed from these two: the items with
    // "/somewhere/else/sam.md" and with an empty path both end up under .indexes.
    const Case cases[] = {
        { "meeting", Kind::meeting(historyEntry(root + "/2024-05-01/standup.md", "Standup"), "2024-05-01"),
            { "file-/t/Archive/2024-05-01/standup.md", "Standup", "2024-05-01/standup.md", "doc.text" } },
        { "note", Kind::note(historyEntry(root + "/2024-05-01/quick-note-0930.md", "Quick Note"), "2024-05-01"),
            { "file-/t/Archive/2024-05-01/quick-note-0930.md", "Quick Note", "2024-05-01/quick-note-0930.md",
                "note.text" } },
        { "page in People",
            Kind::wiki(
                GeneratedWikiSidebarItem { "Sam Example", "person", root + "/wikis/people/sam-example.md" }, "People"),
            { "wiki-/t/Archive/wikis/people/sam-example.md", "Sam Example", "wikis/people/sam-example.md",
                "person.crop.circle" } },
        { "page in another folder",
            Kind::wiki(
                GeneratedWikiSidebarItem { "Roadmap", "concept", root + "/wikis/concepts/roadmap.md" }, "Concepts"),
            { "wiki-/t/Archive/wikis/concepts/roadmap.md", "Roadmap", "wikis/concepts/roadmap.md", "books.vertical" } },
        { "dossier, by its computed place",
            Kind::person(
                IndexKind::people(), IndexHistoryItem { IndexKind::people(), "sam", "Sam", "/somewhere/else/sam.md" }),
            { "person-people-sam", "Sam", ".indexes/people/sam.md", "person.crop.circle" } },
        { "dossier of a custom kind",
            Kind::person(IndexKind(QStringLiteral("projects")),
                IndexHistoryItem { IndexKind(QStringLiteral("projects")), "apollo", "Apollo", "" }),
            { "person-projects-apollo", "Apollo", ".indexes/projects/apollo.md", "person.crop.circle" } },
    };
    for (const Case& c : cases) {
        const CommandKHaystackEntry entry = entryOf(c.kind);
        const auto attachment = QAAttachment::from(entry, root);
        // Stops the test before the empty optional would be dereferenced below.
        ASSERT_TRUE(attachment.has_value()) << c.name;
        EXPECT_EQ(entry.id(), attachment->id) << c.name << ": an item and its attachment share one id";
        // Compared as plain text ahead of the whole attachment, so that a wrong id is easy to read
        // in the failure output.
        EXPECT_EQ(attachment->id.toStdString(), c.expected.id.toStdString()) << c.name;
        EXPECT_EQ(*attachment, c.expected) << c.name;
    }
}

TEST(QAAttachment, AFileOutsideTheRootGivesNoAttachment)
{
    // A bare prefix test is not enough: "/t/Archive2" also begins with "/t/Archive", so the match
    // must end at a separator. Dot segments have to be resolved first, as
    // "/t/Archive/../Other/standup.md" really means "/t/Other/standup.md". The root itself has no
    // path below it and is refused too.
    const char* outside[] = {
        "/t/Other/2024-05-01/standup.md",
        "/t/Archive2/2024-05-01/standup.md", // a sibling whose name starts with the root's
        "/t/Archive/../Other/standup.md",
        "/t/Archive",
    };
    for (const char* path : outside) {
        EXPECT_FALSE(
            QAAttachment::from(entryOf(Kind::meeting(historyEntry(path, "x"), "")), QStringLiteral("/t/Archive"))
                .has_value())
            << path;
    }
}

TEST(QAAttachment, TheRelativePathIgnoresATrailingSlashAndDotSegments)
{
    struct Case {
        const char* file;
        const char* root;
        std::optional<QString> expected;
    };
    // In the third case the file becomes "/t/Archive/2024-05-01/a.md" and the root "/t/Archive",
    // which leaves "2024-05-01/a.md". The root "/" already ends in a separator; adding a second
    // one would make "/a.md" miss it.
    const Case cases[] = {
        { "/t/Archive/2024-05-01/a.md", "/t/Archive", QStringLiteral("2024-05-01/a.md") },
        { "/t/Archive/2024-05-01/a.md", "/t/Archive/", QStringLiteral("2024-05-01/a.md") },
        { "/t/Archive/./x/../2024-05-01/a.md", "/t/x/../Archive", QStringLiteral("2024-05-01/a.md") },
        { "/t/Archive2/a.md", "/t/Archive/", std::nullopt },
        { "/a.md", "/", QStringLiteral("a.md") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QAAttachment::relative(QString::fromUtf8(c.file), QString::fromUtf8(c.root)), c.expected)
            << c.file << " in " << c.root;
    }
}
