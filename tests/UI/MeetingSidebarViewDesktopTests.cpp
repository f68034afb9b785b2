// The main window's sidebar on the desktop, over a small archive on disk (notes in two date
// folders, one imported from Granola, an exported table, 2vo Vorez pages in three folders and a
// dossier), driven with the real pointer and keys. Files go to the freedesktop trash of the
// test's home; "Show in File Manager" reaches a file manager the test puts on the session bus.
#include "UI/MainWindow/MeetingSidebarView.h"

#include "App/MeetingWindowStateSessionMaker.h"
#include "App/MeetingWindowStateTestSupport.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "Platform/Linux/LinuxWorkspaceService.h"
#include "Support/BackgroundWork.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeFileManager.h"
#include "support/RealStandardPaths.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using SidebarKind = MeetingSidebarRow::Kind;

// Builds the archive, the state and a sidebar inside `host`, but leaves the window hidden. A test
// calls showHost() first, then finds rows by kind and title and clicks them at screen coordinates.
// The last test leaves `host` hidden and shows a window of its own.
class MeetingSidebarViewDesktop : public windowstatetest::ArchiveFixture {
protected:
    MeetingSidebarViewDesktop()
    {
        // The returned path is kept because tests later compare it with the tab's file, delete it,
        // or check that it is gone.
        standup = writeNote(QStringLiteral("2026-07-14/standup.md"), QStringLiteral("Standup with Alex"));
        // The `imported_from: granola` front matter is what sets this note apart from the other
        // two; the accent test expects its row to have isGranola set and a green icon.
        write(QStringLiteral("2026-07-14/granola-sync.md"),
            QStringLiteral("---\nimported_from: granola\n---\n# Granola sync\n\nWhat was said.\n"));
        planning = writeNote(QStringLiteral("2026-06-30/planning.md"), QStringLiteral("Planning review"));
        write(QStringLiteral("Airtable/CRM/Contacts.csv"), QStringLiteral("Name\nAlex\n"));
        // Four pages in three folders. Two of them are in "people", so a search for "people" must
        // bring the section's count down to 2.
        writePage(QStringLiteral("people"), QStringLiteral("alex-kim.md"), QStringLiteral("person"),
            QStringLiteral("# Alex Kim\n\nEngineer.\n"));
        writePage(QStringLiteral("people"), QStringLiteral("sam-lee.md"), QStringLiteral("person"),
            QStringLiteral("# Sam Lee\n\nDesigner.\n"));
        writePage(QStringLiteral("meetings"), QStringLiteral("standup-overview.md"), QStringLiteral("meeting_overview"),
            QStringLiteral("# Standup overview\n\nNotes.\n"));
        writePage(QStringLiteral("companies"), QStringLiteral("acme.md"), QStringLiteral("company"),
            QStringLiteral("# Acme\n\nA client.\n"));
        writeDossier(QStringLiteral("people"), QStringLiteral("alex-kim"), QStringLiteral("Alex Kim"));

        sidebar = new MeetingSidebarView(state);
        // The workspace gets the fake's unique bus name, so "Show in File Manager" calls land in
        // `fileManager` and not in a file manager of the desktop session.
        sidebar->setWorkspace(std::make_shared<LinuxWorkspaceService>(fileManager.serviceName()));
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(sidebar);
        host.setWindowTitle(QStringLiteral("Sidebar"));
        host.resize(280, 760);
        // Loading comes after the files are written, so the first lists already hold them. A note
        // made later needs another loadHistory(), as the recording test does.
        state.loadHistory();
        state.loadIndexes();
        // EXPECT and not ASSERT: GoogleTest's fatal assertions return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(waitForSidebar(state));
        drainEvents();
    }
    // Stops the recording sessions while the state, the host window and the sidebar still exist,
    // since members are destroyed after this body has run.
    ~MeetingSidebarViewDesktop() override
    {
        for (const auto& session : sessions_) {
            // stop() only hands back a future, so each session gets up to 20 seconds to finish.
            // The loop spins instead of blocking, which lets work that needs the main thread go
            // on.
            const QFuture<void> stop = session->stop();
            spinUntil([&stop] { return stop.isFinished(); }, 20s);
        }
        drainEvents();
    }

    // Returns false if the window is not exposed and active in time. Activation matters because
    // XTest keys go to whichever window has the focus, not to a chosen widget.
    bool showHost()
    {
        host.show();
        host.raise();
        host.activateWindow();
        const bool shown = spinUntil(
            [this] { return host.isVisible() && host.windowHandle()->isExposed() && host.isActiveWindow(); });
        settle();
        return shown;
    }
    // Emptying the queue once is not enough: input made through XTest comes back by way of the X
    // server, so events are pumped for another 100 ms.
    static void settle()
    {
        drainEvents();
        xtestpointer::pumpEvents(100);
    }

    MeetingSidebarListModel& model() { return sidebar->model(); }
    MeetingSidebarListView& list() { return *sidebar->list(); }
    // The kind is needed beside the title: "People" is both an index kind and a 2vo Vorez folder.
    // The result is negative when there is no such row, and it goes stale once rows above it come
    // or go.
    int rowOf(SidebarKind kind, const QString& title) { return model().rowOf(kind, title); }
    bool hasRow(SidebarKind kind, const QString& title) { return rowOf(kind, title) >= 0; }
    // "title" per row, in order
    QStringList titles()
    {
        QStringList shown;
        for (const MeetingSidebarRow& row : model().rows()) {
            shown << row.title;
        }
        return shown;
    }

    // Scrolls the row into view as a side effect. The rectangle is read after that, because
    // scrolling moves it, and is given in screen coordinates for the pointer.
    QRect globalRowRect(int row)
    {
        const QModelIndex index = model().index(row);
        list().scrollTo(index);
        settle();
        const QRect local = list().visualRect(index);
        return { list().viewport()->mapToGlobal(local.topLeft()), local.size() };
    }
    // A click a little right of the row's leading edge (on its title), with the given button.
    void clickRow(SidebarKind kind, const QString& title, PointerButton button = PointerButton::left)
    {
        const int row = rowOf(kind, title);
        // A failed ASSERT leaves this helper alone; the calling test goes on to its next line.
        ASSERT_GE(row, 0) << title.toStdString();
        const QRect rect = globalRowRect(row);
        // For a row 30 high at left 0 and top 100, QRect's bottom is 129, so the click lands at
        // (60, 123). That is well left of the folder button at the row's far end.
        clickAt(QPoint(rect.left() + 60, rect.bottom() - 6), button);
        settle();
    }
    static void clickOn(QWidget* widget)
    {
        clickAt(widget->mapToGlobal(widget->rect().center()));
        settle();
    }

    // Right-clicks the row and picks the context menu's item.
    void chooseFromContextMenu(SidebarKind kind, const QString& title, const QString& item)
    {
        clickRow(kind, title, PointerButton::right);
        // The menu may be null before the right-click is handled, so the pointer is tested before
        // isVisible() and is fetched for use after the wait.
        ASSERT_TRUE(
            spinUntil([this] { return sidebar->contextMenu() != nullptr && sidebar->contextMenu()->isVisible(); }));
        QMenu* menu = sidebar->contextMenu();
        settle();
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                // actionGeometry() is relative to the menu, hence the mapping to the screen. The
                // first item with the text is taken; if none has it, the loop ends in FAIL with
                // the menu still open.
                clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
                settle();
                return;
            }
        }
        FAIL() << "no menu item " << item.toStdString();
    }

    // How many pixels of the row are close to `color` (anti-aliased text has few exact ones).
    int pixelsNear(int row, const QColor& color)
    {
        // Called for its scrolling alone: a row outside the viewport would have nothing to grab.
        globalRowRect(row);
        const QImage picture = list().viewport()->grab(list().visualRect(model().index(row))).toImage();
        int near = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // Each channel may differ by up to 39. For a red of 100, values from 61 to 139
                // pass and 140 does not; all three channels must pass.
                if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40
                    && std::abs(pixel.blue() - color.blue()) < 40) {
                    ++near;
                }
            }
        }
        return near;
    }

    // Qt's trash follows the test home's XDG_DATA_HOME
    RealStandardPaths realFolders;
    MeetingWindowState state;
    // A unique name keeps this fake apart from other services on the session bus.
    FakeFileManager fileManager { FakeFileManager::uniqueServiceName() };
    DesktopOpenRecorder desktop;
    // Declared after `state` and `fileManager`, so it is destroyed before them and takes the
    // sidebar, its child, along while the state still exists.
    QWidget host;
    // Owned by `host`: adding it to the host's layout makes it a child widget, so nothing here
    // deletes it.
    MeetingSidebarView* sidebar = nullptr;
    QString standup;
    QString planning;
    windowedits::SessionMaker sessionMaker { root() };
    // Sessions a test starts must be added here, or the destructor does not stop them.
    QList<std::shared_ptr<MeetingSession>> sessions_;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingSidebarViewDesktop, SearchNarrowsTheListsKeepsTheKindsAndTheClearButtonRestoresTheExpansions)
{
    ASSERT_TRUE(showHost());
    EXPECT_EQ(sidebar->searchField()->placeholderText(), QStringLiteral("Search library"));
    EXPECT_FALSE(sidebar->clearButton()->isVisible());
    // open the 2vo Vorez section and its "Companies" folder
    clickRow(SidebarKind::topLevel, QStringLiteral("2vo Vorez"));
    // The folder rows exist only while their section is open, so the order of these two clicks
    // matters.
    clickRow(SidebarKind::wikiFolder, QStringLiteral("Companies"));
    ASSERT_TRUE(hasRow(SidebarKind::wikiPage, QStringLiteral("Acme")));
    // Taken with "Companies" open and "People" folded, the mix that clearing the search must bring
    // back.
    const QStringList before = titles();

    clickOn(sidebar->searchField());
    keyboard.typeText("people");
    ASSERT_TRUE(spinUntil([&] { return sidebar->searchField()->text() == QStringLiteral("people"); }));
    settle();
    // The first "People" is the index kind, the second the folder. The folder shows its two pages
    // though it was not opened by a click; the notes, Airtable and the other folders drop out.
    const QStringList people { "People", "2vo Vorez", "People", "Alex Kim", "Sam Lee" };
    EXPECT_EQ(titles(), people);
    EXPECT_EQ(model().row(rowOf(SidebarKind::topLevel, QStringLiteral("2vo Vorez"))).count, 2);
    EXPECT_TRUE(sidebar->clearButton()->isVisible());
    EXPECT_TRUE(saveScreenshot(host.grab(), QStringLiteral("MeetingSidebarView-search-people")));

    // Ctrl+A selects the old text so that typing replaces it; without it the field would read
    // "peoplezzz".
    keyboard.tapKeysym(XK_a, XK_Control_L);
    keyboard.typeText("zzz");
    ASSERT_TRUE(spinUntil([&] { return sidebar->searchField()->text() == QStringLiteral("zzz"); }));
    settle();
    EXPECT_EQ(titles(), (QStringList { "People", "No matches" })) << "the kinds stay; both sections go";

    clickOn(sidebar->clearButton());
    EXPECT_TRUE(sidebar->searchField()->text().isEmpty());
    EXPECT_FALSE(sidebar->clearButton()->isVisible());
    EXPECT_EQ(titles(), before);
    EXPECT_TRUE(model().row(rowOf(SidebarKind::wikiFolder, QStringLiteral("Companies"))).expanded.value());
    // The search showed this folder open, yet it is folded again afterwards: opening a folder for
    // its matches must not be stored as the user's choice.
    EXPECT_FALSE(model().row(rowOf(SidebarKind::wikiFolder, QStringLiteral("People"))).expanded.value());
}

TEST_F(MeetingSidebarViewDesktop, TheWikiRowOpensTheDashboardAndTogglesWhileItsFolderButtonOnlyOpensTheFolder)
{
    ASSERT_TRUE(showHost());
    // Counts the index tabs whose content is the dashboard, so a second dashboard tab would show
    // up as 2; as<>() gives null for other content.
    const auto dashboards = [this] {
        int count = 0;
        for (const auto& tab : state.indexTabs()) {
            count += tab->content().as<NavTabContent::SecondBrainContent>() != nullptr ? 1 : 0;
        }
        return count;
    };
    // The row is looked up again at each call, since its number and state can change between
    // clicks.
    const auto wikiExpanded
        = [this] { return model().row(rowOf(SidebarKind::topLevel, QStringLiteral("2vo Vorez"))).expanded.value(); };
    EXPECT_FALSE(wikiExpanded());

    clickRow(SidebarKind::topLevel, QStringLiteral("2vo Vorez"));
    EXPECT_EQ(dashboards(), 1);
    ASSERT_EQ(state.selectedSurface().kind, MeetingSurface::Case::indexTab);
    EXPECT_TRUE(wikiExpanded());
    EXPECT_TRUE(hasRow(SidebarKind::wikiFolder, QStringLiteral("People")));

    // a second click selects the same tab and folds the section
    state.selectHome();
    clickRow(SidebarKind::topLevel, QStringLiteral("2vo Vorez"));
    EXPECT_EQ(dashboards(), 1);
    EXPECT_EQ(state.selectedSurface().kind, MeetingSurface::Case::indexTab);
    EXPECT_FALSE(wikiExpanded());
    EXPECT_FALSE(hasRow(SidebarKind::wikiFolder, QStringLiteral("People")));

    // Back to home first, so that a folder button that also opened the dashboard would be caught
    // by the surface check below.
    state.selectHome();
    const QRect button = list().globalFolderButtonRect(rowOf(SidebarKind::topLevel, QStringLiteral("2vo Vorez")));
    clickAt(button.center());
    settle();
    // Comparing the whole list also proves that the two earlier clicks on the row opened no
    // folder.
    EXPECT_EQ(desktop.opened, (QList<QUrl> { QUrl::fromLocalFile(path(QStringLiteral("wikis"))) }));
    EXPECT_FALSE(wikiExpanded()) << "the folder button leaves the row as it was";
    EXPECT_EQ(state.selectedSurface().kind, MeetingSurface::Case::home);

    // the Airtable row only toggles; its folder button opens the archive's "Airtable"
    const int tabs = int(state.indexTabs().size());
    clickRow(SidebarKind::topLevel, QStringLiteral("Airtable"));
    EXPECT_EQ(state.indexTabs().size(), tabs);
    EXPECT_TRUE(hasRow(SidebarKind::airtableBase, QStringLiteral("CRM")));
    clickAt(list().globalFolderButtonRect(rowOf(SidebarKind::topLevel, QStringLiteral("Airtable"))).center());
    settle();
    EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(path(QStringLiteral("Airtable"))));
    // and the header's folder button the archive itself
    clickOn(sidebar->folderButton());
    EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(root()));
}

TEST_F(MeetingSidebarViewDesktop, AClickOnANoteOpensItsTabAndTurnsTheRowToTheAccent)
{
    ASSERT_TRUE(showHost());
    // the theme's accent in the shade that reads on the sidebar
    const QColor accent = MeetingSidebarView::textColors(nullptr).accent;
    // The number is reused after the click, which works because opening a note adds and removes no
    // rows here.
    const int row = rowOf(SidebarKind::meeting, QStringLiteral("Standup with Alex"));
    ASSERT_GE(row, 0);
    // Fewer than 3 leaves room for a stray blended pixel, while the open row must have more than
    // 10; the gap keeps the two states apart.
    EXPECT_LT(pixelsNear(row, accent), 3);
    // a Granola note that is not open: a green icon, a plain title
    const int granola = rowOf(SidebarKind::meeting, QStringLiteral("Granola sync"));
    ASSERT_GE(granola, 0);
    EXPECT_TRUE(model().row(granola).isGranola);
    EXPECT_GT(pixelsNear(granola, ThemeColors::systemGreen()), 3);
    EXPECT_LT(pixelsNear(granola, accent), 3);

    clickRow(SidebarKind::meeting, QStringLiteral("Standup with Alex"));
    ASSERT_EQ(state.tabs().size(), 1);
    // With value_or a tab without a file fails the comparison instead of throwing.
    EXPECT_EQ(state.tabs().first()->fileURL().value_or(QString()), standup);
    EXPECT_EQ(state.selectedSurface().kind, MeetingSurface::Case::tab);
    // The model's flag is awaited before the pixels are counted, or the grab could still show the
    // old colour.
    ASSERT_TRUE(spinUntil([&] { return model().row(row).isOpen; }));
    settle();
    EXPECT_GT(pixelsNear(row, accent), 10) << "the open note is drawn in the accent";

    // a second click selects the same tab
    clickRow(SidebarKind::meeting, QStringLiteral("Standup with Alex"));
    EXPECT_EQ(state.tabs().size(), 1);
}

TEST_F(MeetingSidebarViewDesktop, DeleteFromTheContextMenuClosesTheNotesTabAndMovesItToTheTrash)
{
    ASSERT_TRUE(showHost());
    // Opens the note first, so that deleting it has a tab to close.
    clickRow(SidebarKind::meeting, QStringLiteral("Planning review"));
    ASSERT_EQ(state.tabs().size(), 1);

    clickRow(SidebarKind::meeting, QStringLiteral("Planning review"), PointerButton::right);
    ASSERT_TRUE(spinUntil([this] { return sidebar->contextMenu() != nullptr && sidebar->contextMenu()->isVisible(); }));
    QStringList items;
    for (QAction* action : sidebar->contextMenu()->actions()) {
        items << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    EXPECT_EQ(items, (QStringList { "Show in File Manager", "---", "Delete" }));
    QMenu* menu = sidebar->contextMenu();
    // "Delete" is the last action, as the list above has just checked.
    clickAt(menu->mapToGlobal(menu->actionGeometry(menu->actions().last()).center()));
    settle();
    EXPECT_TRUE(state.tabs().isEmpty()) << "its tab closed";
    EXPECT_FALSE(QFileInfo::exists(planning));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Trash/files/planning.md")));
    // The tab and the file are checked straight after the click, but the row leaves only when the
    // list has been refreshed, so it is waited for.
    ASSERT_TRUE(spinUntil([this] { return !hasRow(SidebarKind::meeting, QStringLiteral("Planning review")); }));
    // The planning note was the only one of its date, so the heading goes with it.
    EXPECT_FALSE(hasRow(SidebarKind::dateHeading, QStringLiteral("2026-06-30")));
    EXPECT_TRUE(hasRow(SidebarKind::meeting, QStringLiteral("Standup with Alex")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("2026-06-30"))).isDir()) << "the date folder stays";
}

TEST_F(MeetingSidebarViewDesktop, DeletingANoteRemovedBehindTheViewPrintsWhyAndKeepsTheRow)
{
    ASSERT_TRUE(showHost());
    // Removed directly on disk, so the sidebar is not told and still offers the row.
    ASSERT_TRUE(QFile::remove(planning));
    // The capture spans the whole menu action. If the helper fails, it returns here, so the
    // capture is still ended.
    testing::internal::CaptureStdout();
    chooseFromContextMenu(SidebarKind::meeting, QStringLiteral("Planning review"), QStringLiteral("Delete"));
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the very start, so this checks the message's
    // beginning; the reason after it is checked separately.
    EXPECT_EQ(printed.rfind("Failed to delete planning.md: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("does not exist"), std::string::npos) << printed;
    settle();
    EXPECT_TRUE(hasRow(SidebarKind::meeting, QStringLiteral("Planning review"))) << "nothing reloads";
}

TEST_F(MeetingSidebarViewDesktop, ANoteThatIsStillRecordingIsNotDeleted)
{
    auto session = sessionMaker.startedSession(QStringLiteral("Board sync"));
    // Handed to the fixture, whose destructor stops the session at the end of the test, also after
    // a failed ASSERT.
    sessions_ << session;
    state.addRecordingTab(session);
    const auto& tab = state.tabs().first();
    // The tab can exist before its note has a file, and the path is needed for the message
    // expected below.
    ASSERT_TRUE(spinUntil([&] { return tab->fileURL().has_value(); }));
    const QString note = *tab->fileURL();
    // The history loaded by the constructor is older than this note, so without a reload there
    // would be no row to click.
    state.loadHistory();
    ASSERT_TRUE(waitForSidebar(state));
    ASSERT_TRUE(showHost());
    ASSERT_TRUE(hasRow(SidebarKind::meeting, QStringLiteral("Board sync")));

    testing::internal::CaptureStdout();
    chooseFromContextMenu(SidebarKind::meeting, QStringLiteral("Board sync"), QStringLiteral("Delete"));
    const std::string printed = testing::internal::GetCapturedStdout();
    // Searched for anywhere in the output, because the capture also takes in whatever else is
    // printed while the recording runs.
    EXPECT_NE(printed.find(
                  "Failed to delete " + QFileInfo(note).fileName().toStdString() + ": the meeting is still recording"),
        std::string::npos)
        << printed;
    EXPECT_TRUE(QFileInfo::exists(note));
    ASSERT_EQ(state.tabs().size(), 1);
    EXPECT_TRUE(state.tabs().first()->isRecording()) << "the recording goes on";
    EXPECT_TRUE(hasRow(SidebarKind::meeting, QStringLiteral("Board sync")));
}

TEST_F(MeetingSidebarViewDesktop, ShowInFileManagerHandsTheFilesAddressToTheFileManagerElseOpensItsFolder)
{
    ASSERT_TRUE(fileManager.isRegistered());
    ASSERT_TRUE(showHost());
    chooseFromContextMenu(
        SidebarKind::meeting, QStringLiteral("Standup with Alex"), QStringLiteral("Show in File Manager"));
    ASSERT_TRUE(spinUntil([this] { return !fileManager.shownItems().isEmpty(); }));
    // The list must hold one call with one address, in the percent-encoded form: a space in the
    // path would be sent as %20.
    EXPECT_EQ(fileManager.shownItems(),
        (QList<QStringList> { { QUrl::fromLocalFile(standup).toString(QUrl::FullyEncoded) } }));
    // Opening the folder is the fallback, so it must not happen when the file manager has
    // answered.
    EXPECT_TRUE(desktop.opened.isEmpty());

    // a page row reaches it the same way
    clickRow(SidebarKind::topLevel, QStringLiteral("2vo Vorez"));
    clickRow(SidebarKind::wikiFolder, QStringLiteral("People"));
    chooseFromContextMenu(SidebarKind::wikiPage, QStringLiteral("Sam Lee"), QStringLiteral("Show in File Manager"));
    ASSERT_TRUE(spinUntil([this] { return fileManager.shownItems().size() == 2; }));
    EXPECT_EQ(fileManager.shownItems().last(),
        QStringList {
            QUrl::fromLocalFile(path(QStringLiteral("wikis/people/sam-lee.md"))).toString(QUrl::FullyEncoded) });

    // no file manager on the bus: the note's folder opens
    sidebar->setWorkspace(std::make_shared<LinuxWorkspaceService>(FakeFileManager::uniqueServiceName()));
    // The new service name belongs to no registered fake, so the call finds nobody.
    // `desktop.opened` is still empty at this point, which lets the wait below end on the fallback
    // alone.
    chooseFromContextMenu(
        SidebarKind::meeting, QStringLiteral("Standup with Alex"), QStringLiteral("Show in File Manager"));
    ASSERT_TRUE(spinUntil([this] { return !desktop.opened.isEmpty(); }));
    EXPECT_EQ(desktop.opened, (QList<QUrl> { QUrl::fromLocalFile(path(QStringLiteral("2026-07-14"))) }));
}

TEST_F(MeetingSidebarViewDesktop, ASearchTypedWhileTheNotesSearchIsPreparedWaitsForItOffTheMainThread)
{
    // every thread of the background pool held, so that a new sidebar's preparation of the
    // notes' search waits in its queue
    QThreadPool* pool = BackgroundWork::pool();
    // `started` counts the jobs that are running and `gate` holds them. The jobs use both by
    // reference, so the test waits for the pool before it ends.
    QSemaphore started;
    QSemaphore gate;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            started.release();
            gate.acquire();
        });
    }
    // Frees the held threads if an ASSERT leaves the test early. On the normal path it releases a
    // second time, which merely adds permits that nobody waits for.
    const auto releasePool = qScopeGuard([&] { gate.release(threads); });
    // With 8 threads this needs 8 releases, one from each running job. Only then is no thread left
    // to take up the new sidebar's work.
    ASSERT_TRUE(started.tryAcquire(threads, 20'000));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Made after the threads are held, so its preparation can only queue. It shares `state` with
    // the fixture's sidebar and belongs to `window`.
    auto* second = new MeetingSidebarView(state);
    layout->addWidget(second);
    window.resize(280, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return window.windowHandle()->isExposed() && window.isActiveWindow(); }));
    const auto notes = [&] {
        QStringList shown;
        for (const MeetingSidebarRow& row : second->model().rows()) {
            if (row.kind == SidebarKind::meeting) {
                shown << row.title;
            }
        }
        return shown;
    };
    const QStringList every = notes();
    // Standup, Granola sync and planning: the rows that must stay while the search waits.
    ASSERT_EQ(every.size(), 3);

    second->searchField()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(spinUntil([&] { return second->searchField()->hasFocus(); }));
    keyboard.typeText("planning");
    // The field takes the keys at once even though the rows do not follow yet, so this wait shows
    // that the main thread is still handling input.
    ASSERT_TRUE(spinUntil([&] { return second->searchField()->text() == QStringLiteral("planning"); }));
    settle();
    // the main thread does not make the notes' search a second time: the rows wait
    EXPECT_EQ(notes(), every);
    // shownSearchText() tells which search the rows stand for, so it stays empty while the field
    // already reads "planning".
    EXPECT_TRUE(second->shownSearchText().isEmpty());

    // Once the jobs end, the queued preparation can run, and the text already typed is applied
    // without another key.
    gate.release(threads);
    ASSERT_TRUE(spinUntil([&] { return second->shownSearchText() == QStringLiteral("planning"); }));
    EXPECT_EQ(notes(), QStringList { QStringLiteral("Planning review") });
    // Removes the "g", leaving "plannin", which still matches the same note; the change shows in
    // shownSearchText() and not in the rows.
    keyboard.tapKeysym(XK_BackSpace);
    ASSERT_TRUE(spinUntil([&] { return second->shownSearchText() == QStringLiteral("plannin"); }))
        << "later keys search at once";
    EXPECT_EQ(notes(), QStringList { QStringLiteral("Planning review") });
    // The jobs refer to the semaphores on this stack, so they must have ended before the function
    // returns.
    pool->waitForDone();
}
