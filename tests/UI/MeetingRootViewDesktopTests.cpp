// The main window as the application object shows it: built by its controller on the desktop's
// windows, over a window state with fake recording hooks, driven with the real pointer and keys.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "Indexing/GenerationMetadata.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexEntryFile.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindow/WikiGenerationRun.h"
#include "MainWindowDesktopRig.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/BuildIndexSheet/BuildIndexSheet.h"
#include "UI/MainWindow/ActiveTabRecordingIndicator.h"
#include "UI/MainWindow/ConsentDialogView.h"
#include "UI/MainWindow/FileTabBar.h"
#include "UI/MainWindow/FileTabView.h"
#include "UI/MainWindow/HomeTabView.h"
#include "UI/MainWindow/IndexTabView.h"
#include "UI/MainWindow/LiveDurationView.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/MainWindow/SidebarResizeHandle.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"
#include "UI/MainWindow/WikiGenerationOverlay.h"
#include "UI/ReaderCapture/ReaderCaptureSheet.h"
#include "UI/WidgetAppWindows.h"
#include "support/ScopedTmpfs.h"
#include "support/ScriptedIndexBuilder.h"
#include <QDateTime>

#include "HeaderControls.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>

#include <QWindow>
#include <cstdlib>

#include "support/WindowManagerClose.h"
#include "support/X11WindowProperty.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class MeetingRootViewDesktop : public MainWindowDesktopRig {
protected:
    MeetingRootViewDesktop()
    {
        // fake recording hooks, copied into the state by the first show
        controller->onStartRecording = [this](const QString& name, const std::optional<DetectedMeeting>&) {
            auto session = sessions.session(name);
            session->start();
            started << session;
            return session;
        };
        controller->onStopRecording = [](std::shared_ptr<MeetingSession> session) { session->stop(); };
    }
    ~MeetingRootViewDesktop() override
    {
        for (const auto& session : started) {
            stopped(session);
        }
        drainEvents();
    }

    static bool stopped(const std::shared_ptr<MeetingSession>& session)
    {
        const QFuture<void> stop = session->stop();
        return spinUntil([&stop] { return stop.isFinished(); });
    }

    // A file of the archive with `text`; its path.
    QString writeArchiveFile(const QString& relative, const QByteArray& text) const
    {
        const QString file = archive() + u'/' + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        return file;
    }

    QList<TabChip*> chips() { return root().tabBar()->chips(); }
    template <class Chip> QList<Chip*> chipsOf()
    {
        QList<Chip*> found;
        for (TabChip* chip : chips()) {
            if (auto* typed = dynamic_cast<Chip*>(chip)) {
                found << typed;
            }
        }
        return found;
    }

    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    void clickOn(QWidget* widget)
    {
        clickAt(centreOf(widget));
        drainEvents();
    }
    // A click on a control of the presented sheet. The sheet counts as visible as soon as it is
    // shown, before the window manager has mapped and placed its window; a click then lands on
    // the window it blocks. So the click waits until the sheet is on screen with the control
    // under its own centre.
    void clickInSheet(QWidget* control)
    {
        ASSERT_NE(control, nullptr);
        QWindow* sheet = control->window()->windowHandle();
        QPoint point;
        ASSERT_TRUE(spinUntil([&] {
            point = centreOf(control);
            QWidget* under = QApplication::widgetAt(point);
            return sheet != nullptr && sheet->isExposed() && under != nullptr
                && (under == control || control->isAncestorOf(under));
        })) << "the sheet's control never stood under its own point";
        clickAt(point);
        drainEvents();
    }
    bool windowManagerStateHas(const char* atomName)
    {
        return x11property::values(window().winId(), "_NET_WM_STATE", x11property::atomType)
            .contains(x11property::atom(atomName));
    }

    // The meeting document shown now. (The view has no meta-object of its own, so a search of
    // the children by its type would match plain widgets.)
    MeetingTabContentView* shownDocument()
    {
        auto* document = dynamic_cast<MeetingTabContentView*>(root().surface());
        return document != nullptr && document->isVisible() ? document : nullptr;
    }
    QString shownNotes()
    {
        auto* document = shownDocument();
        auto* editor = document != nullptr ? document->findChild<QTextEdit*>(QStringLiteral("notesEditor")) : nullptr;
        return editor != nullptr ? editor->toPlainText() : QString();
    }
    // A meeting recorded from the window and stopped; its note's path.
    QString recordAndStop(const QString& name)
    {
        state().requestRecording(name, true, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(started.size(), 1);
        if (started.isEmpty()) {
            return {};
        }
        const auto session = started.last();
        EXPECT_TRUE(spinUntil([&] { return session->fileURL().has_value(); }, 10s));
        EXPECT_TRUE(stopped(session));
        settle();
        return session->fileURL().value_or(QString());
    }
    // Another program edits the note in place the way editors save: sed writes a new file and
    // renames it over the old one.
    static void editWithSed(const QString& file, const QString& expression)
    {
        QProcess sed;
        sed.start(QStringLiteral("sed"), { QStringLiteral("-i"), expression, file });
        ASSERT_TRUE(sed.waitForFinished(30000));
        ASSERT_EQ(sed.exitCode(), 0) << sed.readAllStandardError().toStdString();
    }
    static QByteArray bytesOf(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    windowedits::SessionMaker sessions { home.path() + QStringLiteral("/archive") };
    QList<std::shared_ptr<MeetingSession>> started;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingRootViewDesktop, TheWindowSpansTheWorkAreaAndTheWindowManagersCloseOnlyHidesIt)
{
    ASSERT_TRUE(showWindow());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Vornt Saffel"));
    EXPECT_EQ(window().minimumSize(), QSize(500, 400));
    // the frame, title bar included, 960 wide and as tall as the work area
    EXPECT_TRUE(spinUntil([&] { return window().frameGeometry().size() == QSize(960, area.height()); }))
        << window().frameGeometry().width() << " by " << window().frameGeometry().height() << " against "
        << area.height();
    EXPECT_EQ(window().frameGeometry().top(), area.top());
    state().openFile(writeNote(QStringLiteral("standup.md"), QStringLiteral("Standup")));
    settle();
    ASSERT_EQ(chipsOf<FileTabView>().size(), 1);

    requestWindowManagerClose(&window());
    ASSERT_TRUE(spinUntil([&] { return !window().isVisible(); }));
    EXPECT_TRUE(desktop->hasMainWindow()) << "kept, not destroyed";
    ASSERT_TRUE(showWindow(false));
    ASSERT_EQ(chipsOf<FileTabView>().size(), 1);
    EXPECT_EQ(chipsOf<FileTabView>().first()->title(), QStringLiteral("Standup"));
}

TEST_F(MeetingRootViewDesktop, CtrlNParksAQuickNoteBehindTheConsentStepWhichCancelOrStartEnds)
{
    ASSERT_TRUE(showWindow());
    const int before = chips().size();
    keyboard.tapKeysym(XK_n, XK_Control_L);
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet() && root().presentedSheet()->isVisible(); }));
    ASSERT_TRUE(state().pendingRecordingName.has_value());
    EXPECT_TRUE(state().pendingRecordingName->startsWith(QStringLiteral("Quick Note \u2014 ")))
        << state().pendingRecordingName->toStdString();
    auto* consent = root().presentedSheet()->findChild<ConsentDialogView*>();
    ASSERT_NE(consent, nullptr);
    EXPECT_NE(consent->findChild<QCheckBox*>(QStringLiteral("skipConsentDialog")), nullptr);

    clickInSheet(consent->findChild<QPushButton*>(QStringLiteral("cancelRecordingButton")));
    ASSERT_TRUE(spinUntil([&] { return !root().presentedSheet(); }));
    EXPECT_FALSE(state().showConsentDialog());
    settle();
    EXPECT_EQ(chips().size(), before);
    EXPECT_TRUE(started.isEmpty());

    keyboard.tapKeysym(XK_n, XK_Control_L);
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet() && root().presentedSheet()->isVisible(); }));
    auto* start = root().presentedSheet()->findChild<QPushButton*>(QStringLiteral("startRecordingButton"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), QStringLiteral("I've informed participants \u2014 Start recording"));
    clickInSheet(start);
    ASSERT_TRUE(spinUntil([&] { return !root().presentedSheet() && chipsOf<FileTabView>().size() == 1; }));
    ASSERT_EQ(started.size(), 1);
    FileTabView* chip = chipsOf<FileTabView>().first();
    EXPECT_TRUE(chip->isActive());
    EXPECT_TRUE(spinUntil(
        [&] { return !chipsOf<FileTabView>().isEmpty() && chipsOf<FileTabView>().first()->showsRecordingDot(); }));
}

TEST_F(MeetingRootViewDesktop, WithTheFloatSettingTheWindowStaysAboveOnlyWhileItRecords)
{
    appState->settings().setMeetingWindowFloatsWhileRecording(true);
    ASSERT_TRUE(showWindow());
    EXPECT_FALSE(windowManagerStateHas("_NET_WM_STATE_ABOVE"));
    state().requestRecording(QStringLiteral("Review"), true, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(spinUntil([&] { return windowManagerStateHas("_NET_WM_STATE_ABOVE"); }));
    ASSERT_TRUE(stopped(started.first()));
    EXPECT_TRUE(spinUntil([&] { return !windowManagerStateHas("_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(window().isVisible());
}

TEST_F(MeetingRootViewDesktop, DraggingTheHandlesStopsAtTheSidebarBoundsAndHidingKeepsTheWidth)
{
    ASSERT_TRUE(showWindow());
    state().setShowModelsSidebar(true);
    settle();
    EXPECT_EQ(root().sidebar()->width(), 220);
    EXPECT_EQ(root().modelsSidebar()->width(), 260);
    // wide enough for either sidebar at its widest beside the other and a readable centre
    ASSERT_TRUE(resizedToWidth(1200));
    settle();
    EXPECT_EQ(root().sidebarHandle()->width(), 3);
    EXPECT_EQ(root().sidebarHandle()->cursor().shape(), Qt::SizeHorCursor);

    const auto drag = [this](SidebarResizeHandle* handle, int across) {
        const QPoint from = centreOf(handle);
        dragFrom(from, from + QPoint(across, 0), 16);
        settle();
    };
    // the drag's last events may still be on their way on a busy machine
    const auto widthBecomes
        = [](QWidget* widget, int width) { return spinUntil([&] { return widget->width() == width; }); };
    drag(root().sidebarHandle(), 400);
    EXPECT_TRUE(widthBecomes(root().sidebar(), 400)) << root().sidebar()->width();
    drag(root().sidebarHandle(), -600);
    EXPECT_TRUE(widthBecomes(root().sidebar(), 160)) << root().sidebar()->width();
    drag(root().modelsSidebarHandle(), -400);
    EXPECT_TRUE(widthBecomes(root().modelsSidebar(), 420)) << root().modelsSidebar()->width();
    drag(root().modelsSidebarHandle(), 600);
    EXPECT_TRUE(widthBecomes(root().modelsSidebar(), 200)) << root().modelsSidebar()->width();

    drag(root().sidebarHandle(), 400);
    ASSERT_TRUE(widthBecomes(root().sidebar(), 400)) << root().sidebar()->width();
    QToolButton* sidebarButton = root().tabBar()->sidebarButton();
    EXPECT_EQ(sidebarButton->toolTip(), QStringLiteral("Hide sidebar"));
    clickOn(sidebarButton);
    EXPECT_TRUE(spinUntil([&] { return !root().sidebar()->isVisible(); }));
    EXPECT_EQ(sidebarButton->toolTip(), QStringLiteral("Show sidebar"));
    // the second click lands where the button stands once the hidden sidebar's layout has run,
    // and not as the second half of a double click
    drainEvents();
    xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickOn(sidebarButton);
    EXPECT_TRUE(spinUntil([&] { return root().sidebar()->isVisible(); }));
    EXPECT_EQ(root().sidebar()->width(), 400);
    EXPECT_EQ(root().tabBar()->modelsButton()->toolTip(), QStringLiteral("Hide models"));
}

TEST_F(MeetingRootViewDesktop, AChipClickSavesTheActiveNoteBeforeItSelects)
{
    ASSERT_TRUE(showWindow());
    state().openFile(writeNote(QStringLiteral("first.md"), QStringLiteral("First")));
    const QString second = writeNote(QStringLiteral("second.md"), QStringLiteral("Second"));
    state().openFile(second);
    settle();
    ASSERT_EQ(chipsOf<FileTabView>().size(), 2);
    state().activeTab()->transcript()->setNotes(QStringLiteral("Edited before leaving"));

    // the order: what the second note's file held when the selection changed
    QStringList seen;
    QObject probe;
    QObject::connect(&state(), &MeetingWindowState::selectedSurfaceChanged, &probe, [&] {
        QFile file(second);
        seen << (file.open(QIODevice::ReadOnly) && file.readAll().contains("Edited before leaving")
                ? QStringLiteral("saved")
                : QStringLiteral("unsaved"));
    });
    clickOn(chipsOf<FileTabView>().first());
    ASSERT_TRUE(spinUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList { QStringLiteral("saved") });
    EXPECT_TRUE(chipsOf<FileTabView>().first()->isActive());
}

TEST_F(MeetingRootViewDesktop, TheCloseButtonOfAnInactiveChipClosesItsTab)
{
    ASSERT_TRUE(showWindow());
    state().openFile(writeNote(QStringLiteral("first.md"), QStringLiteral("First")));
    state().openFile(writeNote(QStringLiteral("second.md"), QStringLiteral("Second")));
    settle();
    FileTabView* inactive = chipsOf<FileTabView>().first();
    ASSERT_FALSE(inactive->isActive());
    auto* effect = static_cast<QGraphicsOpacityEffect*>(inactive->closeButton()->graphicsEffect());
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(
        static_cast<QGraphicsOpacityEffect*>(chipsOf<FileTabView>().last()->closeButton()->graphicsEffect())->opacity(),
        1.0);
    clickOn(inactive->closeButton());
    ASSERT_TRUE(spinUntil([&] { return state().tabs().size() == 1; }));
    settle();
    EXPECT_EQ(state().tabs().first()->transcript()->meetingName(), QStringLiteral("Second"));
    ASSERT_EQ(chipsOf<FileTabView>().size(), 1);
    EXPECT_EQ(chipsOf<FileTabView>().first()->title(), QStringLiteral("Second"));
}

TEST_F(MeetingRootViewDesktop, NewReaderOpensTheReaderSheetWithoutATab)
{
    ASSERT_TRUE(showWindow());
    const int tabsBefore = chips().size();
    clickOn(root().tabBar()->plusButton());
    QMenu* menu = root().tabBar()->plusMenu();
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); }));
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << action->text();
    }
    EXPECT_EQ(items,
        (QStringList { QStringLiteral("New personal note"), QStringLiteral("New ad hoc meeting"),
            QStringLiteral("New reader\u2026") }));
    QAction* reader = menu->actions().last();
    clickAt(menu->mapToGlobal(menu->actionGeometry(reader).center()));
    ASSERT_TRUE(spinUntil([&] {
        return qobject_cast<ReaderCaptureSheet*>(root().presentedSheet()) && root().presentedSheet()->isVisible();
    }));
    EXPECT_TRUE(root().showReaderCapture());
    EXPECT_EQ(root().presentedSheet()->windowModality(), Qt::WindowModal);
    settle();
    EXPECT_EQ(chips().size(), tabsBefore);
    EXPECT_TRUE(state().tabs().isEmpty());
}

TEST_F(MeetingRootViewDesktop, ShortcutsAndPendingRequestsReachTheirFeaturesOnce)
{
    ASSERT_TRUE(showWindow());
    QStringList asked;
    QList<int> batches;
    QList<bool> flagDuringBatch;
    root().features.askAcrossMeetings
        = [&](MeetingRootView& view, const std::optional<QString>& display, const std::optional<QString>&) {
              asked << display.value_or(QStringLiteral("<") + view.qaQuestion() + QStringLiteral(">"));
          };
    root().features.runWikiBatchGeneration = [&](MeetingRootView& view, int limit) {
        batches << limit;
        flagDuringBatch << view.state().pendingGenerateWikiBatch();
    };

    keyboard.tapKeysym(XK_k, XK_Control_L);
    EXPECT_TRUE(spinUntil([&] { return root().showCommandKSearch(); }));

    // while an answer is produced the question stays pending
    root().setQaIsLoading(true);
    state().setPendingQAPrompt(QStringLiteral("What changed?"));
    EXPECT_EQ(state().pendingQAPrompt(), QStringLiteral("What changed?"));
    EXPECT_TRUE(asked.isEmpty());
    root().setQaIsLoading(false);
    state().setPendingQAPrompt(QStringLiteral("Who came?"));
    EXPECT_EQ(asked, QStringList { QStringLiteral("<Who came?>") });
    EXPECT_EQ(state().pendingQAPrompt(), std::nullopt);

    state().setPendingGenerateWikiBatch(true);
    EXPECT_EQ(batches, QList<int> { 50 });
    EXPECT_EQ(flagDuringBatch, QList<bool> { false });
    EXPECT_FALSE(state().pendingGenerateWikiBatch());
}

TEST_F(MeetingRootViewDesktop, AFailingNoteSaveShowsItsNoticeUntilTheNextGoodSave)
{
    ASSERT_TRUE(showWindow());
    const QString note = writeNote(QStringLiteral("plan.md"), QStringLiteral("Plan"));
    state().openFile(note);
    settle();
    state().activeTab()->transcript()->setNotes(QStringLiteral("Kept in memory"));
    // a folder in the file's place: the write fails
    ASSERT_TRUE(QFile::remove(note));
    ASSERT_TRUE(QDir().mkpath(note));
    EXPECT_FALSE(root().noteSaveNotice()->isVisible());
    clickOn(chipsOf<FileTabView>().first());
    ASSERT_TRUE(spinUntil([&] { return root().noteSaveNotice()->isVisible(); }));
    EXPECT_EQ(root().noteSaveNotice()->text(),
        QStringLiteral("A folder is in the file\u2019s place: \u201Cplan.md\u201D was not saved"));

    ASSERT_TRUE(QDir(note).removeRecursively());
    writeNote(QStringLiteral("plan.md"), QStringLiteral("Plan")); // the file as the tab read it
    // a fresh click, not the second half of a double click
    xtestpointer::pumpEvents(QApplication::doubleClickInterval() + 100);
    clickOn(chipsOf<FileTabView>().first());
    EXPECT_TRUE(spinUntil([&] { return !root().noteSaveNotice()->isVisible(); }));
    QFile saved(note);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Kept in memory"));
}

// The archive on a 2 MB tmpfs filled to the brim, an edit typed into an open note: the window
// says that the disk is full and the note was not saved, the file stays byte for byte as it was,
// the typed text stays in the tab (the file watcher reads nothing back over it), and once there
// is room the next keystroke saves it all.
TEST_F(MeetingRootViewDesktop, AnEditOnAFullDiskSaysSoKeepsTheTextAndSavesOnceThereIsRoom)
{
    ScopedTmpfs disk(2048);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    }
    MeetingTranscriptSettings::saveSaveDirectory(disk.path());
    ASSERT_TRUE(showWindow());
    const QString note = disk.filePath(QStringLiteral("2026-01-01/plan.md"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(note).absolutePath()));
    const QByteArray earlier
        = "# Plan\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\nWhat we agreed on.\n\n## Transcript\n\n";
    {
        QFile out(note);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(earlier), earlier.size());
    }
    state().openFile(note);
    settle();
    auto* document = shownDocument();
    ASSERT_NE(document, nullptr);
    auto* editor = document->findChild<QTextEdit*>(QStringLiteral("notesEditor"));
    ASSERT_NE(editor, nullptr);
    disk.fill(QStringLiteral("filler"));

    clickOn(editor);
    keyboard.tapKeysym(XK_End, XK_Control_L);
    keyboard.typeText(" Typed on a full disk.");
    const QString typed = QStringLiteral("What we agreed on. Typed on a full disk.");
    ASSERT_TRUE(spinUntil([&] { return editor->toPlainText() == typed; })) << editor->toPlainText().toStdString();
    ASSERT_TRUE(spinUntil([&] { return root().noteSaveNotice()->isVisible(); }));
    EXPECT_EQ(root().noteSaveNotice()->text(), QStringLiteral("The disk is full: \u201Cplan.md\u201D was not saved"));
    EXPECT_EQ(bytesOf(note), earlier) << "the note on disk is not byte for byte as it was";
    // the watcher has had its turn: nothing is read back over the typed text
    xtestpointer::pumpEvents(1500);
    EXPECT_EQ(editor->toPlainText(), typed);
    EXPECT_EQ(state().activeTab()->transcript()->notes(), typed);
    EXPECT_EQ(bytesOf(note), earlier);
    QStringList left = QDir(QFileInfo(note).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList { QStringLiteral("plan.md") }) << "no temporary file is left";
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-disk-full")));

    ASSERT_TRUE(disk.makeRoom(QStringLiteral("filler")));
    keyboard.typeText("!");
    ASSERT_TRUE(spinUntil([&] { return !root().noteSaveNotice()->isVisible(); }));
    EXPECT_TRUE(bytesOf(note).contains("What we agreed on. Typed on a full disk.!")) << bytesOf(note).toStdString();
    EXPECT_EQ(editor->toPlainText(), typed + QLatin1Char('!'));
    MeetingTranscriptSettings::saveSaveDirectory(archive());
}

TEST_F(MeetingRootViewDesktop, AMissingIndexTabShowsTabNotFound)
{
    ASSERT_TRUE(showWindow());
    state().setSelectedSurface(MeetingSurface::indexTab(QUuid::createUuid()));
    settle();
    auto* label = qobject_cast<QLabel*>(root().surface());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Tab not found"));
}

TEST_F(MeetingRootViewDesktop, AnEmptyIndexListsBuildButtonPresentsTheBuildSheetForItsKind)
{
    auto builder = std::make_shared<ScriptedIndexBuilder>();
    ASSERT_TRUE(showWindow());
    state().onMakeIndexBuilder = [builder](const IndexKind&) -> std::shared_ptr<IndexBuilding> { return builder; };
    state().setPendingBuildIndexKind(IndexKind(QStringLiteral("projects")));
    state().openIndexList(IndexKind::people());
    settle();
    auto* list = root().findChild<QWidget*>(QStringLiteral("indexListView"));
    ASSERT_NE(list, nullptr);
    auto* build = list->findChild<QPushButton*>(QStringLiteral("buildIndexButton"));
    ASSERT_NE(build, nullptr);
    clickOn(build);
    ASSERT_TRUE(
        spinUntil([this] { return root().presentedSheet() != nullptr && root().presentedSheet()->isVisible(); }));
    EXPECT_NE(dynamic_cast<BuildIndexSheet*>(root().presentedSheet()), nullptr);
    EXPECT_EQ(state().pendingBuildIndexKind(), IndexKind::people());
    EXPECT_TRUE(state().showBuildIndexSheet());
}

TEST_F(MeetingRootViewDesktop, APictureWithMeetingAndIndexChips)
{
    ASSERT_TRUE(showWindow());
    state().openFile(writeNote(QStringLiteral("standup.md"), QStringLiteral("Standup")));
    state().openFile(writeNote(QStringLiteral("planning.md"), QStringLiteral("Planning")));
    state().openIndexList(IndexKind::people());
    state().openSecondBrain();
    settle();
    ASSERT_EQ(chipsOf<FileTabView>().size(), 2);
    ASSERT_EQ(chipsOf<IndexTabView>().size(), 2);
    EXPECT_TRUE(chipsOf<IndexTabView>().last()->isActive());
    EXPECT_EQ(chipsOf<HomeTabView>().size(), 1);
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingTranscriptWindow")));
}

TEST_F(MeetingRootViewDesktop, TheGenerationConsoleScalesMinimisesAndStopsWithTheRunShown)
{
    ASSERT_TRUE(showWindow());
    window().resize(600, 500);
    settle();
    state().setIsGeneratingMeetingWiki(true);
    auto run = std::make_shared<WikiGenerationRun>(
        writeNote(QStringLiteral("retro.md"), QStringLiteral("Retro")), archive(), 1);
    root().setWikiGenerationRun(run);
    settle();
    ASSERT_TRUE(root().overlay()->isVisible());
    auto* console = dynamic_cast<WikiGenerationConsoleSheet*>(root().overlay()->console());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->size(), QSize(980, 720));
    EXPECT_DOUBLE_EQ(
        root().overlay()->shownScale(), MeetingRootView::wikiGenerationConsoleScale(QSizeF(root().size())));
    EXPECT_LT(root().overlay()->shownScale(), 1.0);
    ASSERT_TRUE(console->onMinimize) << "a single meeting's run can be minimised";
    console->onClose();
    EXPECT_EQ(root().wikiGenerationRun(), run) << "closing a running console does nothing";

    console->onMinimize();
    settle();
    EXPECT_FALSE(root().overlay()->isVisible());
    auto* stop = root().findChild<QPushButton*>(QStringLiteral("stopWikiGeneration"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isVisible());
    clickOn(stop);
    settle();
    EXPECT_FALSE(run->isRunning());
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(state().isGeneratingMeetingWiki());
    EXPECT_FALSE(root().isWikiGenerationMinimized());
    EXPECT_EQ(root().wikiGenerationRun(), run) << "the ended run stays shown";
    EXPECT_TRUE(root().overlay()->isVisible());

    // a batch run shows the console even when still marked minimised, and offers no minimise
    auto batch = std::make_shared<WikiGenerationRun>(QStringLiteral("Batch"), archive(), 3, 3);
    root().setWikiGenerationMinimized(true);
    root().setWikiGenerationRun(batch);
    settle();
    ASSERT_TRUE(root().overlay()->isVisible());
    auto* batchConsole = dynamic_cast<WikiGenerationConsoleSheet*>(root().overlay()->console());
    ASSERT_NE(batchConsole, nullptr);
    EXPECT_FALSE(batchConsole->onMinimize);
}

TEST_F(MeetingRootViewDesktop, ThePushToTalkDisplayReachesTheBuiltWindowsState)
{
    ASSERT_TRUE(showWindow(false));
    desktop->setPushToTalkDisplay(QStringLiteral("Right Ctrl + Space"));
    EXPECT_EQ(state().pushToTalkDisplay(), QStringLiteral("Right Ctrl + Space"));
}

namespace {

// The controls of `window` (buttons, fields, pickers) on screen whose rectangle reaches past the
// window's edges, or, inside a scrolled area, past that area's edges sideways (downwards the
// areas scroll); the tab chips, which scroll sideways, aside. Each as "name: left..right by top..bottom".
QStringList controlsPastTheEdge(QWidget& window)
{
    QStringList past;
    const QRect inside = window.rect();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
            || qobject_cast<QComboBox*>(widget);
        if (!control || !widget->isVisible() || widget->width() == 0 || widget->height() == 0
            || widget->window() != &window) {
            continue;
        }
        const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        int left = inside.left();
        int right = inside.right();
        bool scrolled = false;
        bool inChipStrip = false;
        for (QWidget* up = widget->parentWidget(); up != nullptr && up != &window; up = up->parentWidget()) {
            inChipStrip = inChipStrip || up->objectName() == QLatin1String("tabChipScroller");
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                const QRect viewport(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
                left = std::max(left, viewport.left());
                right = std::min(right, viewport.right());
                scrolled = true;
            }
        }
        // the chips scroll sideways by design: the test reaches them with the wheel
        if (inChipStrip) {
            continue;
        }
        if (at.left() < left || at.right() > right
            || (!scrolled && (at.top() < inside.top() || at.bottom() > inside.bottom()))) {
            QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                          : widget->objectName();
            if (!widget->accessibleName().isEmpty()) {
                name += QStringLiteral(" \"") + widget->accessibleName() + QLatin1Char('"');
            }
            past << QStringLiteral("%1: %2..%3 by %4..%5")
                        .arg(name)
                        .arg(at.left())
                        .arg(at.right())
                        .arg(at.top())
                        .arg(at.bottom());
        }
    }
    return past;
}

} // namespace

TEST_F(MeetingRootViewDesktop, WithSeveralTabsAndBothSidebarsEveryControlLiesInsideTheWindow)
{
    ASSERT_TRUE(showWindow());
    const QStringList titles { QStringLiteral("Ad Hoc Meeting — 12:12"),
        QStringLiteral("Weekly planning with the design team"),
        QStringLiteral("Quarterly budget review and hiring plan"),
        QStringLiteral("Customer interview: onboarding pains"), QStringLiteral("Standup") };
    for (int i = 0; i < titles.size(); ++i) {
        state().openFile(writeNote(QStringLiteral("note-%1.md").arg(i), titles[i]));
    }
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    settle();
    ASSERT_EQ(chipsOf<FileTabView>().size(), titles.size());

    const auto checkAt = [&](const char* size) {
        SCOPED_TRACE(size);
        settle();
        xtestpointer::pumpEvents(200);
        saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-controls-%1").arg(QLatin1String(size)));
        EXPECT_EQ(controlsPastTheEdge(window()).join(QLatin1Char('\n')).toStdString(), "")
            << window().width() << " wide";
        // each sidebar holds its content at the width it is given: nothing in it is squeezed below
        // the least it needs (a cut label) nor pushed past its edge
        for (QWidget* side : { root().sidebar(), static_cast<QWidget*>(root().modelsSidebar()) }) {
            EXPECT_LE(side->minimumSizeHint().width(), side->width()) << side->objectName().toStdString();
        }
        // the strip's own controls stay on screen whole: the side buttons and the plus menu
        for (QWidget* side : { static_cast<QWidget*>(root().tabBar()->sidebarButton()),
                 static_cast<QWidget*>(root().tabBar()->modelsButton()) }) {
            EXPECT_TRUE(window().rect().contains(QRect(side->mapTo(&window(), QPoint(0, 0)), side->size())));
        }
        // a chip out of view is brought in by the wheel over the strip, and its close button closes it
        auto* scroller = root().tabBar()->findChild<QScrollArea*>(QStringLiteral("tabChipScroller"));
        ASSERT_NE(scroller, nullptr);
        state().selectHome();
        settle();
        FileTabView* last = chipsOf<FileTabView>().last();
        const QRect viewport(scroller->viewport()->mapToGlobal(QPoint(0, 0)), scroller->viewport()->size());
        const auto inView = [&](QWidget* widget) {
            return viewport.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
        };
        for (int step = 0; step < 40 && !inView(last->closeButton()); ++step) {
            scrollAt(viewport.center(), WheelDirection::down);
            xtestpointer::pumpEvents(30);
        }
        ASSERT_TRUE(inView(last->closeButton())) << "the last chip's close button cannot be reached";
        const int before = int(state().tabs().size());
        clickOn(last->closeButton());
        EXPECT_TRUE(spinUntil([&] { return int(state().tabs().size()) == before - 1; }));
        state().openFile(writeNote(
            QStringLiteral("note-again-%1.md").arg(QLatin1String(size)), QStringLiteral("Reopened after the close")));
    };
    checkAt("default");
    ASSERT_TRUE(resizedToMinimum());
    checkAt("minimum");
}

// At the window's smallest, with both sidebars open, the note's header keeps each of its
// buttons as wide as its text and icon need: the reading column's side margins give way first.
TEST_F(MeetingRootViewDesktop, AtTheMinimumSizeTheNoteHeadersButtonsKeepTheirText)
{
    ASSERT_TRUE(showWindow());
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    state().openFile(writeNote(QStringLiteral("budget.md"), QStringLiteral("Quarterly budget review")));
    ASSERT_TRUE(resizedToMinimum());
    settle();
    ASSERT_NE(shownDocument(), nullptr);
    auto* header = shownDocument()->findChild<QWidget*>(QStringLiteral("header"));
    ASSERT_NE(header, nullptr);
    xtestpointer::pumpEvents(200);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-minimum-note-header"));

    QStringList checked;
    for (QAbstractButton* button : header->findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) {
            continue;
        }
        const QString text = button->text();
        checked << text;
        SCOPED_TRACE(text.toStdString());
        // what the style needs for the text, the icon and the padding, and the bare text
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(text) + button->iconSize().width());
        // and the whole button lies inside the header
        EXPECT_TRUE(header->rect().contains(QRect(button->mapTo(header, QPoint(0, 0)), button->size())));
    }
    EXPECT_TRUE(checked.contains(QStringLiteral("Add to Brain"))) << checked.join(u',').toStdString();
    // the title keeps its first letters in view beside them
    auto* title = header->findChild<QLineEdit*>(QStringLiteral("meetingTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(QStringLiteral("Qu")));
}

// At the narrowest the window holds the sidebar in its place (both open: the models sidebar has
// collapsed, the left one is at its floor), the library's folders keep their names readable from
// the start: a short one whole, a long one (in another script) cut at its tail with
// its first letters drawn, and the whole name in the row's tooltip under the pointer.
TEST_F(MeetingRootViewDesktop, AtTheMinimumSizeTheSidebarsFolderNamesShowTheirFirstLetters)
{
    const QString longName = QStringLiteral("Проектная документация отдела продаж");
    const auto write
        = [&](const QString& relative, const QByteArray& text) { return writeArchiveFile(relative, text); };
    // exported bases are folders named by the user; the 2vo Vorez folders have names of their own
    write(QStringLiteral("Airtable/Projects/Tasks.csv"), "Name\nAlex\n");
    write(QStringLiteral("Airtable/") + longName + QStringLiteral("/Tasks.csv"), "Name\nSam\n");
    write(QStringLiteral("wikis/meetings/standup-overview.md"),
        "---\ntype: meeting_overview\n---\n\n# Standup overview\n");
    write(QStringLiteral("wikis/people/alex-kim.md"), "---\ntype: person\n---\n\n# Alex Kim\n");
    ASSERT_TRUE(showWindow());
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    ASSERT_TRUE(resizedToWidth(narrowestDockedWidth));
    settle();
    auto* list = window().findChild<MeetingSidebarListView*>(QStringLiteral("sidebarList"));
    ASSERT_NE(list, nullptr);
    MeetingSidebarListModel& model = list->sidebarModel();
    using Kind = MeetingSidebarRow::Kind;
    const auto globalRect = [&](int row) {
        list->scrollTo(model.index(row));
        drainEvents();
        const QRect local = list->visualRect(model.index(row));
        return QRect(list->viewport()->mapToGlobal(local.topLeft()), local.size());
    };
    // both sections opened with a click on their names
    for (const char* section : { "Airtable", "2vo Vorez" }) {
        ASSERT_TRUE(spinUntil([&] { return model.rowOf(Kind::topLevel, QString::fromUtf8(section)) >= 0; })) << section;
        const QRect rect = globalRect(model.rowOf(Kind::topLevel, QString::fromUtf8(section)));
        clickAt(QPoint(rect.left() + 40, rect.bottom() - 6));
        settle();
    }
    ASSERT_TRUE(spinUntil([&] {
        return model.rowOf(Kind::airtableBase, longName) >= 0
            && model.rowOf(Kind::wikiFolder, QStringLiteral("People")) >= 0;
    }));
    settle();
    EXPECT_LT(list->viewport()->width(), MeetingSidebarRowDelegate::narrowRowWidth)
        << "the sidebar is narrow at this size";
    xtestpointer::pumpEvents(200);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-minimum-sidebar-folders"));

    const struct {
        Kind kind;
        QString name;
        QString shownFrom; // the drawn title starts with it
        bool whole;
    } folders[] = {
        { Kind::airtableBase, QStringLiteral("Projects"), QStringLiteral("Projects"), true },
        { Kind::wikiFolder, QStringLiteral("People"), QStringLiteral("People"), true },
        { Kind::airtableBase, longName, QStringLiteral("Прое"), false },
        { Kind::wikiFolder, QStringLiteral("Meeting Overviews"), QStringLiteral("Meet"), false },
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.name.toStdString());
        const int row = model.rowOf(folder.kind, folder.name);
        ASSERT_GE(row, 0);
        const QRect rowRect = list->visualRect(model.index(row));
        const MeetingSidebarRowDelegate::RowLayout layout
            = MeetingSidebarRowDelegate::rowLayout(model.row(row), rowRect);
        EXPECT_TRUE(layout.title.startsWith(folder.shownFrom)) << layout.title.toStdString();
        EXPECT_EQ(layout.title == folder.name, folder.whole) << layout.title.toStdString();
        EXPECT_LE(layout.titleRect.right(), rowRect.right()) << "inside the row";
        // and the screen shows ink at least as far as those first letters reach
        const QRect onScreen = globalRect(row);
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                                .toImage();
        const QFont font = [&] {
            QFont f = QApplication::font();
            f.setPixelSize(12);
            return f;
        }();
        const QColor background = shot.pixelColor(2, shot.height() / 2);
        int inkRight = -1;
        // (within the title's own rectangle: the count beside it does not count)
        for (int x = layout.titleRect.left() - rowRect.left();
             x <= layout.titleRect.right() - rowRect.left() && x < shot.width(); ++x) {
            for (int y = layout.titleRect.top() - rowRect.top();
                 y <= layout.titleRect.bottom() - rowRect.top() && y < shot.height(); ++y) {
                const QColor pixel = shot.pixelColor(x, y);
                if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                        + std::abs(pixel.blue() - background.blue())
                    > 150) {
                    inkRight = x;
                }
            }
        }
        const int firstLetters = QFontMetrics(font).horizontalAdvance(folder.shownFrom.left(3));
        EXPECT_GE(inkRight - (layout.titleRect.left() - rowRect.left()), firstLetters - 4) << "ink to " << inkRight;
    }

    // the cut name shows whole under the pointer
    const int cut = model.rowOf(Kind::airtableBase, longName);
    const QRect cutRect = globalRect(cut);
    movePointerTo(QPoint(cutRect.left() + 50, cutRect.center().y()));
    xtestpointer::pumpEvents(50);
    movePointerTo(QPoint(cutRect.left() + 52, cutRect.center().y()));
    EXPECT_TRUE(spinUntil([&] {
        return QToolTip::isVisible() && QToolTip::text() == longName + QStringLiteral(" (1)");
    })) << QToolTip::text().toStdString();
    // the screen around the window, so that the tooltip shows too
    xtestpointer::pumpEvents(100);
    const QRect around
        = window().frameGeometry().adjusted(0, 0, 120, 40) & QGuiApplication::primaryScreen()->geometry();
    saveScreenshot(
        QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(), around.height()),
        QStringLiteral("MeetingRootView-minimum-sidebar-cut-name-tooltip"));
    EXPECT_EQ(MeetingSidebarListView::fullRowText(model.row(cut)), longName + QStringLiteral(" (1)"));
}

// At the narrowest centre column the window shows (both sidebars open, the left one in its place at
// its floor), a recording's header holds the title with
// "Detect", "Add to Brain", the running time and "Stop recording" in its narrow column: what does
// not fit beside the title goes on a line under it, each control whole, at its full height, its
// text unclipped (a button shrunk to its icon says what it does in its tooltip), and "Stop
// recording" takes a real click there.
TEST_F(MeetingRootViewDesktop, AtTheMinimumSizeARecordingsHeaderShowsEveryControlWhole)
{
    ASSERT_TRUE(showWindow());
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    // a long name in two scripts: the title field scrolls, it never pushes the buttons out
    state().requestRecording(
        QStringLiteral("Планирование квартала \u2014 \u8a2d\u8a08\u30ec\u30d3\u30e5\u30fc with the whole design team"),
        true, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(started.size(), 1);
    settle();
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-default-recording-header"));
    ASSERT_TRUE(resizedToWidth(narrowestDockedWidth));
    settle();
    ASSERT_NE(shownDocument(), nullptr);
    ActiveTabRecordingIndicator* badge = shownDocument()->recordingIndicator();
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(spinUntil([&] { return badge->isVisible() && badge->stopButton()->isVisible(); }));
    auto* header = shownDocument()->findChild<QWidget*>(QStringLiteral("header"));
    ASSERT_NE(header, nullptr);
    EXPECT_LE(header->width(), MeetingRootView::centreMinimumWidth) << "the column is as narrow as the window makes it";
    xtestpointer::pumpEvents(200);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-minimum-recording-header"));
    // each control: shown, inside the header, not covered or cut by anything, its text whole
    QList<QWidget*> controls;
    QStringList names;
    for (QAbstractButton* button : header->findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            controls << button;
            names << button->accessibleName();
        }
    }
    auto* title = header->findChild<QLineEdit*>(QStringLiteral("meetingTitle"));
    ASSERT_NE(title, nullptr);
    controls << title << badge->duration();
    const QRect inHeader = header->rect();
    for (QWidget* control : controls) {
        const QString name = control->accessibleName().isEmpty() ? control->objectName() : control->accessibleName();
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(control->isVisible());
        const QRect placed(control->mapTo(header, QPoint(0, 0)), control->size());
        EXPECT_TRUE(inHeader.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " in "
            << inHeader.width() << "x" << inHeader.height();
        EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << "partly hidden";
        EXPECT_GE(control->height(), control->sizeHint().height()) << "squeezed";
        for (QWidget* other : controls) {
            if (other != control && !other->isAncestorOf(control) && !control->isAncestorOf(other)) {
                EXPECT_FALSE(placed.intersects(QRect(other->mapTo(header, QPoint(0, 0)), other->size())))
                    << "overlaps " << other->objectName().toStdString();
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_GE(
                button->width(), button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width());
            // a button shrunk to its icon names its action in its tooltip
            if (button->text().isEmpty()) {
                EXPECT_FALSE(button->icon().isNull());
                EXPECT_TRUE(button->toolTip().startsWith(button->accessibleName())) << button->toolTip().toStdString();
            } else {
                EXPECT_EQ(button->text(), button->accessibleName());
            }
        }
    }
    auto* duration = badge->duration();
    EXPECT_FALSE(duration->text().isEmpty());
    EXPECT_GE(duration->width(), duration->fontMetrics().horizontalAdvance(duration->text()));
    for (const char* expected : { "Detect", "Add to Brain", "Stop recording" }) {
        EXPECT_EQ(names.count(QString::fromUtf8(expected)), 1) << expected << " in " << names.join(u',').toStdString();
    }
    // the title keeps its first letters in view
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(QStringLiteral("План")));

    // and the stop button there takes a real click
    QPushButton* stop = badge->stopButton();
    clickOn(stop);
    EXPECT_TRUE(spinUntil([&] { return !started.first()->isActive(); }));
}

// At the narrowest centre column the window shows, with both sidebars open, a dossier's and a 2vo
// Vorez page's headers
// keep their controls whole in the narrow column: the margins narrow, a control that does not fit
// beside the name goes under it, the kind and the date wrap; nothing reaches past the column.
// A real click on the dossier's refresh control and on the page's "Rename" works there. A saved
// article in the reader keeps its title and "Add to Brain" whole too.
TEST_F(MeetingRootViewDesktop, AtTheMinimumSizeADossiersAPagesAndAnArticlesHeadersKeepTheirControlsWhole)
{
    const auto write
        = [&](const QString& relative, const QByteArray& text) { return writeArchiveFile(relative, text); };
    IndexEntry entry;
    entry.kind = IndexKind::people();
    entry.canonicalName = QStringLiteral("Dana Whitfield");
    entry.lastUpdated = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    entry.body = QStringLiteral("# Dana Whitfield\n\nLeads sales.\n");
    // a generated dossier: its refresh control names the model, wider than the bare icon
    entry.generation = GenerationMetadata { QStringLiteral("qwen3-4b-instruct"), QStringLiteral("dossier"),
        QStringLiteral("abc123"), QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC) };
    write(QStringLiteral(".indexes/people/dana-whitfield.md"), IndexEntryFile::render(entry).toUtf8());
    const QString page = write(
        QStringLiteral("wikis/people/alex-kim.md"), "---\ntype: person\n---\n\n# Alex Kim\n\nWorks with [[Dana]].\n");
    ASSERT_TRUE(showWindow());
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    ASSERT_TRUE(resizedToWidth(narrowestDockedWidth));
    settle();
    const auto shown = [&](const char* name) -> QWidget* {
        for (auto* view : window().findChildren<QWidget*>(QString::fromUtf8(name))) {
            if (view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    };

    // a saved web article in the reader: its title and "Add to Brain" whole
    MeetingTranscript article(QStringLiteral("How local models change note taking"), QDateTime::currentDateTime());
    article.setArticleBody(QStringLiteral("A long article body.\n\nSecond paragraph."));
    article.sourceURL = QStringLiteral("https://example.org/articles/local-models");
    state().openFile(writeArchiveFile(QStringLiteral("2026-01-01/local-models.md"),
        MeetingMarkdownWriter::renderReaderMarkdown(article, *article.articleBody()).toUtf8()));
    ASSERT_TRUE(spinUntil([&] { return shownDocument() != nullptr; }));
    settle();
    xtestpointer::pumpEvents(200);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-minimum-reader-header"));
    auto* readerHeader = shownDocument()->findChild<QWidget*>(QStringLiteral("header"));
    ASSERT_NE(readerHeader, nullptr);
    headercontrols::expectWhole(readerHeader,
        { shownDocument()->titleField(), shownDocument()->findChild<QPushButton*>(QStringLiteral("addToBrain")) });
    EXPECT_GE(shownDocument()->titleField()->width(), MeetingTabContentView::titleMinimumWidth);

    // the dossier
    state().openIndexEntry(IndexKind::people(), QStringLiteral("dana-whitfield"));
    QWidget* dossier = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dossier = shown("indexEntryView")) != nullptr; }));
    settle();
    xtestpointer::pumpEvents(200);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-minimum-dossier-header"));
    auto* dossierHeader = dossier->findChild<QWidget*>(QStringLiteral("indexEntryHeader"));
    ASSERT_NE(dossierHeader, nullptr);
    auto* viewport = qobject_cast<QAbstractScrollArea*>(dossier)->viewport();
    EXPECT_LE(dossierHeader->mapTo(viewport, QPoint(dossierHeader->width(), 0)).x(), viewport->width())
        << "the header reaches past the column";
    auto* refresh = dossier->findChild<QAbstractButton*>(QStringLiteral("refreshButton"));
    headercontrols::expectWhole(dossierHeader,
        { dossier->findChild<QLabel*>(QStringLiteral("entryName")), refresh,
            dossier->findChild<QLabel*>(QStringLiteral("kindName")),
            dossier->findChild<QLabel*>(QStringLiteral("updatedText")) });
    EXPECT_NE(refresh->findChild<QLabel*>(QStringLiteral("generationModel")), nullptr) << "the control names the model";
    EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(dossier)->horizontalScrollBar()->maximum(), 0)
        << "the page scrolls sideways";
    clickOn(refresh);
    ASSERT_TRUE(spinUntil([&] { return state().pendingDossierApply().has_value(); }))
        << "the refresh control took no click";
    EXPECT_EQ(state().pendingDossierApply()->canonicalName, QStringLiteral("Dana Whitfield"));
    settle();

    // the page
    state().openGeneratedWikiPage(page);
    QWidget* pageView = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QWidget* scroll = shown("pageScrollArea");
        pageView = scroll != nullptr ? scroll->parentWidget() : nullptr;
        return pageView != nullptr;
    }));
    settle();
    xtestpointer::pumpEvents(200);
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootView-minimum-page-header"));
    auto* pageHeader = pageView->findChild<QWidget*>(QStringLiteral("pageHeader"));
    ASSERT_NE(pageHeader, nullptr);
    auto* pageScroll = pageView->findChild<QScrollArea*>(QStringLiteral("pageScrollArea"));
    ASSERT_NE(pageScroll, nullptr);
    EXPECT_LE(
        pageHeader->mapTo(pageScroll->viewport(), QPoint(pageHeader->width(), 0)).x(), pageScroll->viewport()->width())
        << "the header reaches past the column";
    auto* rename = pageView->findChild<QPushButton*>(QStringLiteral("renameButton"));
    auto* saveStatus = pageView->findChild<QLabel*>(QStringLiteral("saveStatusLabel"));
    ASSERT_NE(saveStatus, nullptr);
    ASSERT_FALSE(saveStatus->text().isEmpty());
    headercontrols::expectWhole(pageHeader,
        { pageView->findChild<QLabel*>(QStringLiteral("pageTitle")), rename,
            pageView->findChild<QWidget*>(QStringLiteral("entityTypePicker")), saveStatus });
    clickOn(rename);
    auto* renameField = pageView->findChild<QLineEdit*>(QStringLiteral("renameField"));
    ASSERT_NE(renameField, nullptr);
    EXPECT_TRUE(spinUntil([&] { return renameField->isVisible(); })) << "\"Rename\" took no click";
}

TEST_F(MeetingRootViewDesktop, AMeetingTitleWiderThanItsFieldShowsFromItsFirstLetter)
{
    ASSERT_TRUE(showWindow());
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    state().openFile(writeNote(QStringLiteral("adhoc.md"), QStringLiteral("Ad Hoc Meeting — 12:12")));
    window().resize(window().minimumSize());
    settle();
    auto* title = window().findChild<QLineEdit*>(QStringLiteral("meetingTitle"));
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(spinUntil([&] { return title->isVisible(); }));
    // a name given from elsewhere while the field is narrower than it
    state().activeTab()->transcript()->setMeetingName(QStringLiteral("Ad Hoc Meeting — 12:13"));
    settle();
    ASSERT_EQ(title->text(), QStringLiteral("Ad Hoc Meeting — 12:13"));
    ASSERT_GT(title->fontMetrics().horizontalAdvance(title->text()), title->width())
        << "the field is wide enough to show it whole";
    saveScreenshot(title->grab(), QStringLiteral("MeetingRootView-narrow-meeting-title"));
    // the text is laid out from the field's left edge: its cursor stands before the "A"
    EXPECT_EQ(title->cursorPosition(), 0);
    EXPECT_LE(title->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), 8);
}

// The way a new user lost an edit: a meeting recorded and stopped, its note changed in another
// program while the tab is open, then the Home tab chosen. The tab shows the edit without a click,
// and neither the switches nor closing the window write over it.
TEST_F(MeetingRootViewDesktop, ANoteEditedInAnotherProgramKeepsTheEditThroughTabSwitches)
{
    ASSERT_TRUE(showWindow());
    const QString file = recordAndStop(QStringLiteral("Design review"));
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(bytesOf(file).contains("*No notes.*"));
    ASSERT_NE(shownDocument(), nullptr);

    editWithSed(file, QStringLiteral("s/^\\*No notes\\.\\*$/Edited in another program./"));
    const QByteArray edited = bytesOf(file);
    ASSERT_TRUE(edited.contains("Edited in another program.")) << edited.toStdString();
    EXPECT_TRUE(spinUntil([&] { return shownNotes() == QStringLiteral("Edited in another program."); }, 10s))
        << shownNotes().toStdString();

    clickOn(chipsOf<HomeTabView>().first());
    ASSERT_TRUE(spinUntil([&] { return state().selectedSurface() == MeetingSurface::home(); }));
    EXPECT_EQ(bytesOf(file), edited);
    xtestpointer::pumpEvents(QApplication::doubleClickInterval() + 100);
    clickOn(chipsOf<FileTabView>().first());
    ASSERT_TRUE(spinUntil([&] { return state().activeTab() != nullptr; }));
    settle();
    EXPECT_EQ(shownNotes(), QStringLiteral("Edited in another program."));
    EXPECT_EQ(bytesOf(file), edited);

    requestWindowManagerClose(&window());
    ASSERT_TRUE(spinUntil([&] { return !window().isVisible(); }, 10s));
    settle();
    EXPECT_EQ(bytesOf(file), edited);
}

// Both changed: the tab's title typed in the window, the body changed in another program. The
// file stays as the other program left it, the window's version goes beside it, and the tab says
// so with a button to the other version.
TEST_F(MeetingRootViewDesktop, WhenBothChangedTheTabKeepsBothAndSaysSo)
{
    ASSERT_TRUE(showWindow());
    const QString file = recordAndStop(QStringLiteral("Budget"));
    ASSERT_FALSE(file.isEmpty());
    auto* document = shownDocument();
    ASSERT_NE(document, nullptr);
    clickOn(document->titleField());
    keyboard.tapKeysym(XK_End);
    keyboard.typeText(" plan");
    ASSERT_TRUE(
        spinUntil([&] { return state().activeTab()->transcript()->meetingName() == QStringLiteral("Budget plan"); }));

    editWithSed(file, QStringLiteral("s/^\\*No notes\\.\\*$/Theirs./"));
    const QByteArray theirs = bytesOf(file);
    settle();
    clickOn(chipsOf<HomeTabView>().first());
    ASSERT_TRUE(spinUntil([&] { return state().selectedSurface() == MeetingSurface::home(); }));
    EXPECT_EQ(bytesOf(file), theirs);
    const QStringList copies
        = QDir(QFileInfo(file).absolutePath()).entryList({ QStringLiteral("budget (conflict *).md") });
    ASSERT_EQ(copies.size(), 1) << QDir(QFileInfo(file).absolutePath()).entryList().join(u' ').toStdString();
    const QString copy = QFileInfo(file).absoluteDir().filePath(copies.first());
    EXPECT_TRUE(bytesOf(copy).startsWith("# Budget plan\n"));

    xtestpointer::pumpEvents(QApplication::doubleClickInterval() + 100);
    clickOn(chipsOf<FileTabView>().first());
    ASSERT_TRUE(
        spinUntil([&] { return shownDocument() != nullptr && shownDocument()->fileNoticeStrip()->isVisible(); }));
    document = shownDocument();
    EXPECT_EQ(document->fileNoticeText()->text(),
        QStringLiteral("This note was changed in another program. Your version was saved "
                       "beside it as \u201C")
            + copies.first() + QStringLiteral("\u201D."));
    ASSERT_TRUE(document->fileNoticeOpenOther()->isVisible());
    settle(); // the new surface's bodies are shown on a later turn
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingTabConflictNotice")));

    clickOn(document->fileNoticeOpenOther());
    ASSERT_TRUE(spinUntil([&] { return state().tabs().size() == 2 && state().activeTab() == state().tabs().last(); }));
    EXPECT_EQ(state().activeTab()->fileURL(), file);
    settle();
    EXPECT_EQ(shownNotes(), QStringLiteral("Theirs."));
    EXPECT_EQ(bytesOf(file), theirs);
}
