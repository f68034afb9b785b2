// The text rules of the 2vo Vorez page edits: frontmatter lines, the heading, the "## Aliases"
// section, the diff summary, the page types and the rewritten page texts.
#include "App/MainWindow/MeetingWindowState.h"
#include "Wiki/VorntSaffelHistoryStore.h"
#include "Wiki/WikiClock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One row of a table test. "what" states the rule the row stands for and is printed by
// SCOPED_TRACE when the row fails.
struct TextCase {
    const char* what;
    QString input;
    QString expected;
};

// The wiki's clock pinned, so that "updated_at" is known.
class PinnedWikiClock {
    // The pinned time has 400 milliseconds, yet the stamps expected below end in 09:30:12Z: the
    // fraction is dropped. The override is held for the life of this object, so a test must keep
    // it in a named variable; an unnamed temporary would be gone before the first call.
    WikiClock::Override clock_ { [] { return QDateTime(QDate(2026, 7, 16), QTime(9, 30, 12, 400), Qt::UTC); } };
};

// The page has no ids, so texts without them get the fallback id, a hash over type and url. The
// url is just text for that hash; no file has to exist there.
GeneratedWikiPage pageOf(
    const QString& type, const QString& title, const QString& url = QStringLiteral("/archive/wikis/people/ada.md"))
{
    GeneratedWikiPage page;
    page.url = url;
    page.type = type;
    page.title = title;
    return page;
}

} // namespace

TEST(MeetingWindowStatePageText, AddAliasPlacesTheBullet)
{
    // A "## " line counts as a later section from the second line on. In the first row the empty
    // line before "## Facts" stays and the new section brings its own, which makes two empty lines
    // before "## Aliases"; none is put between the bullet and "## Facts". In an existing section
    // the bullet goes right before the next heading, even below an empty line. The search for a
    // listed alias covers that section alone, so "- Old" under "## Facts" does not stop the
    // addition.
    const QList<TextCase> cases {
        { "a new section goes before the first later section", QStringLiteral("# Ada\n\nIntro\n\n## Facts\n- a"),
            QStringLiteral("# Ada\n\nIntro\n\n\n## Aliases\n\n- Old\n## Facts\n- a") },
        { "a new section is appended when no later section exists", QStringLiteral("# Ada\nIntro"),
            QStringLiteral("# Ada\nIntro\n\n## Aliases\n\n- Old") },
        { "a one-line text gets the section appended", QStringLiteral("# Ada"),
            QStringLiteral("# Ada\n\n## Aliases\n\n- Old") },
        { "a section heading on the first line does not count", QStringLiteral("## Facts\ntext"),
            QStringLiteral("## Facts\ntext\n\n## Aliases\n\n- Old") },
        { "an existing section followed by an empty line and a heading takes the bullet right before the heading",
            QStringLiteral("# Ada\n\n## Aliases\n\n- A\n\n## Facts\n- f\n"),
            QStringLiteral("# Ada\n\n## Aliases\n\n- A\n\n- Old\n## Facts\n- f\n") },
        { "an existing section at the end takes the bullet after its last line",
            QStringLiteral("# Ada\n\n## Aliases\n- A"), QStringLiteral("# Ada\n\n## Aliases\n- A\n- Old") },
        { "an aliases heading with blanks around it is recognised",
            QStringLiteral("# Ada\n \t## Aliases\t\n- A\n## Facts"),
            QStringLiteral("# Ada\n \t## Aliases\t\n- A\n- Old\n## Facts") },
        { "an alias already listed, whatever its white space, is not added again",
            QStringLiteral("# Ada\n\n## Aliases\n\n  - Old  \n\n## Facts"),
            QStringLiteral("# Ada\n\n## Aliases\n\n  - Old  \n\n## Facts") },
        { "an alias listed only after the section does not count",
            QStringLiteral("# Ada\n## Aliases\n- A\n## Facts\n- Old"),
            QStringLiteral("# Ada\n## Aliases\n- A\n- Old\n## Facts\n- Old") },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The alias goes in with blanks and a line break around it, so each row also shows that it
        // is trimmed before it is compared or written.
        EXPECT_EQ(MeetingWindowState::addAlias(QStringLiteral("  Old \n"), c.input), c.expected);
    }
}

TEST(MeetingWindowStatePageText, AddAliasOfBlankTextOrWithALineBreak)
{
    const QString body = QStringLiteral("# Ada\nIntro");
    // Trimming leaves nothing of this alias, so the body comes back without an empty bullet or a
    // section heading.
    EXPECT_EQ(MeetingWindowState::addAlias(QStringLiteral(" \t\n"), body), body);
    EXPECT_EQ(MeetingWindowState::addAlias(QStringLiteral("Old\nName"), body),
        QStringLiteral("# Ada\nIntro\n\n## Aliases\n\n- Old Name"))
        << "an alias stays one bullet line";
}

TEST(MeetingWindowStatePageText, SetFrontmatterValueMatchesKeysExactly)
{
    // A key is the text before the colon, compared character for character, so blanks before or
    // after it make another key. Where nothing matches, the line is appended. In the last row it
    // is added after the two trailing empty lines, and trimming then takes the leading ones off,
    // which is why two empty lines remain in the middle.
    const QList<TextCase> cases {
        { "the first line of the key is replaced in place",
            QStringLiteral("type: person\nname: \"Ada\"\nname: \"Second\""),
            QStringLiteral("type: person\nname: X\nname: \"Second\"") },
        { "an indented key is not that key", QStringLiteral("type: person\n  name: \"Ada\""),
            QStringLiteral("type: person\n  name: \"Ada\"\nname: X") },
        { "a space before the colon is not that key", QStringLiteral("name : \"Ada\""),
            QStringLiteral("name : \"Ada\"\nname: X") },
        { "a key with a longer name is not that key", QStringLiteral("names: a"), QStringLiteral("names: a\nname: X") },
        { "an empty frontmatter gets the one line", QString(), QStringLiteral("name: X") },
        { "the result is trimmed", QStringLiteral("\n\ntype: person\n\n"),
            QStringLiteral("type: person\n\n\nname: X") },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is written exactly as given: the quoted "Ada" becomes a bare X. Quoting and
        // escaping are up to the caller.
        EXPECT_EQ(
            MeetingWindowState::setFrontmatterValue(QStringLiteral("name"), QStringLiteral("X"), c.input), c.expected);
    }
    EXPECT_EQ(MeetingWindowState::setFrontmatterValue(
                  QStringLiteral("draft"), QStringLiteral("no"), QStringLiteral("draft\ntype: x")),
        QStringLiteral("draft: no\ntype: x"))
        << "a line without a colon belongs to the key that is the whole line";
}

TEST(MeetingWindowStatePageText, FrontmatterContains)
{
    // The indented "user_edited" and the "page_id" with a blank before its colon fail under the
    // same exact match that setFrontmatterValue uses. The two must agree, or a key reported as
    // missing could be replaced instead of added, or the other way round.
    const QString frontmatter = QStringLiteral("type: person\n  user_edited: true\ndraft\n\npage_id : x");
    EXPECT_TRUE(MeetingWindowState::frontmatterContains(QStringLiteral("type"), frontmatter));
    EXPECT_TRUE(MeetingWindowState::frontmatterContains(QStringLiteral("draft"), frontmatter));
    EXPECT_FALSE(MeetingWindowState::frontmatterContains(QStringLiteral("user_edited"), frontmatter));
    EXPECT_FALSE(MeetingWindowState::frontmatterContains(QStringLiteral("page_id"), frontmatter));
    // Without this rule, the empty line in the sample would match the empty key.
    EXPECT_FALSE(MeetingWindowState::frontmatterContains(QString(), frontmatter)) << "an empty line belongs to no key";
}

TEST(MeetingWindowStatePageText, ReplaceBodyAndMarkUserEdited)
{
    const PinnedWikiClock clock;
    // The frontmatter counts only when a closing "---" follows; otherwise the "type" line is old
    // body and is replaced with the rest. "updated_at" is set before "user_edited", which fixes
    // their order when both are appended. The last row follows from the exact key match: an
    // indented flag is a different key and stays beside the new one.
    const QList<TextCase> cases {
        { "without a frontmatter only the trimmed body is written", QStringLiteral("# Old\n"),
            QStringLiteral("# New body\n") },
        { "a frontmatter that never closes is body", QStringLiteral("---\ntype: person\n# Old\n"),
            QStringLiteral("# New body\n") },
        { "missing stamps are appended in order", QStringLiteral("---\ntype: person\nname: \"Ada\"\n---\n# Old\n"),
            QStringLiteral("---\ntype: person\nname: \"Ada\"\nupdated_at: 2026-07-16T09:30:12Z\nuser_edited: "
                           "true\n---\n\n# New body\n") },
        { "existing stamps are replaced where they stand",
            QStringLiteral("---\nupdated_at: 2020-01-01T00:00:00Z\nuser_edited: false\ntype: person\n---\n\n\n# Old"),
            QStringLiteral(
                "---\nupdated_at: 2026-07-16T09:30:12Z\nuser_edited: true\ntype: person\n---\n\n# New body\n") },
        { "an indented flag is not recognised, so a second one is appended",
            QStringLiteral("---\ntype: person\n  user_edited: true\n---\n# Old"),
            QStringLiteral("---\ntype: person\n  user_edited: true\nupdated_at: 2026-07-16T09:30:12Z\nuser_edited: "
                           "true\n---\n\n# New body\n") },
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The body goes in with stray white space, so the rows also fix the layout: one empty line
        // after the closing "---" and a single line break at the end.
        EXPECT_EQ(MeetingWindowState::replaceBodyAndMarkUserEdited(c.input, QStringLiteral("\n  # New body \n\n")),
            c.expected);
    }
}

TEST(MeetingWindowStatePageText, FirstMarkdownHeadingAndItsReplacement)
{
    // Three lines come before the real heading and none of them qualifies: "## Section" has two
    // marks, "  # Indented" does not start at the margin, and "#NoSpace" lacks the blank. The
    // blanks after "Real title" are cut off.
    const QString body = QStringLiteral("## Section\n  # Indented\n#NoSpace\n# Real title  \n# Second");
    EXPECT_EQ(MeetingWindowState::firstMarkdownHeading(body), QStringLiteral("Real title"));
    EXPECT_EQ(MeetingWindowState::firstMarkdownHeading(QStringLiteral("## Only\ntext")), std::nullopt);
    // The replacement uses the same rule to find its line, so the near misses stay as they are,
    // and so does the second heading.
    EXPECT_EQ(MeetingWindowState::replaceFirstMarkdownHeading(body, QStringLiteral("New")),
        QStringLiteral("## Section\n  # Indented\n#NoSpace\n# New\n# Second"));
    EXPECT_EQ(MeetingWindowState::replaceFirstMarkdownHeading(QStringLiteral("text\n## Facts"), QStringLiteral("New")),
        QStringLiteral("# New\n\ntext\n## Facts"))
        << "without a heading one goes first, with an empty line after it";
}

TEST(MeetingWindowStatePageText, BodyPreservingOldTitleAlias)
{
    const QString retitled = QStringLiteral("# Ada King\nText");
    // The heading and the old title are compared by slug, ada-king against ada-lovelace. They
    // differ, so the old title is handed on as an alias.
    EXPECT_EQ(MeetingWindowState::bodyPreservingOldTitleAlias(retitled, QStringLiteral("Ada Lovelace")),
        QStringLiteral("# Ada King\nText\n\n## Aliases\n\n- Ada Lovelace"));
    // "ADA king!" and "Ada King" both give ada-king, so a change of case or punctuation leaves no
    // alias behind.
    EXPECT_EQ(MeetingWindowState::bodyPreservingOldTitleAlias(
                  QStringLiteral("# ADA king!\nText"), QStringLiteral("Ada King")),
        QStringLiteral("# ADA king!\nText"))
        << "a heading with the same slug adds nothing";
    EXPECT_EQ(MeetingWindowState::bodyPreservingOldTitleAlias(retitled, QStringLiteral(" \n")), retitled);
    // Without a heading there is no new title to compare with, so the body is left alone.
    EXPECT_EQ(MeetingWindowState::bodyPreservingOldTitleAlias(QStringLiteral("Text only"), QStringLiteral("Ada")),
        QStringLiteral("Text only"));
}

TEST(MeetingWindowStatePageText, DiffSummaryCountsDistinctContentLines)
{
    // Both texts are reduced to sets of their lines that are not blank, and the counts are the
    // differences of those sets. "a, blank, blank, b, b, a" becomes {a, b}, the same as "a, b",
    // hence +0 and -0. Going from nothing to "a, b, a" counts a once, hence +2. A zero summary
    // therefore does not mean that the texts are equal: order and repetition are lost.
    const QList<std::tuple<const char*, QString, QString, QString>> cases {
        { "reordered lines", QStringLiteral("a\nb\nc"), QStringLiteral("c\na\nb"),
            QStringLiteral("+0 lines, -0 lines") },
        { "repeated and blank lines", QStringLiteral("a\nb"), QStringLiteral("a\n\n  \nb\nb\na"),
            QStringLiteral("+0 lines, -0 lines") },
        { "one line changed", QStringLiteral("a\nb"), QStringLiteral("a\nB"), QStringLiteral("+1 lines, -1 lines") },
        { "from nothing", QString(), QStringLiteral("a\nb\na"), QStringLiteral("+2 lines, -0 lines") },
        { "a carriage return is part of its line", QStringLiteral("a\r\nb"), QStringLiteral("a\nb"),
            QStringLiteral("+1 lines, -1 lines") },
    };
    for (const auto& [what, before, after, expected] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(MeetingWindowState::diffSummary(before, after), expected);
    }
}

TEST(MeetingWindowStatePageText, PageTypes)
{
    // The text is trimmed and lowercased before the synonyms are looked up. A word without a
    // synonym, such as " Claim ", comes back as "claim" and is not refused here; turning it down
    // is left to the type change itself.
    const QList<std::pair<QString, QString>> normalized {
        { QStringLiteral("  Organisation "), QStringLiteral("company") },
        { QStringLiteral("ORGANIZATION"), QStringLiteral("company") },
        { QStringLiteral("fund"), QStringLiteral("company") },
        { QStringLiteral("Product\n"), QStringLiteral("company") },
        { QStringLiteral("people"), QStringLiteral("person") },
        { QStringLiteral("Topic"), QStringLiteral("concept") },
        { QStringLiteral("idea"), QStringLiteral("concept") },
        { QStringLiteral(" Claim "), QStringLiteral("claim") },
    };
    for (const auto& [text, type] : normalized) {
        EXPECT_EQ(MeetingWindowState::normalizedGeneratedWikiEntityType(text), type) << text.toStdString();
    }
    EXPECT_EQ(MeetingWindowState::generatedWikiCategory(QStringLiteral("person")), QStringLiteral("people"));
    // The category goes through the synonyms as well, so "firm" leads to companies. A word outside
    // the known types, such as "claim" in the next line, falls to concepts.
    EXPECT_EQ(MeetingWindowState::generatedWikiCategory(QStringLiteral("firm")), QStringLiteral("companies"));
    EXPECT_EQ(MeetingWindowState::generatedWikiCategory(QStringLiteral("claim")), QStringLiteral("concepts"));
    EXPECT_TRUE(MeetingWindowState::isEntityPageType(QStringLiteral("concept")));
    // No synonym or case rule applies here, so "Person" and "topic" both fail. Typed text has to
    // be normalized before it is passed to this check.
    EXPECT_FALSE(MeetingWindowState::isEntityPageType(QStringLiteral("Person")))
        << "the stored type is compared as it is";
    EXPECT_FALSE(MeetingWindowState::isEntityPageType(QStringLiteral("topic")));
}

TEST(MeetingWindowStatePageText, RelativePathMatchesWholeComponents)
{
    EXPECT_EQ(MeetingWindowState::relativePath(QStringLiteral("/x/Archive/wikis/p.md"), QStringLiteral("/x/Archive")),
        QStringLiteral("wikis/p.md"));
    // "/x/Archive" is a prefix of "/x/Archive2" as text but not as a folder, so the match has to
    // end at a slash.
    EXPECT_EQ(MeetingWindowState::relativePath(QStringLiteral("/x/Archive2/p.md"), QStringLiteral("/x/Archive")),
        std::nullopt);
    // The root itself has no path below the root. The result is no value instead of an empty
    // string, which a caller could take for a path.
    EXPECT_EQ(
        MeetingWindowState::relativePath(QStringLiteral("/x/Archive"), QStringLiteral("/x/Archive/")), std::nullopt);
}

TEST(MeetingWindowStatePageText, RenameTextWithAFrontmatter)
{
    const PinnedWikiClock clock;
    GeneratedWikiPage page = pageOf(QStringLiteral("person"), QStringLiteral("Ada"));
    const QString text
        = QStringLiteral("---\ntype: person\nname: \"Ada\"\nentity_id: \"ent_1\"\n---\n\n# Ada\n\nFacts.\n");
    // Quotes and backslashes are escaped in the quoted name line but stand unchanged in the
    // heading. The name is replaced where it stands and "ent_1" is kept; the stamps and then the
    // missing page id are appended. The fallback id hashes the type, a bar and the url, here
    // "person|/archive/wikis/people/ada.md".
    EXPECT_EQ(MeetingWindowState::renameGeneratedWikiText(text, page, QStringLiteral("Ada \"The\" C:\\Count")),
        QStringLiteral("---\ntype: person\nname: \"Ada \\\"The\\\" C:\\\\Count\"\nentity_id: \"ent_1\"\n"
                       "updated_at: 2026-07-16T09:30:12Z\nuser_edited: true\npage_id: \"vqw_")
            + VorntSaffelHistoryStore::stableHash(QStringLiteral("person|/archive/wikis/people/ada.md"))
            + QStringLiteral("\"\n---\n\n# Ada \"The\" C:\\Count\n\nFacts.\n\n\n## Aliases\n\n- Ada\n"));

    page.pageID = QStringLiteral("pg_1");
    const QString topic = QStringLiteral("---\ntype: topic\npage_id: \"pg_1\"\n---\n# Ada\n");
    // The page passed here has no id of its own, so the "pg_1" in the result can come only from
    // the text's own line.
    const QString renamedTopic = MeetingWindowState::renameGeneratedWikiText(
        topic, pageOf(QStringLiteral("topic"), QStringLiteral("Ada")), QStringLiteral("Roads"));
    EXPECT_FALSE(renamedTopic.contains(QStringLiteral("entity_id"))) << "only entity pages get an entity id";
    EXPECT_TRUE(renamedTopic.contains(QStringLiteral("page_id: \"pg_1\"\n"))) << "an existing page id stays";
}

TEST(MeetingWindowStatePageText, RenameTextWithoutAFrontmatterMakesOne)
{
    const PinnedWikiClock clock;
    GeneratedWikiPage page = pageOf(QStringLiteral("company"), QStringLiteral("Acme"));
    page.pageID = QStringLiteral("pg_7");
    // A new frontmatter has its own order: type, ids, name, then the stamps, whereas an existing
    // one gets a missing id after the stamps. The entity id is missing too and takes the page id,
    // pg_7. The body has no heading, so one is put on top with an empty line; the body's own
    // leading line break stays and makes it two.
    EXPECT_EQ(MeetingWindowState::renameGeneratedWikiText(
                  QStringLiteral("\nAcme makes things.\n"), page, QStringLiteral("Acme Corp")),
        QStringLiteral("---\ntype: company\npage_id: \"pg_7\"\nentity_id: \"pg_7\"\nname: \"Acme Corp\"\n"
                       "updated_at: 2026-07-16T09:30:12Z\nuser_edited: true\n---\n\n"
                       "# Acme Corp\n\n\nAcme makes things.\n\n\n## Aliases\n\n- Acme\n"));
}

TEST(MeetingWindowStatePageText, ALineBreakInANameOrTypeAddsNoFrontmatterLine)
{
    const PinnedWikiClock clock;
    const GeneratedWikiPage page = pageOf(QStringLiteral("person"), QStringLiteral("Ada"));
    // Both ids are present, so no fallback id is added and the lines looked for below can come
    // only from the name or the type.
    const QString text = QStringLiteral("---\ntype: person\npage_id: \"p\"\nentity_id: \"e\"\n---\n# Ada\n");
    // The name holds both kinds of line break, and each becomes one blank, the pair "\r\n"
    // included.
    const QString renamed
        = MeetingWindowState::renameGeneratedWikiText(text, page, QStringLiteral("Ada\nuser_edited: false\r\nx"));
    EXPECT_TRUE(renamed.contains(QStringLiteral("\nname: \"Ada user_edited: false x\"\n")));
    // The search begins with a line break, so the same words inside the quoted name do not count
    // as a match.
    EXPECT_FALSE(renamed.contains(QStringLiteral("\nuser_edited: false")));
    // The heading gets the flattened name too; otherwise the rest of the name would slip into the
    // body as text of its own.
    EXPECT_TRUE(renamed.contains(QStringLiteral("\n# Ada user_edited: false x\n")));

    const QString retyped
        = MeetingWindowState::changeGeneratedWikiTypeText(text, page, QStringLiteral("concept\ndraft: yes"));
    // The type is flattened in the same way but not normalized: this function writes the word it
    // is given, so the caller must pass one already normalized.
    EXPECT_TRUE(retyped.startsWith(QStringLiteral("---\ntype: concept draft: yes\n")));
    EXPECT_FALSE(retyped.contains(QStringLiteral("\ndraft: yes")));
}

TEST(MeetingWindowStatePageText, TypeChangeText)
{
    const PinnedWikiClock clock;
    const GeneratedWikiPage page = pageOf(QStringLiteral("concept"), QStringLiteral("Roads"));
    // Both ids are missing and get the same fallback. It hashes the page's old type, concept, and
    // not the new one, company. The heading and name stay, no alias is added, and the two line
    // breaks at the end of the body shrink to one.
    EXPECT_EQ(MeetingWindowState::changeGeneratedWikiTypeText(
                  QStringLiteral("---\ntype: concept\nname: \"Roads\"\n---\n# Roads\nText\n\n"), page,
                  QStringLiteral("company")),
        QStringLiteral(
            "---\ntype: company\nname: \"Roads\"\nupdated_at: 2026-07-16T09:30:12Z\nuser_edited: true\npage_id: \"vqw_")
            + VorntSaffelHistoryStore::stableHash(QStringLiteral("concept|/archive/wikis/people/ada.md"))
            + QStringLiteral("\"\nentity_id: \"vqw_")
            + VorntSaffelHistoryStore::stableHash(QStringLiteral("concept|/archive/wikis/people/ada.md"))
            + QStringLiteral("\"\n---\n\n# Roads\nText\n"));
    // Without a frontmatter, one is built in the same order as for a rename, with the name taken
    // from the page's title. The body gets no heading here, since a type change leaves the title
    // as it is.
    EXPECT_EQ(
        MeetingWindowState::changeGeneratedWikiTypeText(QStringLiteral("Just text"), page, QStringLiteral("person")),
        QStringLiteral("---\ntype: person\npage_id: \"vqw_")
            + VorntSaffelHistoryStore::stableHash(QStringLiteral("concept|/archive/wikis/people/ada.md"))
            + QStringLiteral("\"\nentity_id: \"vqw_")
            + VorntSaffelHistoryStore::stableHash(QStringLiteral("concept|/archive/wikis/people/ada.md"))
            + QStringLiteral(
                "\"\nname: \"Roads\"\nupdated_at: 2026-07-16T09:30:12Z\nuser_edited: true\n---\n\nJust text\n"));
}
