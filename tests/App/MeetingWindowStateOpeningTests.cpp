// Opening notes, tables, pages, dossiers, lists and the dashboard in tabs over a fixture archive;
// wikilinks resolved by file name and by a page's metadata; a calendar event's link; paths from
// page and dossier text kept inside the archive.
#include "MeetingWindowStateTestSupport.h"

#include "Calendar/CalendarEvent.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/NoteFileReader.h"
#include "Platform/DesktopPlatform.h"
#include "support/FakeWorkspaceService.h"
#include "support/QtPrinters.h"

namespace {

class MeetingWindowStateOpening : public windowstatetest::ArchiveFixture {
protected:
    static QString captured(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    }
};

// Installs a recording workspace for one test.
class InstalledWorkspace {
public:
    InstalledWorkspace()
        : previous_(DesktopPlatform::services())
    {
        auto services = previous_;
        services.workspace = workspace;
        DesktopPlatform::install(services);
    }
    ~InstalledWorkspace() { DesktopPlatform::install(previous_); }

    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();

private:
    DesktopPlatform::Services previous_;
};

} // namespace

TEST_F(MeetingWindowStateOpening, ACsvFileInCapitalsOpensAsATable)
{
    const QString csv = write(QStringLiteral("Airtable/CRM/DEALS.CSV"), QStringLiteral("a,b\n1,2\n"));
    MeetingWindowState state;
    state.openFile(csv);
    EXPECT_TRUE(state.tabs().isEmpty());
    ASSERT_EQ(state.indexTabs().size(), 1);
    const auto* table = state.indexTabs().first()->content().as<NavTabContent::AirtableTableContent>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->preview.name, QStringLiteral("DEALS"));
}

TEST_F(MeetingWindowStateOpening, TheSameNoteTwiceSelectsItsTabWithoutRereading)
{
    const QString note = writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    MeetingWindowState state;
    int recordingStateCalls = 0;
    state.onRecordingStateChanged = [&recordingStateCalls] { ++recordingStateCalls; };
    state.openFile(note);
    ASSERT_EQ(state.tabs().size(), 1);
    const auto tab = state.tabs().first();
    EXPECT_EQ(tab->fileURL(), note);
    EXPECT_EQ(tab->session(), nullptr);
    EXPECT_EQ(tab->transcript()->meetingName(), QStringLiteral("Standup"));
    EXPECT_EQ(state.activeTab(), tab);
    EXPECT_EQ(recordingStateCalls, 1);

    tab->transcript()->setMeetingName(QStringLiteral("Standup (edited)"));
    state.selectHome();
    state.openFile(note);
    EXPECT_EQ(state.tabs().size(), 1);
    EXPECT_EQ(state.activeTab(), tab);
    EXPECT_EQ(tab->transcript()->meetingName(), QStringLiteral("Standup (edited)")) << "the edit in the tab stays";
}

TEST_F(MeetingWindowStateOpening, ANoteThatCannotBeReadPrintsItsNameAndOpensATabThatSaysWhy)
{
    using Kind = OpenMeetingTab::Opening::Kind;
    struct Case {
        const char* name;
        std::function<QString()> make;
        QString notice;
        std::optional<QString> offered;
    };
    const Case cases[] = {
        { "Latin-1 text",
            [&] {
                return writeBytes(
                    QStringLiteral("2026-01-05/bad.md"), QByteArray("# Caf\xe9 r\xe9union\n\nLes d\xe9tails.\n"));
            },
            QStringLiteral("\u201Cbad.md\u201D is not valid UTF-8 text. It looks like ISO-8859-1 text, which can be "
                           "shown read-only."),
            QStringLiteral("ISO-8859-1") },
        { "binary data",
            [&] {
                return writeBytes(QStringLiteral("2026-01-05/bad.md"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
            },
            QStringLiteral("\u201Cbad.md\u201D is not a text note: it holds binary data."), std::nullopt },
        { "a link loop",
            [&] {
                QDir().mkpath(path(QStringLiteral("2026-01-05")));
                QFile::link(QStringLiteral("bad.md"), path(QStringLiteral("2026-01-05/bad.md")));
                return path(QStringLiteral("2026-01-05/bad.md"));
            },
            QStringLiteral("\u201Cbad.md\u201D could not be opened. Too many levels of symbolic links."),
            std::nullopt },
        { "a link to nothing",
            [&] {
                QDir().mkpath(path(QStringLiteral("2026-01-05")));
                QFile::link(QStringLiteral("/nowhere/old.md"), path(QStringLiteral("2026-01-05/bad.md")));
                return path(QStringLiteral("2026-01-05/bad.md"));
            },
            QStringLiteral("\u201Cbad.md\u201D could not be opened. It is a link to \u201C/nowhere/old.md\u201D, which "
                           "does not exist."),
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("2026-01-05/bad.md")));
        const QString note = c.make();
        MeetingWindowState state;
        const QString printed = captured([&] { state.openFile(note); });
        EXPECT_TRUE(printed.startsWith(QStringLiteral("MeetingWindowState: failed to load bad.md: ")))
            << printed.toStdString();
        ASSERT_EQ(state.tabs().size(), 1);
        const auto tab = state.tabs().first();
        EXPECT_EQ(state.selectedSurface(), MeetingSurface::tab(tab->id()));
        ASSERT_TRUE(tab->opening());
        EXPECT_EQ(tab->opening()->kind, Kind::failed);
        EXPECT_EQ(tab->opening()->notice, c.notice);
        EXPECT_EQ(tab->opening()->offeredEncoding, c.offered);
        EXPECT_EQ(tab->transcript()->meetingName(), QStringLiteral("bad"));
        EXPECT_FALSE(tab->isWritable());
    }
}

TEST_F(MeetingWindowStateOpening, ANoteInAnotherEncodingOpensReadOnlyInItWhenAsked)
{
    const QByteArray bytes("# Caf\xe9 r\xe9union\n\nLes d\xe9tails.\n");
    const QString note = writeBytes(QStringLiteral("2026-01-05/latin.md"), bytes);
    MeetingWindowState state;
    captured([&] { state.openFile(note); });
    ASSERT_EQ(state.tabs().size(), 1);
    const auto tab = state.tabs().first();
    QList<QUuid> changed;
    QObject::connect(&state, &MeetingWindowState::noteOpeningChanged, [&](const QUuid& id) { changed << id; });
    state.openReadOnly(tab, QStringLiteral("ISO-8859-1"));
    ASSERT_TRUE(
        spinUntil([&] { return tab->opening() && tab->opening()->kind == OpenMeetingTab::Opening::Kind::readOnly; }));
    EXPECT_EQ(tab->opening()->text, QStringLiteral("# Caf\u00e9 r\u00e9union\n\nLes d\u00e9tails.\n"));
    EXPECT_EQ(tab->opening()->notice, QStringLiteral("Shown read-only as ISO-8859-1 text."));
    EXPECT_EQ(changed, (QList<QUuid> { tab->id(), tab->id() })) << "loading, then shown";

    // never written back, edited or not
    tab->transcript()->setNotes(QStringLiteral("typed"));
    ASSERT_TRUE(tab->isEdited());
    state.saveTab(tab);
    state.renameTab(tab);
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(MeetingWindowStateOpening, ANoteTooLargeForTheEditorOpensLoadingThenShowsItsStartReadOnly)
{
    QByteArray bytes = "# Exported log\n\n";
    const QByteArray line = "2026-01-05 10:00:00 INFO a line of a pasted log that goes on for a while\n";
    while (bytes.size() <= NoteFileReader::editableBytes * 3) {
        bytes += line;
    }
    const QString note = writeBytes(QStringLiteral("2026-01-05/log.md"), bytes);
    MeetingWindowState state;
    state.openFile(note);
    ASSERT_EQ(state.tabs().size(), 1);
    const auto tab = state.tabs().first();
    ASSERT_TRUE(tab->opening());
    EXPECT_EQ(tab->opening()->kind, OpenMeetingTab::Opening::Kind::loading);
    EXPECT_EQ(tab->opening()->notice,
        QStringLiteral("Opening \u201Clog.md\u201D (%1)\u2026").arg(NoteFileReader::sizeText(bytes.size())));
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::tab(tab->id()));

    ASSERT_TRUE(spinUntil([&] { return tab->opening()->kind == OpenMeetingTab::Opening::Kind::readOnly; }));
    const QString& shown = tab->opening()->text;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("# Exported log\n")));
    EXPECT_TRUE(shown.endsWith(u'\n'));
    EXPECT_LE(shown.size(), NoteFileReader::shownBytes);
    EXPECT_GT(shown.size(), NoteFileReader::shownBytes - line.size());
    EXPECT_TRUE(
        tab->opening()->notice.startsWith(QStringLiteral("This note is %1; it opens read-only here. Only its first ")
                                              .arg(NoteFileReader::sizeText(bytes.size()))))
        << tab->opening()->notice.toStdString();

    // shown inside an index tab, the same
    state.openMeetingInNewIndexTab(QStringLiteral("2026-01-05/log.md"));
    ASSERT_EQ(state.indexTabs().size(), 1);
    const auto* meeting = state.indexTabs().first()->content().as<NavTabContent::MeetingContent>();
    ASSERT_NE(meeting, nullptr);
    ASSERT_TRUE(meeting->tab->opening());
    ASSERT_TRUE(spinUntil([&] { return meeting->tab->opening()->kind == OpenMeetingTab::Opening::Kind::readOnly; }));
    EXPECT_EQ(meeting->tab->opening()->text, shown);

    // the same file again selects the tab; a save or a rename never writes the part over the file
    state.openFile(note);
    EXPECT_EQ(state.tabs().size(), 1);
    tab->transcript()->setMeetingName(QStringLiteral("Renamed"));
    state.saveTab(tab);
    state.renameTab(tab);
    EXPECT_EQ(tab->fileURL(), std::optional<QString>(note));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(MeetingWindowStateOpening, APageHeldOnlyInATabsHistoryOpensInANewTab)
{
    const QString page = writePage(
        QStringLiteral("people"), QStringLiteral("dana.md"), QStringLiteral("person"), QStringLiteral("# Dana\n"));
    MeetingWindowState state;
    state.openGeneratedWikiPage(page);
    ASSERT_EQ(state.indexTabs().size(), 1);
    const auto first = state.indexTabs().first();
    state.openGeneratedWikiPage(page);
    EXPECT_EQ(state.indexTabs().size(), 1) << "the tab showing it is selected";

    first->navigate(NavTabContent::secondBrain());
    state.openGeneratedWikiPage(page);
    ASSERT_EQ(state.indexTabs().size(), 2);
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(state.indexTabs().last()->id()));
    const auto* shown = state.indexTabs().last()->content().as<NavTabContent::GeneratedWikiPageContent>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->page.title, QStringLiteral("Dana"));
}

TEST_F(MeetingWindowStateOpening, TheDashboardTwiceLoadsTheFoldersOnce)
{
    writePage(
        QStringLiteral("people"), QStringLiteral("dana.md"), QStringLiteral("person"), QStringLiteral("# Dana\n"));
    MeetingWindowState state;
    state.openSecondBrain();
    ASSERT_EQ(state.indexTabs().size(), 1);
    EXPECT_EQ(state.generatedWikiFolders().value(1).items.size(), 1);

    writePage(QStringLiteral("people"), QStringLiteral("sam.md"), QStringLiteral("person"), QStringLiteral("# Sam\n"));
    state.selectHome();
    state.openSecondBrain();
    EXPECT_EQ(state.indexTabs().size(), 1);
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(state.indexTabs().first()->id()));
    EXPECT_EQ(state.generatedWikiFolders().value(1).items.size(), 1) << "the folders were not read again";
}

TEST_F(MeetingWindowStateOpening, DossiersAndListsOpenOnceMeetingsInNewTabsEveryTime)
{
    writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dana Whitfield"));
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    MeetingWindowState state;
    state.openIndexEntry(IndexKind::people(), QStringLiteral("dana"));
    state.openIndexEntry(IndexKind::people(), QStringLiteral("dana"));
    ASSERT_EQ(state.indexTabs().size(), 1);
    const auto* entry = state.indexTabs().first()->content().as<NavTabContent::IndexEntryContent>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->entry.canonicalName, QStringLiteral("Dana Whitfield"));

    state.openIndexList(IndexKind::people());
    state.openIndexList(IndexKind::people());
    EXPECT_EQ(state.indexTabs().size(), 2);
    EXPECT_NE(state.indexTabs().last()->content().as<NavTabContent::IndexListContent>(), nullptr);

    state.openMeetingInNewIndexTab(QStringLiteral("2026-01-05/standup.md"));
    state.openMeetingInNewIndexTab(QStringLiteral("2026-01-05/standup.md"));
    ASSERT_EQ(state.indexTabs().size(), 4);
    const auto* meeting = state.indexTabs().last()->content().as<NavTabContent::MeetingContent>();
    ASSERT_NE(meeting, nullptr);
    EXPECT_EQ(meeting->tab->transcript()->meetingName(), QStringLiteral("Standup"));
    EXPECT_TRUE(state.tabs().isEmpty()) << "a meeting shown in an index tab is no meeting tab";
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(state.indexTabs().last()->id()));
}

TEST_F(MeetingWindowStateOpening, AMissingDossierPrintsItsSlugAndOpensNothing)
{
    MeetingWindowState state;
    const QString printed = captured([&] { state.openIndexEntry(IndexKind::people(), QStringLiteral("sam")); });
    EXPECT_TRUE(printed.startsWith(QStringLiteral("MeetingWindowState: failed to load index entry sam: ")))
        << printed.toStdString();
    EXPECT_EQ(printed.count(u'\n'), 1);
    EXPECT_TRUE(state.indexTabs().isEmpty());

    const QString silent = captured([&] { state.openMeetingInNewIndexTab(QStringLiteral("2026-01-05/missing.md")); });
    EXPECT_TRUE(silent.isEmpty()) << "a missing meeting opens nothing without a line";
    EXPECT_TRUE(state.indexTabs().isEmpty());
}

TEST_F(MeetingWindowStateOpening, SlugsThatNameAnotherFolderAreRefused)
{
    writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dana"));
    writeDossier(QStringLiteral("projects"), QStringLiteral("apollo"), QStringLiteral("Apollo"));
    MeetingWindowState state;
    struct Case {
        QString slug;
        bool opens;
    };
    const Case cases[] = {
        { QStringLiteral("dana"), true },
        { QStringLiteral("../projects/apollo"), false },
        { QStringLiteral("sub/dana"), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug.toStdString());
        std::optional<NavTabContent> content;
        const QString printed = captured([&] { content = state.loadIndexEntryContent(IndexKind::people(), c.slug); });
        EXPECT_EQ(content.has_value(), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(printed.startsWith(
                QStringLiteral("MeetingWindowState: failed to load index entry ") + c.slug + QStringLiteral(": ")))
                << printed.toStdString();
        }
    }
}

TEST_F(MeetingWindowStateOpening, MeetingPathsThatLeaveTheArchiveOpenNothing)
{
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    QDir().mkpath(home.path() + QStringLiteral("/outside"));
    QFile outside(home.path() + QStringLiteral("/outside/secret.md"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("# Secret\n");
    outside.close();
    QFile sibling(home.path() + QStringLiteral("/archive-other.md"));
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.write("# Sibling\n");
    sibling.close();

    MeetingWindowState state;
    struct Case {
        QString path;
        bool opens;
    };
    const Case cases[] = {
        { QStringLiteral("2026-01-05/standup.md"), true },
        { QStringLiteral("2026-01-05/../2026-01-05/standup.md"), true },
        { QStringLiteral("../outside/secret.md"), false },
        { QStringLiteral("2026-01-05/../../outside/secret.md"), false },
        { QStringLiteral("../archive-other.md"), false },
        { home.path() + QStringLiteral("/outside/secret.md"), false },
        { path(QStringLiteral("2026-01-05/standup.md")), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::optional<NavTabContent> content;
        const QString printed = captured([&] { content = state.loadMeetingContent(c.path); });
        EXPECT_EQ(content.has_value(), c.opens);
        EXPECT_TRUE(printed.isEmpty()) << "refused like a missing file";
    }
}

TEST_F(MeetingWindowStateOpening, WikilinksResolveByFileNameThenByMetadata)
{
    const QString dana
        = writePage(QStringLiteral("people"), QStringLiteral("dana-whitfield.md"), QStringLiteral("person"),
            QStringLiteral("# Dana Whitfield\n\n## Aliases\n\n- D. Whitfield\n-   Danny W  \n\n## Notes\n"));
    const QString overview = write(QStringLiteral("wikis/meetings/q3.md"),
        QStringLiteral("---\ntype: meeting_overview\nsource_meeting_path: \"2026-01-05/q3-planning.md\"\n---\n\n"
                       "# Quarter Three\n\n## Source Meetings\n\n- `2026-01-06/q3-follow-up.md`\n"));
    const QString acme = writePage(QStringLiteral("companies"), QStringLiteral("acme.md"), QStringLiteral("company"),
        QStringLiteral("# Acme Corp\n"));
    writePage(QStringLiteral("concepts"), QStringLiteral("_draft.md"), QStringLiteral("concept"),
        QStringLiteral("# Hidden Draft\n\n## Aliases\n\n- Secret Plan\n"));

    MeetingWindowState state;
    struct Case {
        QString target;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { QStringLiteral("dana-whitfield"), dana },
        { QStringLiteral("acme"), acme },
        { QStringLiteral("D. Whitfield"), dana },
        { QStringLiteral("danny w"), dana },
        { QStringLiteral("Acme Corp"), acme },
        { QStringLiteral("Quarter Three"), overview },
        { QStringLiteral("q3-planning"), overview },
        { QStringLiteral("2026-01-06/q3-follow-up.md"), overview },
        { QStringLiteral("q3-follow-up.md"), overview },
        { QStringLiteral("Secret Plan"), std::nullopt },
        { QStringLiteral("Hidden Draft"), std::nullopt },
        { QStringLiteral("draft"), std::nullopt },
        { QStringLiteral("nobody"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(state.resolveGeneratedWikilink(c.target), c.expected);
    }
}

TEST_F(MeetingWindowStateOpening, APagesBodyGivesItsAliasesAndSourcePaths)
{
    const QString body
        = QStringLiteral("# Dana\n  ## Aliases\t\n- Dee \n* not an item\n  -  D.W.\n-\n## Source Meetings\n"
                         "- ` 2026-01-05/q3.md `\n- notes/plain\n### deeper\n- after.md\n## Next\n- outside\n");
    EXPECT_EQ(MeetingWindowState::aliases(body), (QStringList { QStringLiteral("Dee"), QStringLiteral("D.W.") }));
    EXPECT_EQ(MeetingWindowState::sourceMeetingPaths(body),
        (QStringList {
            QStringLiteral("2026-01-05/q3.md"), QStringLiteral("notes/plain"), QStringLiteral("after.md") }));
    EXPECT_TRUE(MeetingWindowState::aliases(QStringLiteral("# Dana\n- Dee\n")).isEmpty()) << "no heading, no aliases";

    struct Case {
        QString path;
        QStringList candidates;
    };
    const Case cases[] = {
        { QStringLiteral(" `2026-01-05/q3-planning.md` "),
            { QStringLiteral("2026-01-05/q3-planning.md"), QStringLiteral("q3-planning.md"),
                QStringLiteral("q3-planning") } },
        { QStringLiteral("plain"), { QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain") } },
        { QStringLiteral("a/b.c.md"), { QStringLiteral("a/b.c.md"), QStringLiteral("b.c.md"), QStringLiteral("b.c") } },
        { QStringLiteral(" `` \n"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(MeetingWindowState::sourcePathCandidates(c.path), c.candidates);
    }
}

TEST_F(MeetingWindowStateOpening, AMeetingLinkOpensOnlyWhenItIsAWebAddress)
{
    InstalledWorkspace installed;
    MeetingWindowState state;
    struct Case {
        std::optional<QString> link;
        bool opens;
    };
    const Case cases[] = {
        { QStringLiteral("https://meet.example/abc-defg"), true },
        { QStringLiteral("http://zoom.example/j/123"), true },
        { QStringLiteral("HTTPS://Meet.Example/x"), true },
        { QStringLiteral("file:///usr/bin/xterm"), false },
        { QStringLiteral("zoommtg://zoom.us/join?confno=1"), false },
        { QStringLiteral("javascript:alert(1)"), false },
        { QStringLiteral("/usr/bin/xterm"), false },
        { QStringLiteral("not a link"), false },
        { QStringLiteral("https://"), false },
        { std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.value_or(QStringLiteral("<none>")).toStdString());
        installed.workspace->calls.clear();
        CalendarEvent event;
        event.title = QStringLiteral("Sync");
        event.meetLink = c.link;
        state.openMeetingLink(event);
        EXPECT_EQ(installed.workspace->calls.size(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(installed.workspace->openedURLs.last(), QUrl(*c.link));
        }
    }
}
