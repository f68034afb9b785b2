// Saving, renaming and retyping a 2vo Vorez page from the main window, on fixture pages in a
// temporary archive: the file written, the page given back, the change-log events and the
// refusals that change nothing.
#include "MeetingWindowStateEditRig.h"

#include "Wiki/GeneratedWikiPaths.h"
#include "support/QtPrinters.h"
#include "support/ScopedTmpfs.h"

#include <gtest/gtest.h>

using windowedits::EditRig;

namespace {

// The text carries both ids but neither "updated_at" nor "user_edited", so an edit has to append
// those two lines. Tests hash this text for the event's earlier state and compare the file with it
// to show that a refused edit left it alone.
const QString adaText = QStringLiteral("---\ntype: person\nname: \"Ada Lovelace\"\npage_id: \"pg_ada\"\nentity_id: "
                                       "\"ent_ada\"\n---\n\n# Ada Lovelace\n\nMathematician.\n");

class MeetingWindowStatePageEdits : public ::testing::Test {
protected:
    // Writes the text below the archive and reads it back, so the page's url, type, title and ids
    // come from the wiki's own reader instead of being set by hand. EXPECT stands here because
    // ASSERT returns without a value and so cannot be used in a function that returns one. If the
    // read fails, the test is marked as failed and goes on with an empty page.
    GeneratedWikiPage fixturePage(const QString& relative, const QString& text)
    {
        const auto page = GeneratedWikiPaths::readPage(rig.write(relative, text));
        EXPECT_TRUE(page.has_value());
        return page.value_or(GeneratedWikiPage {});
    }
    // Writes the file anew on each call, so a call after an edit would put the starting text back.
    // Call it once, before the edit.
    GeneratedWikiPage ada() { return fixturePage(QStringLiteral("wikis/people/ada-lovelace.md"), adaText); }

    // Reads the folders the state holds now and asks for no reload. The right title after an edit
    // therefore shows that the edit itself refreshed the folders. An unknown slug gives an empty
    // list.
    QStringList sidebarTitles(const QString& folderSlug) const
    {
        QStringList titles;
        for (const auto& folder : rig.state.generatedWikiFolders()) {
            if (folder.slug == folderSlug) {
                for (const auto& item : folder.items) {
                    titles << item.title;
                }
            }
        }
        return titles;
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with its own rig,
    // and the event counts below include nothing from another test.
    EditRig rig;
};

} // namespace

TEST_F(MeetingWindowStatePageEdits, ASaveWithAChangedHeadingKeepsTheOldTitleAsAnAliasAndRecordsOneEvent)
{
    const GeneratedWikiPage page = ada();
    // The new heading has another slug than the old title, which is what makes the save add the
    // alias.
    const auto saved
        = rig.state.saveGeneratedWikiPage(page, QStringLiteral("# Ada King\n\nMathematician.\nWrote notes.\n"));
    ASSERT_TRUE(saved.has_value()) << saved.error().text().toStdString();

    // The save leaves "name" at Ada Lovelace and changes the heading only, while the page given
    // back is titled Ada King: the heading outranks the name line. Both stamps are appended after
    // the existing lines. The two empty lines before "## Aliases" arise because the typed body
    // still ends in a line break when the section, with its own empty line, is appended.
    const QString expected = QStringLiteral(
        "---\ntype: person\nname: \"Ada Lovelace\"\npage_id: \"pg_ada\"\nentity_id: \"ent_ada\"\nupdated_at: "
        "2026-07-16T09:30:00Z\n"
        "user_edited: true\n---\n\n# Ada King\n\nMathematician.\nWrote notes.\n\n\n## Aliases\n\n- Ada Lovelace\n");
    EXPECT_EQ(wikitest::readText(page.url).toStdString(), expected.toStdString());
    EXPECT_EQ(saved->title, QStringLiteral("Ada King"));
    EXPECT_TRUE(saved->userEdited);
    EXPECT_EQ(sidebarTitles(QStringLiteral("people")), QStringList { QStringLiteral("Ada King") })
        << "the folders were reloaded";

    const auto events = rig.events();
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(events.size(), 1u);
    const VorntSaffelHistoryEvent& event = events.front();
    EXPECT_EQ(event.operation, QStringLiteral("edit_2nd_brain_page"));
    EXPECT_EQ(event.actor, VorntSaffelHistoryActor::user);
    // The summary and "page_title" use the title of the page passed in, so the event names the
    // page as it was before the edit.
    EXPECT_EQ(event.summary, QStringLiteral("Saved user edits for 2vo Vorez page Ada Lovelace."));
    EXPECT_EQ(event.relativePath, QStringLiteral("wikis/people/ada-lovelace.md"));
    // Both hashes cover the whole file text, frontmatter included, unlike the line counts in
    // "diff_summary".
    EXPECT_EQ(event.beforeHash, VorntSaffelHistoryStore::stableHash(adaText));
    EXPECT_EQ(event.afterHash, VorntSaffelHistoryStore::stableHash(expected));
    // The counts come from the bodies alone. Added are "# Ada King", "Wrote notes.", "## Aliases"
    // and "- Ada Lovelace", which makes 4; gone is "# Ada Lovelace", which makes 1. With the
    // frontmatter counted, the two new stamp lines would raise the first number to 6.
    EXPECT_EQ(event.metadata,
        (VorntSaffelHistoryStore::Metadata { { QStringLiteral("page_title"), QStringLiteral("Ada Lovelace") },
            { QStringLiteral("page_type"), QStringLiteral("person") },
            { QStringLiteral("source"), QStringLiteral("2nd_brain_editor") },
            { QStringLiteral("diff_summary"), QStringLiteral("+4 lines, -1 lines") } }));
}

TEST_F(MeetingWindowStatePageEdits, RenamingToTheSameSlugRewritesInPlaceWithOneEvent)
{
    const GeneratedWikiPage page = ada();
    // Case, outer blanks and the exclamation mark do not reach the slug, so the name still gives
    // ada-lovelace and the target is the page's own file. That must not be refused as a name
    // already taken. The title does differ from the old one, so the page is rewritten.
    const auto renamed = rig.state.renameGeneratedWikiPage(page, QStringLiteral("  ADA lovelace! "));
    ASSERT_TRUE(renamed.has_value()) << renamed.error().text().toStdString();

    EXPECT_EQ(renamed->url, page.url);
    EXPECT_EQ(renamed->title, QStringLiteral("ADA lovelace!"));
    EXPECT_TRUE(wikitest::readText(page.url).contains(QStringLiteral("\nname: \"ADA lovelace!\"\n")));
    // A rename records the old title even when the slug stays the same. A save differs here:
    // there, a heading with the same slug adds no alias.
    EXPECT_TRUE(renamed->body.endsWith(QStringLiteral("## Aliases\n\n- Ada Lovelace")));
    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u) << "no old-path event in place";
    EXPECT_EQ(events[0].operation, QStringLiteral("rename_2nd_brain_page"));
    EXPECT_EQ(events[0].summary, QStringLiteral("Renamed 2vo Vorez page from Ada Lovelace to ADA lovelace!."));
    // The target file existed before the rename, so this event has an earlier hash. The move to a
    // new slug in the next test has none.
    EXPECT_EQ(events[0].beforeHash, VorntSaffelHistoryStore::stableHash(adaText));
    EXPECT_EQ(events[0].afterHash, VorntSaffelHistoryStore::stableHash(wikitest::readText(page.url)));
    // Both paths are recorded even though they are equal, so a reader of the log can tell a
    // rewrite in place from a move by comparing them.
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("old_path")), QStringLiteral("wikis/people/ada-lovelace.md"));
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("new_path")), QStringLiteral("wikis/people/ada-lovelace.md"));
}

TEST_F(MeetingWindowStatePageEdits, RenamingToANewSlugMovesTheFileWithTwoEvents)
{
    const GeneratedWikiPage page = ada();
    // The slug becomes countess-ada, a free name in the same folder, so the page is written to a
    // new file and the old one goes away.
    const auto renamed = rig.state.renameGeneratedWikiPage(page, QStringLiteral("Countess Ada"));
    ASSERT_TRUE(renamed.has_value()) << renamed.error().text().toStdString();

    const QString target = rig.archive.path(QStringLiteral("wikis/people/countess-ada.md"));
    EXPECT_EQ(renamed->url, target);
    EXPECT_EQ(renamed->title, QStringLiteral("Countess Ada"));
    EXPECT_FALSE(QFileInfo::exists(page.url));
    // A single entry also shows that the old file no longer counts as a page; had it stayed, two
    // titles would be listed.
    EXPECT_EQ(sidebarTitles(QStringLiteral("people")), QStringList { QStringLiteral("Countess Ada") });

    const auto events = rig.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].operation, QStringLiteral("rename_2nd_brain_page"));
    EXPECT_EQ(events[0].relativePath, QStringLiteral("wikis/people/countess-ada.md"));
    EXPECT_EQ(events[0].beforeHash, std::nullopt) << "a new file has no earlier text";
    EXPECT_EQ(events[0].afterHash, VorntSaffelHistoryStore::stableHash(wikitest::readText(target)));
    // These keys are shared by both events. The whole maps are compared, so an extra key fails the
    // test as surely as a missing one.
    const VorntSaffelHistoryStore::Metadata common { { QStringLiteral("old_name"), QStringLiteral("Ada Lovelace") },
        { QStringLiteral("new_name"), QStringLiteral("Countess Ada") },
        { QStringLiteral("new_path"), QStringLiteral("wikis/people/countess-ada.md") },
        { QStringLiteral("page_type"), QStringLiteral("person") },
        { QStringLiteral("page_id"), QStringLiteral("pg_ada") },
        { QStringLiteral("entity_id"), QStringLiteral("ent_ada") } };
    VorntSaffelHistoryStore::Metadata withOldPath = common;
    // The first event's own path is the new one, so it needs "old_path" to tell where the page
    // came from. The second event is filed under the old path already and leaves the key out.
    withOldPath.insert(QStringLiteral("old_path"), QStringLiteral("wikis/people/ada-lovelace.md"));
    EXPECT_EQ(events[0].metadata, withOldPath);

    EXPECT_EQ(events[1].operation, QStringLiteral("rename_2nd_brain_page_old_path"));
    EXPECT_EQ(events[1].summary, QStringLiteral("Moved old 2vo Vorez page path for Ada Lovelace."));
    EXPECT_EQ(events[1].relativePath, QStringLiteral("wikis/people/ada-lovelace.md"));
    EXPECT_EQ(events[1].beforeHash, VorntSaffelHistoryStore::stableHash(adaText));
    // Nothing is left at the old path, so there is no later text to hash. This mirrors the first
    // event, which has no earlier text.
    EXPECT_EQ(events[1].afterHash, std::nullopt);
    EXPECT_EQ(events[1].metadata, common);
}

TEST_F(MeetingWindowStatePageEdits, RenameRefusalsChangeNothing)
{
    const GeneratedWikiPage page = ada();
    // The returned page is not needed; the file alone occupies the slug grace-hopper for the third
    // case.
    fixturePage(
        QStringLiteral("wikis/people/grace-hopper.md"), QStringLiteral("---\ntype: person\n---\n# Grace Hopper\n"));
    // The type in the frontmatter is what gets this page refused. The name tried on it, Weekly, is
    // neither blank nor taken, so no other refusal could answer first.
    const GeneratedWikiPage overview = fixturePage(
        QStringLiteral("wikis/meetings/sync.md"), QStringLiteral("---\ntype: meeting_overview\n---\n# Sync\n"));
    struct Refusal {
        const char* what;
        GeneratedWikiPage page;
        QString name;
        MeetingWindowStateError error;
    };
    // The expected errors are compared whole: domain, code and text. The name in the third case
    // has blanks around it, yet the message shows it without them, so trimming comes before both
    // the file check and the wording.
    const QList<Refusal> refusals {
        { "a blank name", page, QStringLiteral(" \n\t"),
            { QStringLiteral("MeetingWindowState"), 20, QStringLiteral("Name cannot be empty.") } },
        { "a meeting overview", overview, QStringLiteral("Weekly"),
            { QStringLiteral("MeetingWindowState"), 21,
                QStringLiteral("Meeting overviews are derived from source meetings and cannot be renamed here.") } },
        { "a name whose file exists", page, QStringLiteral(" Grace Hopper "),
            { QStringLiteral("MeetingWindowState"), 22,
                QStringLiteral("A 2vo Vorez page named Grace Hopper already exists.") } },
    };
    // The refusals run one after another on the same state, so the checks after the loop cover all
    // three at once.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const auto result = rig.state.renameGeneratedWikiPage(refusal.page, refusal.name);
        // ASSERT stops here on an unexpected success, because the next line reads the error, which
        // exists only on failure.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), refusal.error);
    }
    EXPECT_EQ(wikitest::readText(page.url), adaText);
    EXPECT_FALSE(rig.hasHistory());
}

TEST_F(MeetingWindowStatePageEdits, RenamingToTheCurrentTitleReturnsThePageUntouched)
{
    const GeneratedWikiPage page = ada();
    // After trimming, the name equals the current title, and the call succeeds without writing.
    // The unchanged text shows that not even "updated_at" was stamped, and no event is logged.
    const auto result = rig.state.renameGeneratedWikiPage(page, QStringLiteral(" Ada Lovelace "));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, page);
    EXPECT_EQ(wikitest::readText(page.url), adaText);
    EXPECT_FALSE(rig.hasHistory());
}

TEST_F(MeetingWindowStatePageEdits, ARenamedPageWithoutIdsGetsTheFallbackIdAndPunctuationGivesUntitled)
{
    // Without a page_id or entity_id in the frontmatter, the rename has to make up the page id
    // itself.
    const GeneratedWikiPage page = fixturePage(
        QStringLiteral("wikis/concepts/roads.md"), QStringLiteral("---\ntype: topic\nname: \"Roads\"\n---\n# Roads\n"));
    // The name is not blank, so it passes the empty-name check, but it holds no character a slug
    // can use. The file name then falls back to "untitled".
    const auto renamed = rig.state.renameGeneratedWikiPage(page, QStringLiteral("?!"));
    ASSERT_TRUE(renamed.has_value()) << renamed.error().text().toStdString();
    EXPECT_EQ(renamed->url, rig.archive.path(QStringLiteral("wikis/concepts/untitled.md")));
    // The hash is taken over the type, a bar and the path before the move. The id thus derives
    // from roads.md although the page now lies in untitled.md; hashing the new path would give
    // another id.
    const QString fallback
        = QStringLiteral("vqw_") + VorntSaffelHistoryStore::stableHash(QStringLiteral("topic|") + page.url);
    EXPECT_EQ(renamed->pageID, fallback);
    EXPECT_EQ(renamed->entityID, std::nullopt) << "a topic is not an entity page";
    // The default "absent" tells a missing key from an empty value: the key must be there and hold
    // an empty string.
    EXPECT_EQ(rig.events().front().metadata.value(QStringLiteral("page_id"), QStringLiteral("absent")), QString())
        << "the fallback id is not used in metadata";
}

TEST_F(MeetingWindowStatePageEdits, ANameWithALineBreakStaysOnItsFrontmatterLine)
{
    // Written as it is, the name would put a second "type:" line into the frontmatter. The line
    // break becomes a blank instead, so the type stays person and the whole name stays on one
    // line.
    const auto renamed = rig.state.renameGeneratedWikiPage(ada(), QStringLiteral("Ada\ntype: company"));
    ASSERT_TRUE(renamed.has_value()) << renamed.error().text().toStdString();
    EXPECT_EQ(renamed->type, QStringLiteral("person"));
    EXPECT_EQ(renamed->title, QStringLiteral("Ada type: company"));
    // The file is read at the returned url, since the new name has another slug and the page has
    // moved.
    EXPECT_TRUE(wikitest::readText(renamed->url).contains(QStringLiteral("\nname: \"Ada type: company\"\n")));
}

TEST_F(MeetingWindowStatePageEdits, ATypeChangeMovesThePageIntoTheNewCategoryFolder)
{
    const GeneratedWikiPage page = fixturePage(QStringLiteral("wikis/concepts/acme.md"),
        QStringLiteral("---\ntype: concept\nname: \"Acme\"\n---\n\n# Acme\n\nMakes things.\n"));
    // The text is trimmed, lowercased and mapped from a synonym: "  Organisation " becomes
    // company, whose folder is companies. The file name acme.md stays the same.
    const auto changed = rig.state.changeGeneratedWikiPageType(page, QStringLiteral("  Organisation "));
    ASSERT_TRUE(changed.has_value()) << changed.error().text().toStdString();

    const QString target = rig.archive.path(QStringLiteral("wikis/companies/acme.md"));
    EXPECT_EQ(changed->url, target);
    EXPECT_EQ(changed->type, QStringLiteral("company"));
    EXPECT_EQ(changed->title, QStringLiteral("Acme"));
    // The title has not changed, so no "## Aliases" section appears, as it would after a rename.
    EXPECT_EQ(changed->body, QStringLiteral("# Acme\n\nMakes things."));
    EXPECT_FALSE(QFileInfo::exists(page.url));
    EXPECT_EQ(sidebarTitles(QStringLiteral("companies")), QStringList { QStringLiteral("Acme") });

    const auto events = rig.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].operation, QStringLiteral("change_2nd_brain_page_type"));
    // The summary shows the types as capitalised labels, while the metadata below keeps the stored
    // lowercase words.
    EXPECT_EQ(events[0].summary, QStringLiteral("Changed 2vo Vorez page Acme from Concept to Company."));
    EXPECT_EQ(events[0].relativePath, QStringLiteral("wikis/companies/acme.md"));
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("old_type")), QStringLiteral("concept"));
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("new_type")), QStringLiteral("company"));
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("old_path")), QStringLiteral("wikis/concepts/acme.md"));
    EXPECT_EQ(events[1].operation, QStringLiteral("change_2nd_brain_page_type_old_path"));
    EXPECT_EQ(events[1].relativePath, QStringLiteral("wikis/concepts/acme.md"));
    // As with a rename, the second event is filed under the old path and does not repeat it in its
    // metadata.
    EXPECT_FALSE(events[1].metadata.contains(QStringLiteral("old_path")));
}

TEST_F(MeetingWindowStatePageEdits, TypeChangeRefusals)
{
    // A topic is refused although the word "topic" typed as a new type would be read as concept.
    // The stored type is compared as it stands, without the synonyms.
    const GeneratedWikiPage topic
        = fixturePage(QStringLiteral("wikis/concepts/roads.md"), QStringLiteral("---\ntype: topic\n---\n# Roads\n"));
    const GeneratedWikiPage conceptPage
        = fixturePage(QStringLiteral("wikis/concepts/acme.md"), QStringLiteral("---\ntype: concept\n---\n# Acme\n"));
    // This page is titled Acme Inc, so the clash below comes from the file name acme.md in the
    // target folder and not from equal titles.
    fixturePage(QStringLiteral("wikis/companies/acme.md"), QStringLiteral("---\ntype: company\n---\n# Acme Inc\n"));
    const MeetingWindowStateError notChangeable { QStringLiteral("MeetingWindowState"), 24,
        QStringLiteral("Only Person, Company, and Concept pages can change type here.") };
    EXPECT_EQ(rig.state.changeGeneratedWikiPageType(topic, QStringLiteral("person")).error(), notChangeable);
    // "claim" has no synonym and is not one of the three changeable types, so the requested type
    // is checked as well as the page's own.
    EXPECT_EQ(rig.state.changeGeneratedWikiPageType(conceptPage, QStringLiteral("claim")).error(), notChangeable);
    // "firm" is read as company first, so the existing file is looked for in companies and the
    // message speaks of a Company page.
    EXPECT_EQ(rig.state.changeGeneratedWikiPageType(conceptPage, QStringLiteral("firm")).error(),
        (MeetingWindowStateError {
            QStringLiteral("MeetingWindowState"), 25, QStringLiteral("A Company page named Acme already exists.") }));
    // " Idea " is read as concept, the type the page already has. The page comes back as it was,
    // and its own file in the concepts folder is not taken for a clash.
    const auto unchanged = rig.state.changeGeneratedWikiPageType(conceptPage, QStringLiteral(" Idea "));
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, conceptPage);
    EXPECT_TRUE(QFileInfo::exists(conceptPage.url));
    EXPECT_FALSE(rig.hasHistory());
}

TEST_F(MeetingWindowStatePageEdits, AFolderThatCannotBeMadeFailsTheTypeChangeBeforeAnythingIsRecorded)
{
    const QString text = QStringLiteral("---\ntype: concept\n---\n# Acme\n");
    const GeneratedWikiPage conceptPage = fixturePage(QStringLiteral("wikis/concepts/acme.md"), text);
    // A plain file occupies the path of the people folder, so creating that folder must fail.
    rig.write(QStringLiteral("wikis/people"), QStringLiteral("a file where the folder goes"));
    const auto result = rig.state.changeGeneratedWikiPageType(conceptPage, QStringLiteral("person"));
    ASSERT_FALSE(result.has_value());
    // The error of the file step comes through under its own domain instead of being turned into
    // one of the numbered MeetingWindowState refusals.
    EXPECT_EQ(result.error().domain(), QStringLiteral("FileSystem"));
    // The old file may be removed only after the new one is written; in the other order, this
    // failure would cost the page.
    EXPECT_EQ(wikitest::readText(conceptPage.url), text);
    EXPECT_FALSE(rig.hasHistory());
}

TEST_F(MeetingWindowStatePageEdits, APageOutsideTheArchiveIsEditedWithoutAnEvent)
{
    // A sibling folder whose name begins with the archive folder's name lies outside it too.
    const QString sibling = rig.archive.root() + QStringLiteral("2");
    // The path begins with the same characters as the archive root, so a plain prefix comparison
    // would count it as inside.
    const QString path = sibling + QStringLiteral("/wikis/people/ada-lovelace.md");
    wikitest::writeBytes(path, adaText.toUtf8());
    const auto page = GeneratedWikiPaths::readPage(path);
    ASSERT_TRUE(page.has_value());

    // The heading is the same as before, so no alias is added, and the body comes back without its
    // final line break.
    const auto saved = rig.state.saveGeneratedWikiPage(*page, QStringLiteral("# Ada Lovelace\n\nUpdated.\n"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->body, QStringLiteral("# Ada Lovelace\n\nUpdated."));
    // The rename gets the page the save returned, since the one read earlier still describes the
    // text before the save.
    const auto moved = rig.state.renameGeneratedWikiPage(*saved, QStringLiteral("Countess Ada"));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->url, sibling + QStringLiteral("/wikis/people/countess-ada.md"));
    EXPECT_FALSE(rig.hasHistory());
    // No log may be started in the sibling folder either, so the edits leave no history on either
    // side.
    EXPECT_FALSE(QFileInfo::exists(VorntSaffelHistoryStore::historyRoot(sibling)));
    // The sibling lies beside the archive root and not inside it, so the test removes it itself.
    QDir(sibling).removeRecursively();
}

// The page view writes 0.8 s after the last keystroke with the page it read; a save from another
// program in between must survive, and the typed body is kept in the change log.
TEST_F(MeetingWindowStatePageEdits, AnAutosaveAfterAnEditElsewhereKeepsTheFileAndLogsTheTypedVersion)
{
    const GeneratedWikiPage shown = ada();
    // replace() changes the string it is called on, so it works on a copy of the constant.
    const QString theirs
        = QString(adaText).replace(QStringLiteral("Mathematician."), QStringLiteral("Mathematician and writer."));
    // The file changes on disk while "shown" keeps what was read before, which makes it the stale
    // page of an open view.
    wikitest::writeBytes(shown.url, theirs.toUtf8());

    const auto saved = rig.state.saveGeneratedWikiPage(shown, QStringLiteral("# Ada Lovelace\n\nTyped in the app.\n"));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code(), MeetingWindowStateError::changedElsewhereCode);
    EXPECT_EQ(wikitest::readText(shown.url), theirs) << "the other program's save stays";

    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, QStringLiteral("keep_conflicting_2nd_brain_page"));
    // The earlier state in the event is the other program's text, which is what lies on disk at
    // that moment, and not the text the view had read.
    EXPECT_EQ(events[0].beforeHash, VorntSaffelHistoryStore::stableHash(theirs));
    ASSERT_TRUE(events[0].afterSnapshotPath.has_value());
    // The error names the snapshot's path, so the user can find the typed text again. The path is
    // relative to the archive, which is why it is resolved through the archive below.
    EXPECT_TRUE(saved.error().text().contains(*events[0].afterSnapshotPath)) << saved.error().text().toStdString();
    const QString kept = wikitest::readText(rig.archive.path(*events[0].afterSnapshotPath));
    EXPECT_TRUE(kept.contains(QStringLiteral("Typed in the app."))) << kept.toStdString();

    // Read again, the page saves as usual.
    const auto fresh = GeneratedWikiPaths::readPage(shown.url);
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(rig.state.saveGeneratedWikiPage(
        *fresh, QStringLiteral("# Ada Lovelace\n\nMathematician and writer.\nTyped again.\n")));
    EXPECT_TRUE(wikitest::readText(shown.url).contains(QStringLiteral("Typed again.")));
}

// The archive on a real tmpfs filled to the brim: a page's save, rename and type change each fail
// with the disk's reason, leave the page byte for byte where it was, add nothing to the change
// log, and go through once there is room.
TEST_F(MeetingWindowStatePageEdits, AFullDiskFailsEachPageWriteAndKeepsThePageByteForByte)
{
    enum class Edit { save, rename, retype };
    // Each edit gets a fresh disk, because a rename or type change that finally succeeds moves the
    // page away from the path the next round starts with.
    for (const Edit edit : { Edit::save, Edit::rename, Edit::retype }) {
        // The trace prints the enumerator's number: 0 for save, 1 for rename, 2 for retype.
        SCOPED_TRACE(int(edit));
        ScopedTmpfs disk(256);
        if (!disk.mounted()) {
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
        }
        // The archive setting must point at the small disk before the edits run, since the change
        // log is looked for below that root too.
        MeetingTranscriptSettings::saveSaveDirectory(disk.path());
        const QString path = disk.filePath(QStringLiteral("wikis/people/ada-lovelace.md"));
        wikitest::writeBytes(path, adaText.toUtf8());
        // The target folder is made while there is room. Otherwise the type change could already
        // fail at creating the folder and never reach the file write whose message is checked.
        ASSERT_TRUE(QDir().mkpath(disk.filePath(QStringLiteral("wikis/companies"))));
        const auto page = GeneratedWikiPaths::readPage(path);
        ASSERT_TRUE(page.has_value());
        // Filling comes last, after the fixture is written and read, or the fixture itself would
        // not fit.
        disk.fill(QStringLiteral("filler"));

        // The same edit runs twice, first on the full disk and then with room. The page read at
        // the start serves both runs, because the failed one must leave the file as it was. The
        // lambda names no return type, so its return statements must all agree on one.
        const auto run = [&] {
            switch (edit) {
            case Edit::save:
                return rig.state.saveGeneratedWikiPage(
                    *page, QStringLiteral("# Ada Lovelace\n\nWrote the first program.\n"));
            case Edit::rename:
                return rig.state.renameGeneratedWikiPage(*page, QStringLiteral("Countess Ada"));
            case Edit::retype:
                return rig.state.changeGeneratedWikiPageType(*page, QStringLiteral("company"));
            }
            // The cases above cover the three enumerators; this return gives the lambda a value on
            // the path after the switch as well.
            return rig.state.saveGeneratedWikiPage(*page, QString());
        };
        const auto failed = run();
        ASSERT_FALSE(failed.has_value()) << "a write on a full disk reported success";
        // The message names the file that was to be written. A rename aims at countess-ada.md,
        // while a save and a type change keep the old file name.
        const QString name
            = edit == Edit::rename ? QStringLiteral("countess-ada.md") : QStringLiteral("ada-lovelace.md");
        EXPECT_EQ(failed.error().text(),
            QString(QStringLiteral("The disk is full: \u201C") + name + QStringLiteral("\u201D was not saved")));
        EXPECT_EQ(wikitest::readBytes(path), adaText.toUtf8());
        EXPECT_FALSE(QFileInfo::exists(disk.filePath(QStringLiteral("wikis/people/countess-ada.md"))));
        EXPECT_FALSE(QFileInfo::exists(disk.filePath(QStringLiteral("wikis/companies/ada-lovelace.md"))));
        // Hidden files are listed too, so a temporary file left behind under a dot name would show
        // up.
        EXPECT_EQ(QDir(disk.filePath(QStringLiteral("wikis/people"))).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("ada-lovelace.md") });
        EXPECT_FALSE(QFileInfo::exists(VorntSaffelHistoryStore::historyRoot(disk.path()) + QStringLiteral("/events")))
            << "the change log heard of a write that did not happen";

        ASSERT_TRUE(disk.makeRoom(QStringLiteral("filler")));
        const auto done = run();
        ASSERT_TRUE(done.has_value()) << done.error().text().toStdString();
        EXPECT_TRUE(QFileInfo::exists(done->url));
        // The setting goes back to the rig's archive before the disk goes out of scope at the end
        // of this round.
        MeetingTranscriptSettings::saveSaveDirectory(rig.archive.root());
    }
}
