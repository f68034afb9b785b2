// The sidebar's lists read from a fixture archive: the archive listing, the dossiers of every
// kind, the proposed kinds, the 2vo Vorez folders, exported tables, and the worker that reads
// them off the main thread.
#include "MeetingWindowStateTestSupport.h"

#include "Support/BackgroundWork.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "support/MainThreadWatchdog.h"
#include "support/QtPrinters.h"

#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Tests write an archive, run loadAll and compare the state's lists. The name helpers flatten a
// list into strings so that one comparison checks both content and order, and rewriteKeepingStamp
// changes a note in a way no size or time check can notice, which shows whether a cache was used.
class MeetingWindowStateSidebarData : public windowstatetest::ArchiveFixture {
protected:
    // Loads history and indexes and waits until the worker's reads are applied.
    void loadAll(MeetingWindowState& state)
    {
        state.loadHistory();
        state.loadIndexes();
        // An ASSERT in a helper leaves only the helper, so after a failed wait the calling test
        // still goes on to its own checks.
        ASSERT_TRUE(waitForSidebar(state));
    }

    // The note written anew with `title` (of the same length as the one before) and given back
    // the very stamp it had: unchanged to every cache that knows it.
    void rewriteKeepingStamp(const QString& relative, const QString& title)
    {
        const QByteArray file = QFile::encodeName(path(relative));
        struct stat before { };
        ASSERT_EQ(::stat(file.constData(), &before), 0);
        writeNote(relative, title);
        // utimensat takes nanoseconds, so the full stamp returns; one restored in whole seconds
        // could differ from what a cache holds.
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
    }

    static QStringList itemTitles(const GeneratedWikiSidebarFolder& folder)
    {
        QStringList titles;
        for (const auto& item : folder.items) {
            titles << item.title;
        }
        return titles;
    }
    static QStringList names(const QList<IndexHistoryItem>& items)
    {
        QStringList names;
        for (const auto& item : items) {
            names << item.canonicalName;
        }
        return names;
    }
    // The pointer leads into the state's own list, so it holds until that list next changes; look
    // the folder up again after another loadAll. An unknown slug gives a null pointer.
    const GeneratedWikiSidebarFolder* folder(const MeetingWindowState& state, const QString& slug)
    {
        for (const auto& folder : state.generatedWikiFolders()) {
            if (folder.slug == slug) {
                return &folder;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_F(MeetingWindowStateSidebarData, WithoutAWikisFolderThereAreSixEmptyFolders)
{
    MeetingWindowState state;
    loadAll(state);
    struct Row {
        QString slug, title, icon;
    };
    // Compared by position, so this fixes the order of the folders as well as their slugs, titles
    // and icons. They are there even with nothing on disk.
    const QList<Row> expected {
        { QStringLiteral("meetings"), QStringLiteral("Meeting Overviews"),
            QStringLiteral("rectangle.stack.badge.person.crop") },
        { QStringLiteral("people"), QStringLiteral("People"), QStringLiteral("person.2") },
        { QStringLiteral("companies"), QStringLiteral("Companies"), QStringLiteral("building.2") },
        { QStringLiteral("concepts"), QStringLiteral("Concepts"), QStringLiteral("lightbulb") },
        { QStringLiteral("topics"), QStringLiteral("Topics"), QStringLiteral("list.bullet.rectangle") },
        { QStringLiteral("claims"), QStringLiteral("Claims"), QStringLiteral("quote.bubble") },
    };
    ASSERT_EQ(state.generatedWikiFolders().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto& folder = state.generatedWikiFolders()[i];
        EXPECT_EQ(folder.slug, expected[i].slug);
        EXPECT_EQ(folder.title, expected[i].title);
        EXPECT_EQ(folder.iconSystemName, expected[i].icon);
        EXPECT_TRUE(folder.items.isEmpty());
    }
    EXPECT_EQ(state.generatedWikiArchiveRoot(), root());
    EXPECT_EQ(state.generatedWikiRootForDisplay(), GeneratedWikiPaths::root(root()));
    EXPECT_TRUE(state.indexItems().isEmpty()) << "no kind has a folder";
    EXPECT_TRUE(state.wikiProposals().isEmpty());
}

TEST_F(MeetingWindowStateSidebarData, UnderscoreFilesAreSkippedHiddenOnesListedUnreadableOnesNamedByFile)
{
    writeDossier(QStringLiteral("people"), QStringLiteral("_x"), QStringLiteral("Underscore"));
    writeDossier(QStringLiteral("people"), QStringLiteral(".x"), QStringLiteral("Hidden Person"));
    write(QStringLiteral(".indexes/people/ab.md"), QStringLiteral("no frontmatter here"));
    write(QStringLiteral(".indexes/people/notes.txt"), QStringLiteral("not a dossier"));
    writePage(
        QStringLiteral("people"), QStringLiteral("_draft.md"), QStringLiteral("person"), QStringLiteral("# Draft\n"));
    writePage(QStringLiteral("people"), QStringLiteral(".hidden.md"), QStringLiteral("person"),
        QStringLiteral("# Hidden Page\n"));
    // The bytes ff and fe never occur in UTF-8, so the text cannot be decoded and its heading
    // Broken is not used: the title below is the file's lower-case broken.
    writeBytes(QStringLiteral("wikis/people/broken.md"), QByteArray("# Broken \xff\xfe\n"));

    MeetingWindowState state;
    loadAll(state);
    const auto people = state.indexItems().value(IndexKind::people());
    // The underscore dossier and page and the text file drop out, which leaves two entries in each
    // list. ab comes before Hidden Person because the sort ignores case: as written, H (72) would
    // come before a (97), but in lower case a (97) comes before h (104).
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0].slug, QStringLiteral("ab"));
    EXPECT_EQ(people[0].canonicalName, QStringLiteral("ab")) << "a dossier that does not parse is named by its slug";
    EXPECT_EQ(people[0].fileURL, path(QStringLiteral(".indexes/people/ab.md")));
    EXPECT_EQ(people[0].id(), QStringLiteral("people/ab"));
    EXPECT_EQ(people[1].slug, QStringLiteral(".x"));
    EXPECT_EQ(people[1].canonicalName, QStringLiteral("Hidden Person"));

    const auto* pages = folder(state, QStringLiteral("people"));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->items.size(), 2);
    EXPECT_EQ(pages->items[0].title, QStringLiteral("broken")) << "a page that is not UTF-8 is titled by its file";
    EXPECT_EQ(pages->items[0].type, QStringLiteral("people")) << "and typed by its folder";
    EXPECT_EQ(pages->items[1].title, QStringLiteral("Hidden Page"));
    EXPECT_EQ(pages->items[1].type, QStringLiteral("person"));
}

TEST_F(MeetingWindowStateSidebarData, DossiersSortByCodePointsAndPagesByTheLocalizedOrder)
{
    for (const QString& name :
        { QStringLiteral("Zoe"), QStringLiteral("\u00c9mile"), QStringLiteral("zeta"), QStringLiteral("Alpha") }) {
        writeDossier(QStringLiteral("people"), name.toLower(), name);
        writePage(QStringLiteral("concepts"), name.toLower() + QStringLiteral(".md"), QStringLiteral("concept"),
            QStringLiteral("# ") + name + u'\n');
    }
    MeetingWindowState state;
    loadAll(state);
    // Case is folded before the code points are compared. zeta comes before Zoe because e (101) is
    // below o (111), and Émile comes last because é (233) is above z (122). The same four names as
    // pages end with Zoe, since the localized order files É with E.
    EXPECT_EQ(names(state.indexItems().value(IndexKind::people())),
        (QStringList {
            QStringLiteral("Alpha"), QStringLiteral("zeta"), QStringLiteral("Zoe"), QStringLiteral("\u00c9mile") }));
    const auto* concepts = folder(state, QStringLiteral("concepts"));
    ASSERT_NE(concepts, nullptr);
    EXPECT_EQ(itemTitles(*concepts),
        (QStringList {
            QStringLiteral("Alpha"), QStringLiteral("\u00c9mile"), QStringLiteral("zeta"), QStringLiteral("Zoe") }));
}

TEST_F(MeetingWindowStateSidebarData, NamesBeyondTheBasicPlaneSortByCodePointNotByUtf16Unit)
{
    // U+1F600 (a surrogate pair in UTF-16) comes after U+FF21 in code points, before it in UTF-16 units.
    writeDossier(QStringLiteral("people"), QStringLiteral("smile"), QStringLiteral("\U0001F600"));
    writeDossier(QStringLiteral("people"), QStringLiteral("wide"), QStringLiteral("\uFF41"));
    MeetingWindowState state;
    loadAll(state);
    // U+1F600 is stored as d83d de00. Compared by unit, d83d is below ff41 and the smile would
    // come first; compared by code point, 1f600 is above ff41, so it comes last.
    EXPECT_EQ(names(state.indexItems().value(IndexKind::people())),
        (QStringList { QStringLiteral("\uFF41"), QStringLiteral("\U0001F600") }));
}

TEST_F(MeetingWindowStateSidebarData, AKindFolderWithoutDossiersIsKeyedWithAnEmptyList)
{
    // people has a folder with no dossier in it, while projects is registered but has no folder.
    // value() gives an empty list in both cases, so only contains() tells them apart.
    QDir().mkpath(path(QStringLiteral(".indexes/people")));
    write(QStringLiteral(".indexes/people/readme.txt"), QStringLiteral("x"));
    ASSERT_TRUE(
        WikiKindStore::shared()
            ->addKind(customKind(QStringLiteral("projects"), QStringLiteral("Projects"), QStringLiteral("folder")))
            .has_value());
    // removeRecursively() also returns true when there is no such folder, so this holds whether or
    // not addKind made one.
    ASSERT_TRUE(QDir(path(QStringLiteral(".indexes/projects"))).removeRecursively());

    MeetingWindowState state;
    loadAll(state);
    EXPECT_TRUE(state.indexItems().contains(IndexKind::people()));
    EXPECT_TRUE(state.indexItems().value(IndexKind::people()).isEmpty());
    EXPECT_FALSE(state.indexItems().contains(IndexKind(QStringLiteral("projects"))))
        << "a registered kind without a folder";
}

TEST_F(MeetingWindowStateSidebarData, ProposalsAndTheArchiveListingAreRead)
{
    WikiKindProposal proposal;
    proposal.kindSpec = customKind(QStringLiteral("vendors"), QStringLiteral("Vendors"), QStringLiteral("shippingbox"));
    proposal.rationale = QStringLiteral("Many vendors come up.");
    proposal.proposedAt = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    WikiKindStore::shared()->saveProposals({ proposal });
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    writeNote(QStringLiteral("2026-01-06/review.md"), QStringLiteral("Review"));
    write(QStringLiteral("Airtable/CRM/Deals.csv"), QStringLiteral("a,b\n1,2\n"));

    MeetingWindowState state;
    loadAll(state);
    EXPECT_EQ(state.wikiProposals(), QList<WikiKindProposal> { proposal });
    EXPECT_EQ(state.historyGroups(), MeetingHistory::loadEntries(root()));
    // Two days and one table folder make three groups: the newer day first, the tables after both
    // days.
    ASSERT_EQ(state.historyGroups().size(), 3);
    EXPECT_EQ(state.historyGroups()[0].date, QStringLiteral("2026-01-06"));
    EXPECT_EQ(state.historyGroups()[2].date, QStringLiteral("Airtable: CRM"));
}

TEST_F(MeetingWindowStateSidebarData, AChangedFileIsReadAgainByTheNextRefresh)
{
    const QString note = writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    const QString dossier = writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dana"));
    const QString page = writePage(
        QStringLiteral("people"), QStringLiteral("dana.md"), QStringLiteral("person"), QStringLiteral("# Dana\n"));
    MeetingWindowState state;
    loadAll(state);
    // value(0) gives a default entry when the list is empty, so a missing group fails the
    // comparison instead of indexing past the end.
    ASSERT_EQ(state.historyGroups().value(0).entries.value(0).name, QStringLiteral("Standup"));

    // Same sizes, other texts: only the modification time tells them apart.
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Sprint1"));
    writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dora"));
    writePage(
        QStringLiteral("people"), QStringLiteral("dana.md"), QStringLiteral("person"), QStringLiteral("# Dora\n"));
    // A minute ahead, so the new stamp differs even when both writes fall within one tick of the
    // file system's clock.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    for (const QString& file : { note, dossier, page }) {
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(later, QFileDevice::FileModificationTime));
    }
    loadAll(state);
    EXPECT_EQ(state.historyGroups().value(0).entries.value(0).name, QStringLiteral("Sprint1"));
    EXPECT_EQ(names(state.indexItems().value(IndexKind::people())), QStringList { QStringLiteral("Dora") });
    EXPECT_EQ(itemTitles(*folder(state, QStringLiteral("people"))), QStringList { QStringLiteral("Dora") });
}

TEST_F(MeetingWindowStateSidebarData, RequestsMadeWhileAReadRunsAreFoldedIntoOneMore)
{
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dana"));
    MeetingWindowState state;
    int historyApplied = 0;
    QObject::connect(&state, &MeetingWindowState::historyGroupsChanged, [&historyApplied] { ++historyApplied; });
    // The first call starts a read. The three that follow come before any events are run, while it
    // still counts as running, and are remembered as a single further read, so four calls make two
    // reads. The second is needed because a file may have changed after the first had passed it.
    state.loadHistory();
    EXPECT_TRUE(state.sidebarRefresh().isRunning());
    EXPECT_TRUE(state.historyGroups().isEmpty()) << "the main thread does not read";
    state.loadIndexes();
    state.loadHistory();
    state.loadIndexes();
    ASSERT_TRUE(waitForSidebar(state));
    EXPECT_EQ(state.sidebarRefresh().readsStarted(), 2);
    EXPECT_EQ(historyApplied, 1) << "the second read found the same listing";
    EXPECT_EQ(state.historyGroups().size(), 1);
    EXPECT_EQ(names(state.indexItems().value(IndexKind::people())), QStringList { QStringLiteral("Dana") });
}

TEST_F(MeetingWindowStateSidebarData, AWorkerReadOlderThanASynchronousFolderLoadIsNotAppliedOverIt)
{
    MeetingWindowState state;
    // The worker's read starts before New exists, so its folder list may lack the page. The direct
    // load that follows does see it. When the worker's result arrives later, the state has to keep
    // the newer folders; applying the older list would empty people again.
    state.loadHistory();
    writePage(QStringLiteral("people"), QStringLiteral("new.md"), QStringLiteral("person"), QStringLiteral("# New\n"));
    state.loadGeneratedWikiFolders();
    ASSERT_TRUE(waitForSidebar(state));
    EXPECT_EQ(itemTitles(*folder(state, QStringLiteral("people"))), QStringList { QStringLiteral("New") });
}

TEST_F(MeetingWindowStateSidebarData, ParseCSVFollowsTheQuotingAndLineRules)
{
    using Rows = QList<QStringList>;
    struct Case {
        const char* name;
        QString text;
        Rows rows;
    };
    const Rows ab12 { { QStringLiteral("a"), QStringLiteral("b") }, { QStringLiteral("1"), QStringLiteral("2") } };
    // A row whose fields are all empty is dropped when a line break ends it but kept when the text
    // ends: a comma and LF give nothing, a comma alone gives two empty fields. A quote switches
    // quoting on or off even in the middle of a field, so a"b,c"d is the one field ab,cd. Two
    // quotes inside a quoted part stand for one quote and do not end it.
    const Case cases[] = {
        { "lines ended by LF", QStringLiteral("a,b\n1,2\n"), ab12 },
        { "lines ended by CR LF", QStringLiteral("a,b\r\n1,2\r\n"), ab12 },
        { "lines ended by CR", QStringLiteral("a,b\r1,2\r"), ab12 },
        { "no break after the last line", QStringLiteral("a,b\n1,2"), ab12 },
        { "empty lines and a lone comma line", QStringLiteral("\n\n,\n"), Rows {} },
        { "a trailing comma at the end", QStringLiteral("a,"), Rows { { QStringLiteral("a"), QString() } } },
        { "a lone comma at the end", QStringLiteral(","), Rows { { QString(), QString() } } },
        { "quoted comma and doubled quotes", QStringLiteral("\"x,\"\"y\"\"\""),
            Rows { { QStringLiteral("x,\"y\"") } } },
        { "quotes inside a field", QStringLiteral("a\"b,c\"d"), Rows { { QStringLiteral("ab,cd") } } },
        { "rows keep their own widths", QStringLiteral("a\nb,c,d\n"),
            Rows { { QStringLiteral("a") }, { QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") } } },
        { "an empty text", QString(), Rows {} },
        { "a quoted line break stays in the field", QStringLiteral("\"1\n2\",3\n"),
            Rows { { QStringLiteral("1\n2"), QStringLiteral("3") } } },
        { "an unclosed quote runs to the end", QStringLiteral("\"a,b\nc"), Rows { { QStringLiteral("a,b\nc") } } },
        { "no white space trimmed", QStringLiteral(" a , b \n"),
            Rows { { QStringLiteral(" a "), QStringLiteral(" b ") } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingWindowState::parseCSV(c.text), c.rows);
    }
}

TEST_F(MeetingWindowStateSidebarData, ATablePreviewTakesTheFirstRowAsItsHeader)
{
    // Globex has one field under two headers and stays that short; rows are not padded, so code
    // that reads them cannot index by the header count.
    const QString full
        = write(QStringLiteral("Airtable/CRM/Deals.csv"), QStringLiteral("Name,Stage\nAcme,Won\nGlobex\n"));
    const QString headerOnly = write(QStringLiteral("Airtable/CRM/Header.csv"), QStringLiteral("Name,Stage\n"));
    const QString empty = write(QStringLiteral("Airtable/CRM/Empty.csv"), QString());

    const auto deals = MeetingWindowState::loadAirtableTablePreview(full);
    ASSERT_TRUE(deals.has_value());
    EXPECT_EQ(deals->name, QStringLiteral("Deals"));
    EXPECT_EQ(deals->fileURL, full);
    EXPECT_EQ(deals->headers, (QStringList { QStringLiteral("Name"), QStringLiteral("Stage") }));
    EXPECT_EQ(deals->rows,
        (QList<QStringList> { { QStringLiteral("Acme"), QStringLiteral("Won") }, { QStringLiteral("Globex") } }));

    const auto header = MeetingWindowState::loadAirtableTablePreview(headerOnly);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->headers.size(), 2);
    EXPECT_TRUE(header->rows.isEmpty());

    // An empty file is a table with no headers and no rows, while a missing one gives no value at
    // all.
    const auto nothing = MeetingWindowState::loadAirtableTablePreview(empty);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->headers.isEmpty());
    EXPECT_TRUE(nothing->rows.isEmpty());
    EXPECT_FALSE(MeetingWindowState::loadAirtableTablePreview(path(QStringLiteral("missing.csv"))).has_value());
}

TEST_F(MeetingWindowStateSidebarData, TheSameTableOpensOnceUntilItsTabMovesOn)
{
    const QString csv = write(QStringLiteral("Airtable/CRM/Deals.csv"), QStringLiteral("a,b\n1,2\n"));
    MeetingWindowState state;
    state.openAirtableTable(csv);
    ASSERT_EQ(state.indexTabs().size(), 1);
    const auto first = state.indexTabs().first();
    state.selectHome();
    state.openAirtableTable(csv);
    EXPECT_EQ(state.indexTabs().size(), 1);
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(first->id()));

    // Navigating moves the table into the tab's history. Only what a tab shows now is compared, so
    // the next call makes a second tab and selects it.
    first->navigate(NavTabContent::secondBrain());
    state.openAirtableTable(csv);
    EXPECT_EQ(state.indexTabs().size(), 2) << "a table only in a tab's history opens anew";
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(state.indexTabs().last()->id()));
}

TEST_F(MeetingWindowStateSidebarData, ATableThatIsNotUtf8PrintsWhyAndOpensNothing)
{
    const QString csv = writeBytes(QStringLiteral("x.csv"), QByteArray("a,b\n\xff\xfe,2\n"));
    MeetingWindowState state;
    // Capturing starts just before the call and ends right after it, so only its output is
    // counted. The single line break shows that the reason was printed once, on one line.
    testing::internal::CaptureStdout();
    state.openAirtableTable(csv);
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(printed.startsWith(QStringLiteral("MeetingWindowState: failed to load Airtable CSV x.csv: ")))
        << printed.toStdString();
    EXPECT_EQ(printed.count(u'\n'), 1);
    EXPECT_TRUE(state.indexTabs().isEmpty());
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::home());
}

namespace {

// A note that is a named pipe: the sidebar's read of its header waits in open() until a writer
// comes, which `release` is, from a thread of its own, `afterMs` later (or at once when asked).
class HeldNote {
public:
    HeldNote(const QString& path, int afterMs)
        : path_(QFile::encodeName(path))
    {
        EXPECT_EQ(::mkfifo(path_.constData(), 0600), 0) << path_.constData();
        writer_ = std::thread([this, afterMs] {
            const auto start = std::chrono::steady_clock::now();
            while (!released_ && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(afterMs)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // a writer opens only once the reader has: try until it has, for ten seconds at most
            for (int tries = 0; tries < 2'000; ++tries) {
                // On a pipe without a reader, a non-blocking open for writing fails at once
                // instead of waiting. That lets the loop try again every 5 ms and give up after
                // 2,000 tries, about ten seconds, so a read that never comes cannot hang the join.
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                // Closing the pipe after the heading gives the reader its end of file. One reader
                // is served; a later open for reading would wait again.
                if (fd >= 0) {
                    (void)!::write(fd, "# Held\n", 7);
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // A std::thread destroyed while joinable ends the program, so the join has to happen here if
    // the test left early.
    ~HeldNote() { release(); }
    void release()
    {
        // The flag ends only the first wait. The join still lasts until a reader has been served
        // or the tries run out. After one join the thread is no longer joinable, so the
        // destructor's second call does nothing.
        released_ = true;
        if (writer_.joinable()) {
            writer_.join();
        }
    }

private:
    QByteArray path_;
    std::atomic<bool> released_ { false };
    std::thread writer_;
};

} // namespace

TEST_F(MeetingWindowStateSidebarData, AStateClosedWhileItsReadIsHeldDoesNotWaitForIt)
{
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Standup"));
    // held well past what the main thread may be held, so that a close that waits for the read
    // shows as a gap of the watchdog's
    HeldNote held(path(QStringLiteral("2026-01-05/held.md")), 1'500);
    auto state = std::make_unique<MeetingWindowState>();
    state->loadSidebarLists();
    ASSERT_TRUE(state->sidebarRefresh().isRunning());
    MainThreadWatchdog watchdog;
    runEventsFor(std::chrono::milliseconds(50));
    state.reset();
    runEventsFor(std::chrono::milliseconds(50));
    // Had reset() waited for the read, the main thread would have stood still for roughly the
    // 1,450 ms left of the hold, far above this limit.
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(u'\n').toStdString();
    // Lets the writer in at once rather than at 1,500 ms, so the pool can finish its read.
    held.release();
    // the read ends on its own thread and its caches go with it
    EXPECT_TRUE(BackgroundWork::pool()->waitForDone(10'000));
}

TEST_F(MeetingWindowStateSidebarData, AStateMadeAfterAnotherReadsOnlyTheNotesThatChanged)
{
    const auto previous = SidebarRefreshWorker::Reads::shared();
    // The reads are shared across states, so an empty set is put in for this test; notes cached by
    // earlier tests cannot affect it. The former set is kept to be put back.
    SidebarRefreshWorker::Reads::setShared(std::make_shared<SidebarRefreshWorker::Reads>());
    writeNote(QStringLiteral("2026-01-05/kept.md"), QStringLiteral("Kept"));
    const QString retitled = writeNote(QStringLiteral("2026-01-05/retitled.md"), QStringLiteral("Before"));
    const QString removed = writeNote(QStringLiteral("2026-01-04/removed.md"), QStringLiteral("Removed"));
    {
        // Closed before the second state is made, so what the second one knows beforehand can only
        // come from the shared reads.
        MeetingWindowState first;
        loadAll(first);
        ASSERT_EQ(first.historyGroups().size(), 2);
    }
    // Same size and the very same stamp, other text: a note the shared caches know is not opened
    // again (a state of its own would read "Othr").
    rewriteKeepingStamp(QStringLiteral("2026-01-05/kept.md"), QStringLiteral("Othr"));
    // Before and After! both have six characters, so the size stays and the later stamp below is
    // what marks the note as changed.
    writeNote(QStringLiteral("2026-01-05/retitled.md"), QStringLiteral("After!"));
    {
        QFile handle(retitled);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::remove(removed));
    writeNote(QStringLiteral("2026-01-06/added.md"), QStringLiteral("Added"));

    MeetingWindowState second;
    loadAll(second);
    // loadAll has waited for the read to be applied, so the set can be swapped back before the
    // checks.
    SidebarRefreshWorker::Reads::setShared(previous);
    QStringList listed;
    for (const auto& group : second.historyGroups()) {
        for (const auto& entry : group.entries) {
            listed << group.date + u' ' + entry.name;
        }
    }
    // Each change shows in its own way: Added is new, After! was read again, Kept is still the
    // cached title although the file now says Othr, and the 2026-01-04 group is gone with its one
    // note.
    EXPECT_EQ(listed,
        (QStringList { QStringLiteral("2026-01-06 Added"), QStringLiteral("2026-01-05 After!"),
            QStringLiteral("2026-01-05 Kept") }));
}

TEST_F(MeetingWindowStateSidebarData, AStateAfterTheReadsWereWarmedListsWhatTheWarmingRead)
{
    const auto previous = SidebarRefreshWorker::Reads::shared();
    const auto reads = std::make_shared<SidebarRefreshWorker::Reads>();
    // The set warmed below must also be the shared one, or the state would know nothing of the
    // warming.
    SidebarRefreshWorker::Reads::setShared(reads);
    writeNote(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Warm"));
    writeDossier(QStringLiteral("people"), QStringLiteral("dana"), QStringLiteral("Dana"));
    // Warming only queues the read, and the title changes to Cold further down. Without waiting
    // first, the warming could read Cold itself.
    reads->warm(root());
    // the warming read is done once a task queued after it runs
    ASSERT_TRUE(reads->queue->sync([] {}));
    // the same size and stamp, another title: only a note the warming read missed is opened
    rewriteKeepingStamp(QStringLiteral("2026-01-05/standup.md"), QStringLiteral("Cold"));

    MeetingWindowState state;
    loadAll(state);
    SidebarRefreshWorker::Reads::setShared(previous);
    // Warm can only have come from the warming read, as the file says Cold by now. The dossier was
    // not changed, so Dana below shows only that the list is complete.
    EXPECT_EQ(state.historyGroups().value(0).entries.value(0).name, QStringLiteral("Warm"));
    EXPECT_EQ(names(state.indexItems().value(IndexKind::people())), QStringList { QStringLiteral("Dana") });
}
