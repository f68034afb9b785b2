// The note bodies driven as a user does, with the real pointer and keys: the consent step of
// Ctrl+N's quick note in the real main window with the real clipboard, the summary's panel, a
// rename in the speaker review, and a wide table. Pictures of the consent step, the summary panel
// and the table are saved for review.
#include "NoteBodiesRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MeetingRoad.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "Cleanup/TextCleanupManager.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/NoteDateFormatter.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Screenshots.h"
#include "UI/Components/CopyButton.h"
#include "UI/MainWindow/AirtableTablePreviewView.h"
#include "UI/MainWindow/ConsentDialogView.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/MainWindow/NavTabContentView.h"
#include "UI/MainWindow/SpeakerReviewRow.h"
#include "UI/WidgetAppWindows.h"
#include "support/PasteTargetProcess.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include "support/XTestKeyboard.h"

using namespace notebodies;

namespace {

// The fixture puts the note bodies on real widget windows and acts on them through the X pointer
// and keyboard. The tests show a view, wait until it is on screen, click or type, and then compare
// what the widgets show with what lies behind them: settings, the running model service, the
// transcript, the saved note or the clipboard. Clicks go through clickOn() or clickOnRowOf(),
// which let the views settle before the next check. Sessions put in `started` and platform
// services replaced by a test are cleaned up in the destructor.
class MeetingNoteBodiesDesktop : public NoteBodiesRig {
protected:
    MeetingNoteBodiesDesktop()
        : NoteBodiesRig(desktopWindows())
    {
    }
    ~MeetingNoteBodiesDesktop() override
    {
        // The sessions are stopped while the base class, with its archive and application object,
        // is still alive. Waiting with spinUntil keeps events running, so a stop that needs this
        // thread's event loop can finish.
        for (const auto& session : started) {
            const QFuture<void> stop = session->stop();
            spinUntil([&stop] { return stop.isFinished(); });
        }
        DesktopPlatform::install(savedServices);
        drainEvents();
    }

    // Static, because the constructor passes its result to the base class before this object's own
    // members exist.
    static std::shared_ptr<AppWindows> desktopWindows() { return std::make_shared<WidgetAppWindows>(); }

    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // click.
    void clickOn(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        clickAt(centreOf(widget));
        settle();
    }
    void clickOnRowOf(QAbstractItemView* list, int row)
    {
        // visualRect() is in viewport coordinates, so the point is mapped through the viewport and
        // not the list. Nothing is scrolled here: the row must already be in view.
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        clickAt(list->viewport()->mapToGlobal(rect.center()));
        settle();
    }

    // Taken when the fixture is made, before a test body can install services of its own.
    DesktopPlatform::Services savedServices = DesktopPlatform::services();
    windowedits::SessionMaker sessions { archive.root() };
    QList<std::shared_ptr<MeetingSession>> started;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingNoteBodiesDesktop, AQuickNoteAsksForConsentWhoseCopyAndStartWorkWithThePointer)
{
    // A copy of the current services with only the pasteboard exchanged, so the other services
    // stay as they were.
    DesktopPlatform::Services services = savedServices;
    auto clipboard = std::make_shared<QtClipboardPasteboard>();
    services.pasteboard = clipboard;
    DesktopPlatform::install(services);
    auto controller = appState->meeting().meetingTranscriptWindowController();
    QStringList startedNames;
    // Set before show(), since the window state copies the hooks then. The session is also kept in
    // `started`, so that the destructor stops it.
    controller->onStartRecording = [&](const QString& name, const std::optional<DetectedMeeting>&) {
        startedNames << name;
        auto session = sessions.startedSession(name);
        started << session;
        return session;
    };
    controller->show();
    auto* windows = dynamic_cast<WidgetAppWindows*>(&appState->windows());
    ASSERT_NE(windows, nullptr);
    ASSERT_TRUE(spinUntil([&] {
        return windows->hasMainWindow() && windows->mainWindow().isVisible() && windows->mainWindow().isActiveWindow();
    }));
    MeetingWindowState& windowState = *controller->windowState();

    const QDateTime at(QDate(2026, 7, 15), QTime(14, 5), Qt::UTC);
    // A fixed clock makes the note's name predictable. The expected text below comes from the same
    // formatter, so the machine's locale and time zone don't matter.
    windowState.recordingNameClock = [at] { return at; };
    windowState.startNewNote();
    MeetingRootView& root = windows->mainWindow().rootView();
    ASSERT_TRUE(spinUntil([&] { return root.presentedSheet() && root.presentedSheet()->isVisible(); }));
    QDialog* sheet = root.presentedSheet();
    auto* consent = sheet->findChild<ConsentDialogView*>(QStringLiteral("ConsentDialogView"));
    ASSERT_NE(consent, nullptr);
    settle();
    EXPECT_TRUE(saveScreenshot(sheet->grab(), QStringLiteral("consent-dialog")));
    // Copied before Start is clicked, to compare it later with the name the recording hook
    // receives.
    const std::optional<QString> parked = windowState.pendingRecordingName;
    ASSERT_TRUE(parked.has_value());
    EXPECT_EQ(*parked, QStringLiteral("Quick Note \u2014 ") + NoteDateFormatter::system().endText(at));

    clickOn(consent->copyButton());
    EXPECT_EQ(consent->copyButton()->text(), QStringLiteral("Copied!"));
    const std::optional<QList<PasteboardService::Item>> items = clipboard->items();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(clipboard->string(), ConsentDialogView::disclosureText());

    clickOn(consent->startButton());
    ASSERT_TRUE(spinUntil([&] { return !startedNames.isEmpty(); }));
    EXPECT_EQ(startedNames, QStringList { *parked });
    EXPECT_TRUE(spinUntil([&] { return !root.presentedSheet(); }));

    // another application reads exactly the disclosure
    PasteTargetProcess reader({ QStringLiteral("--print-clipboard") });
    ASSERT_TRUE(reader.waitUntilReady());
    // Under X11 the application that owns the clipboard delivers its content on request. This
    // process must therefore keep handling events while the reader asks, which spinUntil does.
    EXPECT_TRUE(spinUntil([&] {
        return reader.lines().contains(QStringLiteral("clipboard:") + ConsentDialogView::disclosureText());
    })) << reader.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MeetingNoteBodiesDesktop, TheSummaryPanelTakesTheModelAndThePromptFromThePointerAndKeys)
{
    auto transcript
        = meeting(spoken({ { "Dana", 0, "We ship on Friday." }, { "<me>", 5, "I will write the notes." } }));
    transcript->setSummary(QStringLiteral("### Launch\n- ships Friday\n- notes by me"));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::summary, QSize(900, 900)));
    auto* customize = find<QToolButton>(QStringLiteral("customizeSummary"));
    clickOn(customize);
    auto* panel = find(QStringLiteral("summaryPromptPanel"));
    // The panel counts as visible while its height is still capped. QWIDGETSIZE_MAX is Qt's value
    // for no limit, so waiting for it means the controls have their full room before they are
    // clicked.
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible() && panel->maximumHeight() == QWIDGETSIZE_MAX; }));
    EXPECT_TRUE(view->showSummaryPrompt());

    auto* picker = find<QComboBox>(QStringLiteral("summaryModelPicker"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"));
    clickOn(picker);
    ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible(); }));
    // Gives the opened list time to settle on the screen before one of its entries is clicked.
    xtestpointer::pumpEvents(200);
    clickOnRowOf(picker->view(), picker->findText(QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)")));
    ASSERT_TRUE(spinUntil([&] { return !picker->view()->isVisible(); }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)"));
    // The choice has to arrive in two places: the running manager, and the settings key that keeps
    // it.
    EXPECT_EQ(cleanupManager->selectedCleanupModelKind(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    EXPECT_EQ(standard->string(QStringLiteral("selectedCleanupModelKind")), QStringLiteral("qwen35_2b_q4_k_m"));

    auto* prompt = find<QPlainTextEdit>(QStringLiteral("summaryPromptEditor"));
    clickOn(prompt);
    // The click put the caret wherever the editor's centre is. Ctrl+End moves it behind the last
    // character, so the typed words are appended as the expected text has them.
    keyboard.tapKeysym(XK_End, XK_Control_L);
    keyboard.typeText(" Keep it short.");
    settle();
    // No save step comes between typing and this check: the edit itself must have stored the
    // prompt.
    EXPECT_EQ(standard->string(QStringLiteral("meetingSummaryPrompt")),
        AppSettings::defaultMeetingSummaryPrompt + QStringLiteral(" Keep it short."));
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("summary-panel")));

    clickOn(find<QToolButton>(QStringLiteral("resetSummaryPrompt")));
    // The reset must reach both the stored prompt and the text in the open editor.
    EXPECT_EQ(standard->string(QStringLiteral("meetingSummaryPrompt")), AppSettings::defaultMeetingSummaryPrompt);
    EXPECT_EQ(prompt->toPlainText(), AppSettings::defaultMeetingSummaryPrompt);

    clickOn(customize);
    EXPECT_TRUE(spinUntil([&] { return !panel->isVisible(); }));
}

// A meeting shown inside an index tab is given the running local-model service too: a model
// chosen there changes the service, not only the stored key.
TEST_F(MeetingNoteBodiesDesktop, AModelChosenInAMeetingInsideAnIndexTabReachesTheRunningService)
{
    auto transcript = meeting(spoken({ { "Dana", 0, "We ship on Friday." } }));
    transcript->setSummary(QStringLiteral("### Launch\n- ships Friday"));
    // The index tab opens the meeting by its path, so the note has to be on disk first, and the
    // path is given relative to the archive root.
    const auto file = MeetingMarkdownWriter::write(*transcript, archive.root());
    ASSERT_TRUE(file.has_value());
    state.openMeetingInNewIndexTab(QDir(archive.root()).relativeFilePath(*file));
    ASSERT_EQ(state.indexTabs().size(), 1);

    window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    // The tab view receives the service here; the meeting view it creates later must pass a chosen
    // model on to this same object.
    auto* nav = new NavTabContentView(state.indexTabs().first(), state, cleanupManager);
    column->addWidget(nav);
    window->resize(900, 900);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return window->windowHandle()->isExposed() && window->isActiveWindow(); }));
    // the document view has no meta-object of its own: it is known by its object name
    ASSERT_TRUE(spinUntil(
        [&] { return nav->content() && nav->content()->objectName() == QLatin1String("MeetingTabContentView"); }));
    // The view came from the tab and not from the rig's show(), so the rig's pointer is set by
    // hand. The name check above is what justifies the unchecked cast.
    view = static_cast<MeetingTabContentView*>(nav->content());
    view->setSelectedContentTab(MeetingContentTab::summary);
    settle();

    clickOn(find<QToolButton>(QStringLiteral("customizeSummary")));
    auto* panel = find(QStringLiteral("summaryPromptPanel"));
    ASSERT_TRUE(spinUntil([&] { return panel->isVisible() && panel->maximumHeight() == QWIDGETSIZE_MAX; }));
    auto* picker = find<QComboBox>(QStringLiteral("summaryModelPicker"));
    clickOn(picker);
    ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible(); }));
    xtestpointer::pumpEvents(200);
    clickOnRowOf(picker->view(), picker->findText(QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)")));
    ASSERT_TRUE(spinUntil([&] { return !picker->view()->isVisible(); }));
    EXPECT_EQ(cleanupManager->selectedCleanupModelKind(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
}

TEST_F(MeetingNoteBodiesDesktop, ATypedNameAndReturnRenameASpeaker)
{
    auto transcript = meeting(
        spoken({ { "Speaker 1", 5, "Alpha one." }, { "<me>", 8, "Mine." }, { "Speaker 1", 12, "Alpha two." } }));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::transcript));
    settle();
    // Two segments belong to Speaker 1 and one to the user, yet there is one row: segments of a
    // speaker share it, and the user's own get none.
    ASSERT_EQ(view->speakerReviewRows().size(), 1);
    QLineEdit* field = view->speakerReviewRows()[0]->nameField();
    clickOn(field);
    // With the old text selected, typing replaces it; otherwise the new name would be inserted
    // into the old one.
    keyboard.tapKeysym(XK_a, XK_Control_L);
    keyboard.typeText("Dana Whitfield");
    settle();
    // Typing changes only the draft. The transcript is checked after Return, which applies the
    // name to both of the speaker's segments and leaves the user's alone.
    EXPECT_EQ(view->speakerLabelDrafts().value(QStringLiteral("Speaker 1")), QStringLiteral("Dana Whitfield"));
    keyboard.tapKeysym(XK_Return);
    settle();
    EXPECT_EQ(transcript->segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Dana Whitfield")));
    EXPECT_EQ(transcript->segments()[2].speaker, SpeakerLabel::remote(QStringLiteral("Dana Whitfield")));
    EXPECT_EQ(transcript->segments()[1].speaker, SpeakerLabel::me());
    // The rows are fetched from the view again on each try, because a rename can rebuild them;
    // `field` is not used after this point.
    ASSERT_TRUE(spinUntil([&] {
        return view->speakerReviewRows().size() == 1
            && view->speakerReviewRows()[0]->item().displayName == QStringLiteral("Dana Whitfield");
    }));
    EXPECT_TRUE(read(*tab->fileURL()).contains(QStringLiteral("Dana Whitfield")));
    // Two segments changed, but the rename is saved once.
    EXPECT_EQ(noteSaves(), 1);
}

TEST_F(MeetingNoteBodiesDesktop, AWideTableScrollsSidewaysWithItsColumnsInBounds)
{
    AirtableTablePreview table;
    table.name = QStringLiteral("Partner pipeline");
    for (int c = 0; c < 12; ++c) {
        // The fourth header stays empty, to be shown as "Untitled".
        table.headers << (c == 3 ? QString() : QStringLiteral("Column %1").arg(c + 1));
    }
    table.headers[0] = QStringLiteral("Company");
    for (int r = 0; r < 40; ++r) {
        QStringList row { QStringLiteral("Partner %1").arg(r + 1) };
        // The rows have 12, 13 or 14 cells in turn: r = 0 gives 12, r = 1 gives 13, r = 2 gives
        // 14. The grid must still have 12 columns, one for each header.
        for (int c = 1; c < 12 + (r % 3); ++c) {
            row << (c == 2 ? QStringLiteral("A long note about partner %1 that wraps over more lines than a cell "
                                            "shows, so the rest is cut off "
                                            "at the third line of the cell.")
                                 .arg(r + 1)
                           : QStringLiteral("v%1.%2").arg(r + 1).arg(c + 1));
        }
        table.rows << row;
    }
    AirtableTablePreviewView preview(table);
    preview.resize(900, 600);
    preview.show();
    ASSERT_TRUE(spinUntil([&] { return preview.windowHandle() && preview.windowHandle()->isExposed(); }));
    settle();
    EXPECT_EQ(preview.titleLabel()->text(), QStringLiteral("Partner pipeline"));
    EXPECT_EQ(preview.recordCountLabel()->text(), QStringLiteral("40 records"));
    QTableView* grid = preview.grid();
    ASSERT_EQ(grid->model()->columnCount(), 12);
    ASSERT_EQ(grid->model()->rowCount(), 40);
    EXPECT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Untitled"));
    for (int c = 0; c < 12; ++c) {
        EXPECT_GE(grid->columnWidth(c), 140);
        EXPECT_LE(grid->columnWidth(c), 240);
    }
    EXPECT_EQ(grid->columnWidth(2), 240) << "the long notes column is as wide as a column gets";
    const int line = QFontMetrics(grid->font()).lineSpacing();
    // With a line spacing of 17 pixels the row is 3 * 17 + 16 = 67 pixels high.
    EXPECT_EQ(grid->rowHeight(0), 3 * line + 16) << "the long note is cut to three lines";
    EXPECT_TRUE(saveScreenshot(preview.grab(), QStringLiteral("table-preview-wide")));

    QScrollBar* sideways = grid->horizontalScrollBar();
    // Twelve columns of at least 140 pixels need 1680, far more than the 900 of the preview, so
    // there must be room to scroll.
    ASSERT_GT(sideways->maximum(), 0);
    // Both positions are relative to their viewports and move with the scroll bar, so header and
    // cell can be compared before and after scrolling.
    const int headerBefore = grid->horizontalHeader()->sectionViewportPosition(5);
    const int cellBefore = grid->visualRect(grid->model()->index(0, 5)).left();
    EXPECT_EQ(headerBefore, cellBefore);
    scrollAt(centreOf(grid->viewport()), WheelDirection::right, 5);
    ASSERT_TRUE(spinUntil([&] { return sideways->value() > 0; }));
    EXPECT_EQ(
        grid->horizontalHeader()->sectionViewportPosition(5), grid->visualRect(grid->model()->index(0, 5)).left());
    // The equality above would also hold if neither had moved; this shows that the header really
    // went left.
    EXPECT_LT(grid->horizontalHeader()->sectionViewportPosition(5), headerBefore);
}
