// Quick search in the main window as the application object shows it, over a small archive
// (pages, a dossier, meetings and a quick note): Ctrl+K, typed queries, the arrow keys, Return,
// Escape, hover and clicks through the real X server, and the attach mode the ask field opens
// with "@". The sheet's own rules (Return on an empty list, the bounds of the highlight) are
// driven on a sheet over the same window state. Its edge and its texts, read on the screen's
// picture, in each skin.
#include "Support/BackgroundWork.h"
#include "UI/CommandKSearchSheet/CommandKSearchSheet.h"

#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "App/MeetingRoad.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexEntryFile.h"
#include "MainWindow/AskPanelModel.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"
#include "UI/CommandKSearchSheet/CommandKResultRow.h"
#include "UI/MainWindow/AskPanelView.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/WidgetAppWindows.h"

#include "App/AppSettings.h"
#include "UI/Components/ContrastRatio.h"

#include "DarkPalette.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace sheettest {

class CommandKSearchSheet : public appstatetest::AppStateRig {
protected:
    using Sheet = ::CommandKSearchSheet;
    using Stream = EventStream<QAEvent>;

    CommandKSearchSheet()
    {
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        writeFixtureArchive();
        auto deps = dependencies();
        deps.windows = desktop;
        controller = build(deps).meeting().meetingTranscriptWindowController();
        // a question road that records the questions and never answers
        controller->onAskQuestion = [this](const QString& question, const QList<QAHistoryTurn>&) {
            asked << question;
            return Stream::make([](Stream&, Stream::Continuation) {});
        };
    }
    ~CommandKSearchSheet() override
    {
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }

    QString write(const QString& relative, const QString& text) const
    {
        const QString file = archive() + u'/' + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        return file;
    }
    QString writeNote(const QString& relative, const QString& title) const
    {
        return write(relative,
            QStringLiteral("# ") + title
                + QStringLiteral(
                    "\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n## Transcript\n\n"));
    }

    // Matches of "road": two pages (one by its body only), a dossier, two meetings and a quick
    // note; and things that do not match.
    void writeFixtureArchive()
    {
        roadMapPage = write(QStringLiteral("wikis/topics/road-map.md"),
            QStringLiteral("---\ntype: topic\n---\n\n# Road map\n\nWhat ships when.\n"));
        write(QStringLiteral("wikis/concepts/quarterly-plan.md"),
            QStringLiteral("---\ntype: concept\n---\n\n# Quarterly plan\n\nThe plan follows the road we chose.\n"));
        write(QStringLiteral("wikis/concepts/budget.md"),
            QStringLiteral("---\ntype: concept\n---\n\n# Budget\n\nNumbers.\n"));
        IndexEntry dossier;
        dossier.kind = IndexKind::people();
        dossier.canonicalName = QStringLiteral("Rhoda Road");
        dossier.lastUpdated = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
        dossier.body = QStringLiteral("# Rhoda Road\n");
        write(QStringLiteral(".indexes/people/rhoda-road.md"), IndexEntryFile::render(dossier));
        roadSyncNote = writeNote(QStringLiteral("2025-03-14/road-sync.md"), QStringLiteral("Road sync"));
        writeNote(QStringLiteral("2025-03-14/roadshow-debrief.md"), QStringLiteral("Roadshow debrief"));
        writeNote(QStringLiteral("2025-03-14/standup.md"), QStringLiteral("Standup"));
        writeNote(QStringLiteral("2025-03-15/quick-note-0930.md"), QStringLiteral("Road idea"));
    }

    // Shows the window and waits until it has the keyboard and the sidebar lists are read.
    bool showWindow()
    {
        controller->show();
        const bool shown = desktop->hasMainWindow() && spinUntil([this] {
            return window().isVisible() && window().windowHandle()->isExposed() && window().isActiveWindow();
        });
        const bool listed = shown && spinUntil([this] {
            return !state().sidebarRefresh().isRunning() && !state().historyGroups().isEmpty()
                && !state().indexItems().isEmpty();
        });
        drainEvents();
        xtestpointer::pumpEvents(100);
        return listed;
    }
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingRootView& root() { return window().rootView(); }
    MeetingWindowState& state() { return *controller->windowState(); }
    Sheet* sheet() { return dynamic_cast<Sheet*>(root().presentedSheet()); }
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    // Ctrl+K, then the sheet shown with the focus in its field. The keys go to the window that
    // has the keyboard: after a sheet closed, the window manager gives it back to the main window
    // first, a while later on a busy machine.
    Sheet* openQuickSearch()
    {
        if (!spinUntil([this] { return window().isActiveWindow(); })) {
            ADD_FAILURE() << "the main window did not get the keyboard back";
            return nullptr;
        }
        keyboard.tapKeysym(XK_k, XK_Control_L);
        if (!spinUntil([this] {
                return sheet() != nullptr && sheet()->isActiveWindow() && sheet()->searchField()->hasFocus();
            })) {
            return nullptr;
        }
        return sheet();
    }
    // Types the query and waits until the page files are read and the rows show it.
    void typeQuery(Sheet* search, const QByteArray& query)
    {
        keyboard.typeText(query);
        ASSERT_TRUE(spinUntil([&] { return search->query() == QString::fromUtf8(query) && search->hasReadPages(); }));
        drainEvents();
        xtestpointer::pumpEvents(150);
    }
    static QStringList headers(Sheet* search)
    {
        QStringList texts;
        for (QLabel* header : search->findChildren<QLabel*>(QStringLiteral("commandKSectionHeader"))) {
            if (header->isVisible()) {
                texts << header->text();
            }
        }
        return texts;
    }
    static QString emptyText(Sheet* search)
    {
        auto* label = search->findChild<QLabel*>(QStringLiteral("commandKEmptyText"));
        return label && label->isVisible() ? label->text() : QString();
    }
    static int selectedRow(Sheet* search)
    {
        const auto rows = search->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->isSelected()) {
                return i;
            }
        }
        return -1;
    }
    bool sheetClosed()
    {
        return spinUntil([this] { return root().presentedSheet() == nullptr; });
    }
    // `check` with the window shown in each skin, then on a dark desktop palette; with the case's
    // name ("space", "current-dark-palette").
    void inEverySkin(const std::function<void(const QString&)>& check)
    {
        struct Case {
            const char* skin;
            bool darkDesktop;
        };
        for (const Case& c : { Case { "current", false }, Case { "windows95", false }, Case { "space", false },
                 Case { "current", true } }) {
            const QString name = QLatin1String(c.skin) + (c.darkDesktop ? QStringLiteral("-dark-palette") : QString());
            SCOPED_TRACE(name.toStdString());
            std::optional<darkpalette::Scoped> dark;
            if (c.darkDesktop) {
                dark.emplace();
            }
            appState->settings().setAppTheme(QString::fromLatin1(c.skin));
            ASSERT_TRUE(showWindow());
            check(name);
        }
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
    QStringList asked;
    QString roadMapPage;
    QString roadSyncNote;
    XTestKeyboard keyboard;
};

TEST_F(CommandKSearchSheet, CtrlKOpensItWithTheFocusInTheFieldAndTheEmptyState)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(root().showCommandKSearch());
    EXPECT_EQ(search->width(), Sheet::sheetWidth);
    EXPECT_EQ(search->windowModality(), Qt::WindowModal);
    EXPECT_EQ(
        search->searchField()->placeholderText(), QStringLiteral("Search 2vo Vorez, people, meetings, notes\u2026"));
    EXPECT_EQ(emptyText(search), QStringLiteral("Type to search across 2vo Vorez, people, meetings, and notes."));
    EXPECT_EQ(search->findChild<QLabel*>(QStringLiteral("commandKEmptySymbol"))->property("symbol").toString(),
        QStringLiteral("magnifyingglass"));
    EXPECT_FALSE(search->findChild<QToolButton*>(QStringLiteral("commandKClearButton"))->isVisible());
    for (const char* hint : { "commandKArrowsHint", "commandKReturnHint" }) {
        EXPECT_TRUE(search->findChild<QLabel*>(QString::fromLatin1(hint))->isVisible()) << hint;
    }
    EXPECT_EQ(search->findChild<QLabel*>(QStringLiteral("commandKArrowsHint"))->text(), QStringLiteral("\u2191\u2193"));
    EXPECT_EQ(search->findChild<QLabel*>(QStringLiteral("commandKReturnHint"))->text(), QStringLiteral("\u23CE"));

    // on the empty list Return and the arrows do nothing
    keyboard.tapKeysym(XK_Down);
    keyboard.tapKeysym(XK_Return);
    xtestpointer::pumpEvents(200);
    EXPECT_EQ(sheet(), search);
    EXPECT_EQ(search->selectedIndex(), 0);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(CommandKSearchSheet, TypingListsTheSectionsWithTheirCountsAndTheAskRowLast)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "road");
    EXPECT_EQ(headers(search),
        (QStringList { QStringLiteral("2VO VOREZ (2)"), QStringLiteral("PEOPLE (1)"), QStringLiteral("MEETINGS (2)"),
            QStringLiteral("NOTES (1)"), QStringLiteral("ASK (1)") }));
    QStringList titles;
    for (const CommandKItem& item : search->flatItems()) {
        titles << item.title;
    }
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Road map"), QStringLiteral("Quarterly plan"), QStringLiteral("Rhoda Road"),
            QStringLiteral("Road sync"), QStringLiteral("Roadshow debrief"), QStringLiteral("Road idea"),
            QStringLiteral("Ask local 2vo Vorez: road") }));
    ASSERT_EQ(search->rows().size(), 7);
    EXPECT_EQ(search->rows().last()->itemID(), QStringLiteral("ask-road"));
    EXPECT_EQ(selectedRow(search), 0);
    // the body-only page says so under its title
    auto* subtitle = search->rows().at(1)->findChild<QLabel*>(QStringLiteral("commandKRowSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), QStringLiteral("Concepts \u2022 content match"));
    EXPECT_TRUE(search->rows().at(0)->findChild<QLabel*>(QStringLiteral("commandKRowReturn"))->isVisible());
    EXPECT_FALSE(search->rows().at(1)->findChild<QLabel*>(QStringLiteral("commandKRowReturn"))->isVisible());
    EXPECT_TRUE(search->findChild<QToolButton*>(QStringLiteral("commandKClearButton"))->isVisible());
    EXPECT_LE(search->resultsList()->height(), Sheet::maximumListHeight);
    EXPECT_TRUE(saveScreenshot(search->grab(), QStringLiteral("quick-search-results")));
}

// The sheet reads the lists again when it opens: a page and a note written after the window read
// its lists are found. Its rows are kept from one answer to the next and show only the newest.
TEST_F(CommandKSearchSheet, ItFindsWhatWasWrittenAfterTheWindowReadItsListsAndEachAnswerShowsOnlyItsRows)
{
    ASSERT_TRUE(showWindow());
    write(QStringLiteral("wikis/topics/roadworks.md"),
        QStringLiteral("---\ntype: topic\n---\n\n# Roadworks\n\nThe detour.\n"));
    writeNote(QStringLiteral("2025-03-16/road-trip.md"), QStringLiteral("Road trip"));
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "road");
    QStringList titles;
    for (const CommandKItem& item : search->flatItems()) {
        titles << item.title;
    }
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Road map"), QStringLiteral("Roadworks"), QStringLiteral("Quarterly plan"),
            QStringLiteral("Rhoda Road"), QStringLiteral("Road sync"), QStringLiteral("Road trip"),
            QStringLiteral("Roadshow debrief"), QStringLiteral("Road idea"),
            QStringLiteral("Ask local 2vo Vorez: road") }));
    ASSERT_EQ(search->rows().size(), 9);

    // the next answer: the rows show its items, the ones left over are gone from view
    for (int i = 0; i < 4; ++i) {
        keyboard.tapKeysym(XK_BackSpace);
    }
    typeQuery(search, "budget");
    QStringList shownTitles;
    for (CommandKResultRow* row : search->rows()) {
        EXPECT_TRUE(row->isVisible());
        shownTitles << row->accessibleName();
    }
    EXPECT_EQ(shownTitles, (QStringList { QStringLiteral("Budget"), QStringLiteral("Ask local 2vo Vorez: budget") }));
    EXPECT_EQ(headers(search), (QStringList { QStringLiteral("2VO VOREZ (1)"), QStringLiteral("ASK (1)") }));
    int visibleRows = 0;
    for (QWidget* row : search->findChildren<QWidget*>(QStringLiteral("commandKResultRow"))) {
        visibleRows += row->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visibleRows, 2);
    EXPECT_EQ(selectedRow(search), 0);
    EXPECT_FALSE(search->rows().at(1)->findChild<QLabel*>(QStringLiteral("commandKRowSubtitle"))->text().isEmpty());
}

TEST_F(CommandKSearchSheet, DownDownReturnOpensTheHighlightedItemAndCloses)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "road");
    keyboard.tapKeysym(XK_Down);
    keyboard.tapKeysym(XK_Down);
    ASSERT_TRUE(spinUntil([&] { return selectedRow(search) == 2; }));
    EXPECT_TRUE(search->rows().at(2)->findChild<QLabel*>(QStringLiteral("commandKRowReturn"))->isVisible());
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(sheetClosed());
    EXPECT_FALSE(root().showCommandKSearch());
    // the dossier's tab is open and selected
    ASSERT_EQ(state().indexTabs().size(), 1);
    const auto* entry = state().indexTabs().first()->content().as<NavTabContent::IndexEntryContent>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->slug, QStringLiteral("rhoda-road"));
    EXPECT_EQ(state().selectedSurface(), MeetingSurface::indexTab(state().indexTabs().first()->id()));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(CommandKSearchSheet, TheArrowsStopAtBothEndsOfTheList)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "road");
    keyboard.tapKeysym(XK_Up);
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(search->selectedIndex(), 0);
    for (int i = 0; i < 9; ++i) {
        keyboard.tapKeysym(XK_Down);
    }
    ASSERT_TRUE(spinUntil([&] { return selectedRow(search) == 6; }));
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(search->selectedIndex(), 6);
    keyboard.tapKeysym(XK_Up);
    ASSERT_TRUE(spinUntil([&] { return selectedRow(search) == 5; }));
}

TEST_F(CommandKSearchSheet, ChoosingTheAskRowHandsTheTrimmedQueryToTheAskPanel)
{
    ASSERT_TRUE(showWindow());
    // while an answer is produced the question waits in the window state
    root().setQaIsLoading(true);
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, " road ");
    ASSERT_EQ(search->rows().size(), 7);
    for (int i = 0; i < 6; ++i) {
        keyboard.tapKeysym(XK_Down);
    }
    ASSERT_TRUE(spinUntil([&] { return search->selectedIndex() == 6; }));
    keyboard.tapKeysym(XK_KP_Enter);
    ASSERT_TRUE(sheetClosed());
    EXPECT_EQ(state().pendingQAPrompt(), QStringLiteral("road"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(CommandKSearchSheet, TheAskPanelAsksTheQuestionOfTheAskRowAtOnceWhenIdle)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, " road ");
    for (int i = 0; i < 6; ++i) {
        keyboard.tapKeysym(XK_Down);
    }
    ASSERT_TRUE(spinUntil([&] { return search->selectedIndex() == 6; }));
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(sheetClosed());
    EXPECT_EQ(asked, QStringList { QStringLiteral("road") });
    EXPECT_EQ(state().pendingQAPrompt(), std::nullopt);
    ASSERT_EQ(root().askPanelModel().qaThread().size(), 1);
    EXPECT_TRUE(root().askPanelModel().qaIsLoading());
    EXPECT_TRUE(state().indexTabs().isEmpty());
    EXPECT_TRUE(state().tabs().isEmpty());
}

TEST_F(CommandKSearchSheet, EscapeClosesItAndNothingElseHappens)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "road");
    keyboard.tapKeysym(XK_Down);
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(sheetClosed());
    EXPECT_FALSE(root().showCommandKSearch());
    EXPECT_TRUE(state().indexTabs().isEmpty());
    EXPECT_TRUE(state().tabs().isEmpty());
    EXPECT_EQ(state().pendingQAPrompt(), std::nullopt);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(root().askPanelModel().qaAttachments().isEmpty());

    // the "esc" button does the same, and the next Ctrl+K starts afresh
    search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->query().isEmpty());
    EXPECT_EQ(search->findChild<QToolButton*>(QStringLiteral("commandKEscapeButton"))->text(), QStringLiteral("esc"));
    clickAt(centreOf(search->findChild<QToolButton*>(QStringLiteral("commandKEscapeButton"))));
    ASSERT_TRUE(sheetClosed());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(CommandKSearchSheet, HoveringARowSelectsItAndAClickActsOnTheRowClicked)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "road");
    movePointerTo(centreOf(search->rows().at(3)));
    ASSERT_TRUE(spinUntil([&] { return search->selectedIndex() == 3 && selectedRow(search) == 3; }));
    // leaving the rows keeps the highlight
    movePointerTo(centreOf(search->searchField()));
    xtestpointer::pumpEvents(150);
    EXPECT_EQ(search->selectedIndex(), 3);
    // a click on another row opens that row's item
    clickAt(centreOf(search->rows().at(0)));
    ASSERT_TRUE(sheetClosed());
    ASSERT_EQ(state().indexTabs().size(), 1);
    const auto* page = state().indexTabs().first()->content().as<NavTabContent::GeneratedWikiPageContent>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->page.url, roadMapPage);
    EXPECT_TRUE(state().tabs().isEmpty());
}

TEST_F(CommandKSearchSheet, TheClearButtonShowsForABlankAndClearingReturnsTheHighlightToTheTop)
{
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    keyboard.typeText("  ");
    ASSERT_TRUE(spinUntil([&] { return search->query() == QStringLiteral("  "); }));
    auto* clear = search->findChild<QToolButton*>(QStringLiteral("commandKClearButton"));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(emptyText(search), QStringLiteral("No matches for \"  \""));
    EXPECT_EQ(search->findChild<QLabel*>(QStringLiteral("commandKEmptySymbol"))->property("symbol").toString(),
        QStringLiteral("questionmark.circle"));
    // a blank query: no ask row, and Return does nothing
    keyboard.tapKeysym(XK_Return);
    xtestpointer::pumpEvents(200);
    EXPECT_EQ(sheet(), search);
    EXPECT_TRUE(asked.isEmpty());

    keyboard.typeText("road");
    ASSERT_TRUE(spinUntil([&] { return search->hasReadPages() && search->rows().size() == 7; }));
    keyboard.tapKeysym(XK_Down);
    keyboard.tapKeysym(XK_Down);
    ASSERT_TRUE(spinUntil([&] { return search->selectedIndex() == 2; }));
    clickAt(centreOf(clear));
    ASSERT_TRUE(spinUntil([&] { return search->query().isEmpty(); }));
    EXPECT_EQ(search->selectedIndex(), 0);
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(emptyText(search), QStringLiteral("Type to search across 2vo Vorez, people, meetings, and notes."));
    EXPECT_EQ(sheet(), search);
}

TEST_F(CommandKSearchSheet, TheSelectedRowScrollsToTheMiddleOfALongList)
{
    for (int i = 0; i < 30; ++i) {
        writeNote(QStringLiteral("2025-04-01/review-%1.md").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("Review %1").arg(i, 2, 10, QLatin1Char('0')));
        write(QStringLiteral("wikis/topics/review-%1.md").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("---\ntype: topic\n---\n\n# Review page %1\n").arg(i, 2, 10, QLatin1Char('0')));
    }
    ASSERT_TRUE(showWindow());
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    typeQuery(search, "review");
    ASSERT_EQ(search->rows().size(), 25);
    EXPECT_EQ(search->resultsList()->height(), Sheet::maximumListHeight);
    QScrollBar* bar = search->resultsList()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    for (int i = 0; i < 16; ++i) {
        keyboard.tapKeysym(XK_Down);
    }
    ASSERT_TRUE(spinUntil([&] { return search->selectedIndex() == 16; }));
    // after the 0.1 s animation the row's middle is the list's middle
    const CommandKResultRow* row = search->rows().at(16);
    ASSERT_TRUE(spinUntil([&] {
        const int rowMiddle = row->mapTo(search->resultsList()->viewport(), row->rect().center()).y();
        return std::abs(rowMiddle - search->resultsList()->viewport()->height() / 2) <= 2;
    }));
    EXPECT_GT(bar->value(), 0);
}

TEST_F(CommandKSearchSheet, AnAtSignInTheAskFieldPicksAnAttachmentOncePerEntry)
{
    ASSERT_TRUE(showWindow());
    AskPanelView* panel = root().askPanel();
    for (int pick = 0; pick < 2; ++pick) {
        clickAt(centreOf(panel->questionField()));
        ASSERT_TRUE(spinUntil([&] { return panel->questionField()->hasFocus(); }));
        keyboard.typeText("Compare @");
        ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr && sheet()->isActiveWindow(); }));
        Sheet* search = sheet();
        EXPECT_TRUE(search->isAttachMode());
        EXPECT_EQ(search->searchField()->placeholderText(),
            QStringLiteral("Attach context: search 2vo Vorez, people, meetings, notes\u2026"));
        ASSERT_TRUE(spinUntil([&] { return search->searchField()->hasFocus(); }));
        typeQuery(search, "road sync");
        // no ask row in attach mode
        EXPECT_EQ(headers(search), QStringList { QStringLiteral("MEETINGS (1)") });
        ASSERT_EQ(search->rows().size(), 1);
        clickAt(centreOf(search->rows().first()));
        ASSERT_TRUE(sheetClosed());
        EXPECT_FALSE(root().askPanelModel().showQAMentionSheet());
        ASSERT_EQ(root().askPanelModel().qaAttachments().size(), 1) << "pick " << pick;
        panel->questionField()->clear();
    }
    const QAAttachment& chip = root().askPanelModel().qaAttachments().first();
    EXPECT_EQ(chip.id, QStringLiteral("file-") + roadSyncNote);
    EXPECT_EQ(chip.relativePath, QStringLiteral("2025-03-14/road-sync.md"));
    EXPECT_EQ(root().findChildren<QWidget*>(QStringLiteral("attachmentChip")).size(), 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(state().tabs().isEmpty());
}

// ---- The sheet's rules, on a sheet over the window state ------------------------------------------

TEST_F(CommandKSearchSheet, ReturnOnAnEmptyListActsOnlyForANonBlankQuestion)
{
    ASSERT_TRUE(showWindow());
    struct Case {
        const char* name;
        bool attachMode;
        QString query;
        bool closes;
        QStringList questions;
    };
    const Case cases[] = {
        { "question mode, blank query", false, QStringLiteral(" \t "), false, {} },
        { "attach mode, no matches", true, QStringLiteral("zzz"), false, {} },
        { "attach mode, blank query", true, QStringLiteral("   "), false, {} },
    };
    for (const Case& c : cases) {
        QStringList questions;
        QList<QString> attached;
        Sheet::OnAttach onAttach;
        Sheet::OnAskQuestion onAsk;
        if (c.attachMode) {
            onAttach = [&attached](const CommandKHaystackEntry& entry) { attached << entry.id(); };
        } else {
            onAsk = [&questions](const QString& question) { questions << question; };
        }
        Sheet search(state(), onAttach, onAsk, &window());
        int finished = 0;
        QObject::connect(&search, &QDialog::finished, [&finished] { ++finished; });
        search.open();
        ASSERT_TRUE(spinUntil([&] { return search.isVisible(); })) << c.name;
        search.searchField()->setText(c.query);
        EXPECT_TRUE(search.flatItems().isEmpty()) << c.name;
        search.activateSelected();
        drainEvents();
        EXPECT_EQ(finished > 0, c.closes) << c.name;
        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_TRUE(attached.isEmpty()) << c.name;
        if (c.attachMode && !c.query.trimmed().isEmpty()) {
            EXPECT_EQ(emptyText(&search), QStringLiteral("No matches for \"zzz\"")) << c.name;
        }
        search.close();
    }
}

TEST_F(CommandKSearchSheet, TheAskRowIsTheOnlyRowOfAQuestionWithoutMatchesAndReturnAsksIt)
{
    ASSERT_TRUE(showWindow());
    QStringList questions;
    Sheet search(
        state(), {}, [&questions](const QString& question) { questions << question; }, &window());
    int finished = 0;
    QObject::connect(&search, &QDialog::finished, [&finished] { ++finished; });
    search.open();
    ASSERT_TRUE(spinUntil([&] { return search.isVisible() && search.hasReadPages(); }));
    search.searchField()->setText(QStringLiteral("  Why so late?\t"));
    ASSERT_EQ(search.flatItems().size(), 1);
    EXPECT_TRUE(search.flatItems().last().isAskQuestion);
    EXPECT_EQ(emptyText(&search), QString());
    search.activateSelected();
    EXPECT_EQ(questions, QStringList { QStringLiteral("Why so late?") });
    EXPECT_EQ(finished, 1);
    // in question mode the ask row always ends the list
    search.searchField()->setText(QStringLiteral("road"));
    ASSERT_FALSE(search.flatItems().isEmpty());
    EXPECT_TRUE(search.flatItems().last().isAskQuestion);
    for (qsizetype i = 0; i + 1 < search.flatItems().size(); ++i) {
        EXPECT_FALSE(search.flatItems().at(i).isAskQuestion) << i;
    }
}

// A query typed before the sheet's kept rows are all made (its page files still being read, the
// app's pool held busy here): the rows made afterwards are set up without touching the rows the
// answer shows.
TEST_F(CommandKSearchSheet, RowsSetUpAfterAnEarlyKeystrokeLeaveTheShownRowsAlone)
{
    ASSERT_TRUE(showWindow());
    QThreadPool* pool = BackgroundWork::pool();
    std::atomic<bool> release { false };
    std::atomic<int> holding { 0 };
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            ++holding;
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ASSERT_TRUE(spinUntil([&] { return holding == threads; }));
    Sheet search(
        state(), {}, [](const QString&) {}, &window());
    search.open();
    search.searchField()->setText(QStringLiteral("road"));
    // the ask row alone (no entries yet), then every kept row made
    const bool made = spinUntil([&] { return search.findChildren<CommandKResultRow*>().size() >= 49; });
    drainEvents();
    const QList<CommandKResultRow*> rows = search.rows();
    const QList<CommandKItem> items = search.flatItems();
    release = true;
    ASSERT_TRUE(made);
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(rows.at(0)->itemID(), QStringLiteral("ask-road"));
    EXPECT_EQ(rows.at(0)->findChild<QLabel*>(QStringLiteral("commandKRowTitle"))->text(),
        QStringLiteral("Ask local 2vo Vorez: road"));
    EXPECT_TRUE(rows.at(0)->isSelected());
    EXPECT_TRUE(rows.at(0)->findChild<QLabel*>(QStringLiteral("commandKRowReturn"))->isVisible());
    pool->waitForDone();
    search.close();
}

TEST_F(CommandKSearchSheet, AttachModeHandsBackTheEntryOfTheChosenRowById)
{
    ASSERT_TRUE(showWindow());
    QStringList attached;
    Sheet search(
        state(), [&attached](const CommandKHaystackEntry& entry) { attached << entry.id(); }, {}, &window());
    int finished = 0;
    QObject::connect(&search, &QDialog::finished, [&finished] { ++finished; });
    search.open();
    ASSERT_TRUE(spinUntil([&] { return search.isVisible() && search.hasReadPages(); }));
    search.searchField()->setText(QStringLiteral("road"));
    ASSERT_EQ(search.flatItems().size(), 6);
    search.setSelectedIndex(42);
    EXPECT_EQ(search.clampedIndex(), 5);
    search.activateSelected();
    EXPECT_EQ(attached, QStringList { search.flatItems().at(5).id });
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(state().tabs().isEmpty()) << "nothing opened in attach mode";
}

// Ctrl+K opens a palette over its window, not a window of its own: no title bar or buttons from
// the window manager, placed over the main window near its top, its placeholder whole in both
// modes.
TEST_F(CommandKSearchSheet, ItOpensAsAFramelessPaletteOverItsWindowWithItsPlaceholderWhole)
{
    ASSERT_TRUE(showWindow());
    // the window away from the screen's corner, where a palette placed nowhere would land
    window().setFrame(QRect(160, 60, 900, 700));
    ASSERT_TRUE(spinUntil([&] {
        return window().isFramePlaced() && window().frameGeometry().topLeft() == QPoint(160, 60);
    })) << window().frameGeometry().x()
        << "," << window().frameGeometry().y();
    xtestpointer::pumpEvents(200);
    Sheet* search = openQuickSearch();
    ASSERT_NE(search, nullptr);
    drainEvents();
    xtestpointer::pumpEvents(200);
    EXPECT_TRUE(search->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(search->frameGeometry(), search->geometry()) << "no frame of the window manager";
    const QRect over = window().frameGeometry();
    EXPECT_TRUE(over.contains(search->frameGeometry())) << "over its window";
    EXPECT_LT(search->geometry().top(), over.center().y());
    EXPECT_NEAR(search->geometry().center().x(), over.center().x(), 2);
    const auto placeholderFits = [](const QLineEdit* field) {
        return QFontMetrics(field->font()).horizontalAdvance(field->placeholderText()) + 8 <= field->width();
    };
    EXPECT_TRUE(placeholderFits(search->searchField())) << search->searchField()->width();
    QScreen* screen = window().screen();
    EXPECT_TRUE(saveScreenshot(screen->grabWindow(0, over.x(), over.y(), over.width(), over.height()),
        QStringLiteral("quick-search-palette")));
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(sheetClosed());

    // the attach mode's longer placeholder, opened by an "@" in the ask field, is whole too
    QLineEdit* question = root().askPanel()->questionField();
    clickAt(centreOf(question));
    ASSERT_TRUE(spinUntil([&] { return question->hasFocus(); }));
    keyboard.typeText("@");
    ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr && sheet()->isVisible(); }));
    Sheet* attach = sheet();
    drainEvents();
    xtestpointer::pumpEvents(200);
    EXPECT_EQ(attach->searchField()->placeholderText(), Sheet::placeholder(true));
    EXPECT_TRUE(placeholderFits(attach->searchField())) << attach->searchField()->width();
    EXPECT_GE(attach->searchField()->font().pointSizeF(), Sheet::smallestFieldPoints);
    EXPECT_TRUE(over.contains(attach->frameGeometry()));
    EXPECT_TRUE(saveScreenshot(screen->grabWindow(0, over.x(), over.y(), over.width(), over.height()),
        QStringLiteral("quick-search-attach-palette")));
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(sheetClosed());
}

// The palette over a meeting of the window's own grey: its edge, all round and also where the
// result list reaches its sides and its bottom, reads (3:1) against the palette and against the
// window around it, in every skin and on a dark desktop palette.
TEST_F(CommandKSearchSheet, ItsEdgeReadsAllRoundOverTheWindowInEverySkin)
{
    inEverySkin([&](const QString& name) {
        state().openFile(roadSyncNote);
        drainEvents();
        xtestpointer::pumpEvents(200);
        Sheet* search = openQuickSearch();
        ASSERT_NE(search, nullptr);
        typeQuery(search, "road");
        ASSERT_GT(search->rows().size(), 3);
        const QRect sheet = search->frameGeometry();
        const QRect around = sheet.adjusted(-4, -4, 4, 4);
        const QImage shot
            = search->screen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), QStringLiteral("quick-search-edge-") + name));
        const QPoint origin = around.topLeft();
        const auto pixel = [&](QPoint global) { return shot.pixelColor(global - origin); };
        // the edge's pixel against the one 2 inside and the one 2 outside, across the edge
        const auto reads = [&](QPoint edge, QPoint inward, const char* where) {
            const QColor line = pixel(edge);
            const double inside = ContrastRatio::between(line, pixel(edge + 2 * inward));
            const double outside = ContrastRatio::between(line, pixel(edge - 2 * inward));
            EXPECT_GE(inside, 3.0) << where << ": " << line.name().toStdString() << " on "
                                   << pixel(edge + 2 * inward).name().toStdString();
            EXPECT_GE(outside, 3.0) << where << ": " << line.name().toStdString() << " beside "
                                    << pixel(edge - 2 * inward).name().toStdString();
        };
        const QRect list(search->resultsList()->mapToGlobal(QPoint(0, 0)), search->resultsList()->size());
        const int middle = sheet.center().x();
        reads(QPoint(middle, sheet.top()), QPoint(0, 1), "top");
        reads(QPoint(middle, sheet.bottom()), QPoint(0, -1), "bottom, under the list");
        reads(QPoint(sheet.left(), list.center().y()), QPoint(1, 0), "left, beside the list");
        // (the list's scroll bar runs along its right side)
        const QLineEdit* field = search->searchField();
        reads(QPoint(sheet.right(), field->mapToGlobal(field->rect().center()).y()), QPoint(-1, 0), "right");
        keyboard.tapKeysym(XK_Escape);
        ASSERT_TRUE(sheetClosed());
    });
}

// The palette is drawn over its window as part of it: it takes the window's ground in each skin
// (the navy of "space" too), and every text of it, the section headers, the rows, the "esc" key
// cap, the field's placeholder and the typed query, reads (4.5:1) on its picture; also on a dark
// desktop palette.
TEST_F(CommandKSearchSheet, ItTakesItsWindowsSkinAndEveryTextReadsInEverySkin)
{
    inEverySkin([&](const QString& name) {
        Sheet* search = openQuickSearch();
        ASSERT_NE(search, nullptr);
        drainEvents();
        const QImage empty = search->grab().toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(empty), QStringLiteral("quick-search-skin-empty-") + name));
        const double scale = empty.width() / double(search->width());

        // its ground is its window's
        const QColor ground = root().palette().color(QPalette::Window);
        const QColor sheetGround = empty.pixelColor(QPoint(search->width() / 2, 4) * scale);
        EXPECT_LT(ContrastRatio::between(sheetGround, ground), 1.1)
            << sheetGround.name().toStdString() << " under " << ground.name().toStdString();

        // false where the widget shows only a sliver (a header the list cuts at its bottom)
        const auto measure = [&](const QImage& picture, QWidget* widget, const QString& text) {
            const QRect visible = widget->visibleRegion().boundingRect();
            const QRect area(widget->mapTo(search, visible.topLeft()) * scale, visible.size() * scale);
            if (area.width() < 4 || area.height() < widget->height() / 2 || !picture.rect().contains(area)) {
                return false;
            }
            EXPECT_GE(picturecontrast::strongestOnCommonest(picture, area), 4.5)
                << widget->objectName().toStdString() << " \"" << text.toStdString() << "\"";
            return true;
        };
        // the placeholder and the empty state's text before anything is typed
        QLineEdit* field = search->searchField();
        EXPECT_TRUE(measure(empty, field, field->placeholderText()));
        auto* emptyText = search->findChild<QLabel*>(QStringLiteral("commandKEmptyText"));
        ASSERT_NE(emptyText, nullptr);
        EXPECT_TRUE(measure(empty, emptyText, emptyText->text()));

        typeQuery(search, "road");
        ASSERT_GT(search->rows().size(), 3);
        const QImage shot = search->grab().toImage();
        EXPECT_TRUE(saveScreenshot(QPixmap::fromImage(shot), QStringLiteral("quick-search-skin-") + name));
        int measured = 0;
        for (QLabel* label : search->findChildren<QLabel*>()) {
            // (a key cap of one symbol glyph, "↑↓" or "⏎", is drawn in strokes thinner than a
            // pixel at its size: its picture never shows its colour whole)
            const bool word = std::any_of(
                label->text().cbegin(), label->text().cend(), [](QChar c) { return c.isLetterOrNumber(); });
            if (label->isVisible() && word && measure(shot, label, label->text())) {
                ++measured;
            }
        }
        // the typed query up to the end of its text, where the cursor blinks
        const QRect typed(field->mapTo(search, QPoint(0, 0)) * scale,
            QSize(QFontMetrics(field->font()).horizontalAdvance(field->text()), field->height()) * scale);
        ASSERT_TRUE(shot.rect().contains(typed));
        EXPECT_GE(picturecontrast::strongestOnCommonest(shot, typed), 4.5) << "the typed query";
        auto* escape = search->findChild<QToolButton*>(QStringLiteral("commandKEscapeButton"));
        ASSERT_NE(escape, nullptr);
        EXPECT_TRUE(measure(shot, escape, escape->text()));
        EXPECT_GT(measured, 8) << "the headers and the rows";
        keyboard.tapKeysym(XK_Escape);
        ASSERT_TRUE(sheetClosed());
    });
}

} // namespace sheettest

TEST(CommandKSearchSheetPopup, OpensCentredNearTheTopOfItsWindow)
{
    EXPECT_EQ(::CommandKSearchSheet::popupPosition(QRect(100, 50, 1000, 800), QSize(620, 300)), QPoint(290, 210));
    // a short window: not below its middle
    EXPECT_EQ(::CommandKSearchSheet::popupPosition(QRect(0, 0, 700, 400), QSize(620, 300)), QPoint(40, 50));
    // a window narrower than the palette: its left edge
    EXPECT_EQ(::CommandKSearchSheet::popupPosition(QRect(10, 0, 500, 400), QSize(620, 100)), QPoint(10, 80));
}
