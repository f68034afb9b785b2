// The generation console over the main window, driven as a user would: a real run fed with
// scripted engine events, the console scaled into an 800 × 600 window, real clicks and keys
// through the scaled scene, pictures of its states for a reviewer.
#include "Support/BackgroundWork.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "MainWindow/WikiGenerationRun.h"
#include "MainWindow/WikiGenerationRunTestSupport.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/MainWindow/WikiGenerationOverlay.h"
#include "UI/WidgetAppWindows.h"

#include "ArtworkProbe.h"
#include "Screenshots.h"
#include "UI/Components/AppArtwork.h"
#include "UI/MainWindow/WikiGenerationConsoleParts.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QWindow>
#include <algorithm>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using runtest::Progress;

namespace {

// Drives the generation console inside the real main window with a real pointer and keyboard,
// while the tests feed events straight into a run. The fixture builds the app over its own archive
// and brings the window's content to 800 × 600, where an overlay shows the console scaled down in
// a graphics scene. Clicks therefore go through screenPoint(), which maps a widget's point to the
// screen. Window tests call showWindow(), then showRun(), change the run and settle() before they
// read widgets; others build the sheet or its mascot alone.
class WikiGenerationConsoleSheetDesktop : public appstatetest::AppStateRig {
protected:
    WikiGenerationConsoleSheetDesktop()
    {
        // A fixed default locale keeps texts that Qt formats by locale the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // With no opening animation a picker's list is at its final place as soon as it is
        // visible, which pick() relies on when it works out where to click.
        QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
        // The folder exists and is stored as the save directory before build(), so anything that
        // reads the setting while the app is put together finds it.
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        auto deps = dependencies();
        // The app and the fixture share one window owner, which is how window() reaches the window
        // that the controller opens.
        deps.windows = desktop;
        controller = build(deps).meeting().meetingTranscriptWindowController();
    }
    ~WikiGenerationConsoleSheetDesktop() override
    {
        // This body runs before the fixture's members are destroyed, so callbacks queued by
        // background work are delivered while the controller and the windows still exist.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        QLocale::setDefault(previousLocale);
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }
    // Notes land in one day folder, so two names give two neighbouring files, and a repeated name
    // rewrites the file.
    QString writeNote(const QString& name) const
    {
        const QString file = archive() + QStringLiteral("/2026-01-01/") + name;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("# Note\n\nSome words.\n");
        return file;
    }

    // The main window on screen with its content at 800 × 600.
    bool showWindow()
    {
        controller->show();
        // The checks short-circuit: without a main window the wait, whose condition dereferences
        // window(), never starts. Being active matters because real key presses go to the window
        // that has the focus.
        if (!desktop->hasMainWindow() || !spinUntil([this] {
                return window().isVisible() && window().windowHandle()->isExposed() && window().isActiveWindow()
                    && window().isFramePlaced();
            })) {
            return false;
        }
        // after the window manager's own move and fit
        settle();
        // Resizes by the difference, so that whatever the window adds around its content is kept.
        // With a window of 1000 × 700 and a root of 1000 × 670 it asks for 800 × 630, which leaves
        // the root 800 × 600.
        window().resize(window().size() - root().size() + QSize(800, 600));
        // Checked once more after settling, because a window manager may still answer with another
        // size. The caller then gets false instead of a console at an unexpected scale.
        return spinUntil([this] { return root().size() == QSize(800, 600); }) && settle()
            && root().size() == QSize(800, 600);
    }
    // Returns true in every case, so that it can stand inside the && chain of showWindow(). After
    // the queued events it goes on pumping for a while, which lets answers from the window system
    // come in as well.
    bool settle()
    {
        drainEvents();
        xtestpointer::pumpEvents(100);
        return true;
    }
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingRootView& root() { return window().rootView(); }
    WikiGenerationConsoleSheet* console()
    {
        // Null when the overlay holds no console or one of another type; showRun() waits on that.
        return dynamic_cast<WikiGenerationConsoleSheet*>(root().overlay()->console());
    }

    // Hands the run to the root view and returns once its console is embedded in the scene at full
    // opacity. The wait tests each pointer first, since the sheet or its proxy may not be there
    // yet. The same run comes back, so a test can create and show one in a single statement.
    std::shared_ptr<WikiGenerationRun> showRun(std::shared_ptr<WikiGenerationRun> run)
    {
        controller->windowState()->setIsGeneratingMeetingWiki(true);
        root().setWikiGenerationRun(run);
        settle();
        // faded in
        EXPECT_TRUE(spinUntil([this] {
            auto* shown = console();
            return shown != nullptr && shown->graphicsProxyWidget() != nullptr
                && shown->graphicsProxyWidget()->opacity() == 1.0;
        }));
        return run;
    }

    // Where a point of a widget inside the scaled console (or one of its popups) is on screen.
    QPoint screenPoint(QWidget* widget, QPoint point)
    {
        // The topmost widget within the scene: the sheet itself or a popup such as a picker's
        // list, which the scene embeds in a proxy of its own. Taking the sheet's proxy for a popup
        // would put the click in the wrong place.
        QWidget* top = widget->window();
        QGraphicsProxyWidget* proxy = top->graphicsProxyWidget();
        EXPECT_NE(proxy, nullptr) << widget->objectName().toStdString();
        // EXPECT records the failure but carries on, so a null proxy has to be turned away before
        // it is used.
        if (proxy == nullptr) {
            return {};
        }
        // From widget to its top level, from there through the proxy into the scene, then through
        // the view to the screen. The scale comes in on the way: at 0.7333, two points 100 apart
        // in the console are about 73 pixels apart on screen.
        const QPointF inScene = proxy->mapToScene(QPointF(widget->mapTo(top, point)));
        WikiGenerationOverlay* view = root().overlay();
        return view->viewport()->mapToGlobal(view->mapFromScene(inScene));
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on. isVisible() stays
    // true for a row scrolled out of sight, so callers first bring rows into view with
    // ensureWidgetVisible().
    void clickOn(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        clickAt(screenPoint(widget, widget->rect().center()));
        settle();
    }
    // findChild() searches all descendants and gives null when the name or the type does not fit.
    // The EXPECT puts the wanted name into the log before a caller uses the result.
    template <class T = QWidget> T* named(QWidget* inside, const QString& name)
    {
        T* found = inside->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // The draft item's id, written without braces, is part of the row's object name, so a test
    // gets from the draft to the row. The lookup is done afresh at each call and so does not
    // depend on a row widget staying the same.
    QWidget* row(const QUuid& id)
    {
        return named(console(), QStringLiteral("reviewRow-") + id.toString(QUuid::WithoutBraces));
    }
    // One button in two roles: it reads Stop while the run works and Close after it has stopped.
    // The object name stays the same, so the lookup does not depend on the text.
    QPushButton* titleButton() { return named<QPushButton>(console(), QStringLiteral("stopOrCloseButton")); }

    // Picks a picker's entry with the pointer: open the list, click the row.
    void pick(QComboBox* picker, const QString& title)
    {
        ASSERT_NE(picker, nullptr);
        clickOn(picker);
        QAbstractItemView* list = picker->view();
        ASSERT_TRUE(spinUntil([list] { return list->isVisible(); }));
        settle();
        // findText() gives the first match, so a title listed under more than one heading is
        // clicked at its first place.
        const int index = picker->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        // visualRect() is in the coordinates of the list's viewport, hence the viewport and not
        // the list in the mapping that follows.
        const QRect item = list->visualRect(picker->model()->index(index, 0));
        clickAt(screenPoint(list->viewport(), item.center()));
        // The click has been taken once the list closes; reading the row earlier could still show
        // the old choice.
        ASSERT_TRUE(spinUntil([list] { return !list->isVisible(); }));
        settle();
    }

    bool saveConsolePicture(const QString& state)
    {
        return saveScreenshot(window().grab(), QStringLiteral("WikiGenerationConsoleSheet-") + state);
    }

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
    // Default-constructed, which copies the default locale in force before the constructor body
    // changes it.
    QLocale previousLocale;
    XTestKeyboard keyboard;
};

// A draft whose entities start linked (Bram), kept (Orbit) and kept (Nova).
GeneratedWikiReviewDraft reviewDraft()
{
    GeneratedWikiReviewDraft draft = runtest::sampleDraft();
    GeneratedWikiReviewEntityDraft nova;
    nova.id = runtest::id(3);
    nova.name = QStringLiteral("Nova");
    nova.type = QStringLiteral("Company");
    nova.confidence = QStringLiteral("High");
    nova.context = QStringLiteral("A startup the team met.");
    draft.entities.append(nova);
    // One match gives the row its suggestion0 control, which the review test expects to be
    // disabled after a discard. The reason is keyed by the text of the match.
    draft.entities[1].suggestedMatches = { QStringLiteral("Orbit Labs") };
    draft.entities[1].suggestedMatchReasons
        = { { QStringLiteral("Orbit Labs"), QStringLiteral("Same name in last week's notes.") } };
    return draft;
}

} // namespace

TEST_F(WikiGenerationConsoleSheetDesktop, TheTerminalFollowsTheTokensAndStopLeavesTheStoppedPanel)
{
    ASSERT_TRUE(showWindow());
    auto run = showRun(std::make_shared<WikiGenerationRun>(writeNote(QStringLiteral("standup.md")), archive(), 1));
    WikiGenerationConsoleSheet* sheet = console();
    ASSERT_NE(sheet, nullptr);
    // Height is the tighter side: 528 / 720 gives 0.7333, and at that scale the sheet's width of
    // 980 takes about 719 of the 800 pixels.
    EXPECT_NEAR(root().overlay()->shownScale(), 0.7333, 0.0005)
        << "(600 - 72) / 720; root " << root().width() << "x" << root().height() << ", overlay "
        << root().overlay()->width() << "x" << root().overlay()->height();
    int cancels = 0;
    // The host has put its own callback here. It is copied before being replaced and called from
    // the wrapper, so Stop still cancels the run while the calls are counted.
    const auto hostCancel = sheet->onCancel;
    sheet->onCancel = [&cancels, hostCancel] {
        ++cancels;
        hostCancel();
    };
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("consoleScope"))->text(), QStringLiteral("meeting"));
    EXPECT_TRUE(named(sheet, QStringLiteral("minimizeButton"))->isVisible());

    run->handle(Progress::functionStarted(
        QStringLiteral("Extract entities"), QString(400, QLatin1Char('s')), QStringLiteral("Notes")));
    settle();
    QPlainTextEdit* terminal = sheet->terminalView();
    EXPECT_TRUE(terminal->toPlainText().contains(QStringLiteral("[step] Extract entities")));
    // 120 lines are more than the terminal shows at once, which gives the scroll bar a range to
    // follow. The line breaks come as tokens of their own.
    for (int line = 0; line < 120; ++line) {
        run->handle(Progress::token(QStringLiteral("line %1 of the model's output").arg(line)));
        run->handle(Progress::token(QStringLiteral("\n")));
    }
    settle();
    EXPECT_EQ(terminal->toPlainText(), run->terminalText());
    QScrollBar* bar = terminal->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest output stays in view";
    // A token without a line break has to lengthen the last line and leave the bar at its end.
    run->handle(Progress::token(QStringLiteral("one more")));
    settle();
    EXPECT_TRUE(terminal->toPlainText().endsWith(QStringLiteral("one more")));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(named<QLabel>(sheet, QStringLiteral("throughputText"))->text().endsWith(QStringLiteral("out/s")));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("working")));

    // Escape is refused while the run runs
    clickOn(terminal);
    // The click on the terminal has put the focus inside the console. Without it a surviving run
    // might only mean that the key went elsewhere.
    keyboard.tapKeysym(XK_Escape);
    settle();
    EXPECT_EQ(root().wikiGenerationRun(), run);

    ASSERT_EQ(titleButton()->text(), QStringLiteral("Stop"));
    clickOn(titleButton());
    EXPECT_EQ(cancels, 1);
    // Stopping is recorded as an error of the run, which is why the error panel comes up, under a
    // heading of its own for a stop.
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_EQ(console(), sheet) << "the stopped run keeps its console";
    EXPECT_TRUE(sheet->windows95ErrorPanel()->isVisible());
    EXPECT_FALSE(terminal->isVisible());
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("errorHeading"))->text(), QStringLiteral("Import stopped"));
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("errorMessage"))->text(), QStringLiteral("Cancelled"));
    // The output up to the stop is carried over into the error panel, down to the last token.
    EXPECT_TRUE(named<QPlainTextEdit>(sheet, QStringLiteral("errorTerminalView"))
                    ->toPlainText()
                    .endsWith(QStringLiteral("one more")));
    // Heights are in the sheet's own units, before scaling: 518 comes out at about 380 pixels on
    // screen.
    EXPECT_EQ(sheet->windows95ErrorPanel()->height(), 518);
    EXPECT_EQ(titleButton()->text(), QStringLiteral("Close"));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("failed")));

    clickOn(titleButton());
    EXPECT_EQ(cancels, 1) << "Close never cancels";
    // The root view lets go of the run at once, while the overlay hides only after its fade, hence
    // the wait in the next check.
    EXPECT_EQ(root().wikiGenerationRun(), nullptr);
    EXPECT_TRUE(spinUntil([this] { return !root().overlay()->isVisible(); })) << "faded out";
}

TEST_F(WikiGenerationConsoleSheetDesktop, TheReviewSendsExactlyTheClickedAndTypedDecisions)
{
    ASSERT_TRUE(showWindow());
    auto run = showRun(std::make_shared<WikiGenerationRun>(writeNote(QStringLiteral("standup.md")), archive(), 1));
    const GeneratedWikiReviewDraft draft = reviewDraft();
    // This future is the engine's side of the review: it stays open until the decisions are sent
    // and then holds exactly what was sent.
    QFuture<GeneratedWikiReviewDecision> engine = run->requestReview(draft);
    settle();
    WikiGenerationConsoleSheet* sheet = console();
    ASSERT_NE(sheet->reviewPaneView(), nullptr);
    EXPECT_TRUE(sheet->reviewPaneView()->isVisible());
    EXPECT_EQ(sheet->reviewPaneView()->height(), 516);
    EXPECT_EQ(
        named<QLabel>(sheet, QStringLiteral("consoleHeadline"))->text(), QStringLiteral("Approve imported entities"));
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("statusBarText"))->text(), QStringLiteral("Waiting for approval"));

    // References into the constant draft. The ids of these items name the rows and also key the
    // run's decisions.
    const auto& orbit = draft.entities[1];
    const auto& nova = draft.entities[2];
    const auto& lunch = draft.topics[1];
    const auto& tacos = draft.claims[1];
    auto* scroll = named<QScrollArea>(sheet, QStringLiteral("reviewScroll"));
    // an edit that "Keep all" takes back
    scroll->ensureWidgetVisible(row(tacos.id));
    // The scrolling has to be through before the row's place on screen is worked out, or the click
    // would land where the row used to be.
    settle();
    clickOn(named(row(tacos.id), QStringLiteral("discardButton")));
    // An ASSERT, because if the discard had not taken effect, the check after Keep all would pass
    // without showing anything.
    ASSERT_FALSE(run->reviewClaimDecisions().value(tacos.id).keep);
    EXPECT_EQ(named<QLabel>(row(tacos.id), QStringLiteral("rowStateLabel"))->text(), QStringLiteral("Discard Claim"));
    EXPECT_FALSE(named(row(tacos.id), QStringLiteral("targetPicker"))->isEnabled());
    clickOn(named(sheet, QStringLiteral("keepAllButton")));
    EXPECT_TRUE(run->reviewClaimDecisions().value(tacos.id).keep);
    EXPECT_EQ(named<QLabel>(row(tacos.id), QStringLiteral("rowStateLabel"))->text(), QStringLiteral("Keep Claim"));

    scroll->ensureWidgetVisible(row(orbit.id));
    settle();
    // Done after Keep all, which would take this discard back. Orbit stays discarded until the
    // decisions are sent.
    clickOn(named(row(orbit.id), QStringLiteral("discardButton")));
    EXPECT_EQ(named<QLabel>(row(orbit.id), QStringLiteral("rowStateLabel"))->text(), QStringLiteral("Discard Entity:"));
    EXPECT_FALSE(named(row(orbit.id), QStringLiteral("entityNameField"))->isEnabled());
    EXPECT_FALSE(named(row(orbit.id), QStringLiteral("suggestion0"))->isEnabled());

    scroll->ensureWidgetVisible(row(nova.id));
    settle();
    auto* novaName = named<QLineEdit>(row(nova.id), QStringLiteral("entityNameField"));
    clickOn(novaName);
    ASSERT_TRUE(spinUntil([novaName] { return novaName->hasFocus(); }));
    // Ctrl+A selects the old name so that typing replaces it; otherwise the new text would be
    // added to Nova.
    keyboard.tapKeysym(XK_a, XK_Control_L);
    keyboard.typeText("Nova Labs");
    // The run gets the name while it is typed, without Enter or a change of focus. The wait lets
    // the remaining keys arrive.
    ASSERT_TRUE(spinUntil(
        [&] { return run->reviewEntityDecisions().value(nova.id).proposedName == QStringLiteral("Nova Labs"); }));
    settle();
    // Each key changes the run's decision while the field is in use. Had the row been rebuilt on
    // such a change, the field would have lost its focus in the middle of the word.
    EXPECT_TRUE(novaName->hasFocus()) << "typing keeps the field";
    EXPECT_EQ(novaName->text(), QStringLiteral("Nova Labs"));

    scroll->ensureWidgetVisible(row(lunch.id));
    settle();
    // Connects Lunch to its own title, as the decisions at the end show. The draft gives no index
    // reason for it, so the reason line falls back to the fixed sentence.
    clickOn(named(row(lunch.id), QStringLiteral("connectButton")));
    EXPECT_EQ(named<QLabel>(row(lunch.id), QStringLiteral("rowStateLabel"))->text(), QStringLiteral("Connect Topic:"));
    EXPECT_EQ(
        named<QLabel>(row(lunch.id), QStringLiteral("reasonLine"))->text(), QStringLiteral("Connected during review."));

    scroll->ensureWidgetVisible(row(tacos.id));
    settle();
    pick(named<QComboBox>(row(tacos.id), QStringLiteral("targetPicker")), QStringLiteral("Tacos always win"));
    EXPECT_EQ(named<QLabel>(row(tacos.id), QStringLiteral("linkedCaption"))->text(),
        QStringLiteral("Selected claim index target: Tacos always win"));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("review")));

    clickOn(named(sheet, QStringLiteral("saveApprovedButton")));
    ASSERT_TRUE(spinUntil([&engine] { return engine.isFinished(); }));
    GeneratedWikiReviewDecision expected;
    // The fields are keep, link target, name and type. The untouched first entity goes out with
    // its initial link, Orbit is discarded yet still carries its name and type, and Nova has the
    // typed name and no target.
    expected.entityDecisions = {
        { draft.entities[0].id,
            { true, QStringLiteral("Bram Kuiper"), QStringLiteral("Bram"), QStringLiteral("Person") } },
        { orbit.id, { false, std::nullopt, QStringLiteral("Orbit"), QStringLiteral("Company") } },
        { nova.id, { true, std::nullopt, QStringLiteral("Nova Labs"), QStringLiteral("Company") } },
    };
    expected.topicDecisions = {
        { draft.topics[0].id, { true, QStringLiteral("Pricing Strategy"), QStringLiteral("Pricing") } },
        { lunch.id, { true, QStringLiteral("Lunch"), QStringLiteral("Lunch") } },
    };
    // Target and text are separate: Tacos is linked to the picked claim but keeps its own wording,
    // and the untouched claim is linked to its own text.
    expected.claimDecisions = {
        { draft.claims[0].id, { true, QStringLiteral("Prices rise."), QStringLiteral("Prices rise.") } },
        { tacos.id, { true, QStringLiteral("Tacos always win"), QStringLiteral("Tacos win.") } },
    };
    // result() blocks until a future is finished, so it is read only after the wait has passed.
    const GeneratedWikiReviewDecision sent = engine.result();
    EXPECT_EQ(sent.entityDecisions, expected.entityDecisions);
    EXPECT_EQ(sent.topicDecisions, expected.topicDecisions);
    EXPECT_EQ(sent.claimDecisions, expected.claimDecisions);
    settle();
    EXPECT_TRUE(sheet->terminalView()->isVisible()) << "the review has gone";
    // This run has had no progress events, so once the review is gone the headline is back at the
    // text for a run that has not started a step.
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("consoleHeadline"))->text(), QStringLiteral("Pre-loading..."));
}

TEST_F(WikiGenerationConsoleSheetDesktop, PanesAndTheirHeightsFollowTheRun)
{
    ASSERT_TRUE(showWindow());
    auto run = showRun(std::make_shared<WikiGenerationRun>(QStringLiteral("Next 3 sources"), archive(), 3, 4));
    WikiGenerationConsoleSheet* sheet = console();
    QWidget* panel = sheet->nextSourceInlinePanel();
    QWidget* statusBar = sheet->windows95StatusBar();
    // Compares the pane's bottom edge with the bar's top in the sheet's coordinates, since the two
    // may have different parents. Touching is allowed: y = height lies just below the pane's last
    // row.
    const auto fitsAboveTheStatusBar = [&](QWidget* pane) {
        return pane->mapTo(sheet, QPoint(0, pane->height())).y() <= statusBar->mapTo(sheet, QPoint(0, 0)).y();
    };
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("consoleScope"))->text(), QStringLiteral("next 50"));
    EXPECT_FALSE(named(sheet, QStringLiteral("minimizeButton"))->isVisible()) << "a batch never minimises";
    EXPECT_EQ(sheet->terminalView()->height(), 516);
    EXPECT_FALSE(panel->isVisible());

    run->beginSource(writeNote(QStringLiteral("standup.md")), 1, 3);
    const QString retro = writeNote(QStringLiteral("retro.md"));
    run->prepareNextSource(retro);
    // the preload's size read first, then a status of the background run
    for (int round = 0; round < 2; ++round) {
        // The pool first, then the queue, as a finished job's answer is delivered by the drain.
        // The second round catches work that such an answer has started.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }
    // Sent after the background reads have been delivered, so that no late result can take its
    // place in the summary. The path says which source the status belongs to.
    run->handleNextProgress(Progress::status(QStringLiteral("Reading source file")), retro);
    settle();
    // The terminal gives up 100 of its 516 for the panel below it, which takes 90.
    EXPECT_EQ(sheet->terminalView()->height(), 416);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), 90);
    EXPECT_TRUE(fitsAboveTheStatusBar(panel));
    EXPECT_EQ(
        named<QLabel>(panel, QStringLiteral("nextSourceInlineTitle"))->text(), QStringLiteral("Next meeting queued"));
    EXPECT_TRUE(named(panel, QStringLiteral("nextSourceSpinner"))->isVisible());
    // The summary shows the file name without its extension: retro.md becomes retro.
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("nextSourceSummaryText"))->text(),
        QStringLiteral("Next up: retro \u00B7 Reading source file"));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("next-source")));

    QFuture<GeneratedWikiReviewDecision> review = run->requestReview(runtest::sampleDraft());
    settle();
    // Beside a review the panel is taller, 110 instead of 90, and the review pane goes down to 398
    // from the 516 it has when no next source is queued.
    EXPECT_EQ(sheet->reviewPaneView()->height(), 398);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), 110);
    EXPECT_TRUE(fitsAboveTheStatusBar(panel));
    EXPECT_FALSE(sheet->terminalView()->isVisible());

    // The error arrives while the review is unanswered, so two panes want the same place. The run
    // keeps the error, and the panel shows it as soon as completeReview() ends the review.
    run->fail(QStringLiteral("disk full"));
    settle();
    EXPECT_TRUE(sheet->reviewPaneView()->isVisible()) << "a pending review wins over the error";
    EXPECT_FALSE(sheet->windows95ErrorPanel()->isVisible());

    run->completeReview();
    settle();
    EXPECT_TRUE(sheet->windows95ErrorPanel()->isVisible());
    EXPECT_EQ(sheet->windows95ErrorPanel()->height(), 518);
    EXPECT_TRUE(fitsAboveTheStatusBar(sheet->windows95ErrorPanel()));
    EXPECT_FALSE(panel->isVisible()) << "never beside the error panel";
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("errorMessage"))->text(), QStringLiteral("disk full"));
}

TEST_F(WikiGenerationConsoleSheetDesktop, ABatchWhoseSourcesAllFailedSaysWhyForEach)
{
    ASSERT_TRUE(showWindow());
    auto run = showRun(std::make_shared<WikiGenerationRun>(QStringLiteral("Next 2 sources"), archive(), 2, 3));
    WikiGenerationConsoleSheet* sheet = console();
    for (const char* name : { "standup.md", "retro.md" }) {
        run->sourceFailed(writeNote(QString::fromLatin1(name)),
            QStringLiteral("The local model is not available: the file was not found."));
    }
    // An empty result after both sources failed. The run itself still counts as finished: the
    // headline and the status tell of the failures, while no error panel is asked for.
    run->finish(GeneratedWikiResult {});
    settle();
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("consoleHeadline"))->text(), QStringLiteral("Nothing was added"));
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("runStatus"))->text(),
        QStringLiteral("No sources added to 2vo Vorez (2 failed)"));
    EXPECT_EQ(named<QLabel>(sheet, QStringLiteral("statusBarText"))->text(), QStringLiteral("Finished"));
    auto* failed = named<QLabel>(sheet, QStringLiteral("failedSources"));
    ASSERT_TRUE(failed->isVisible());
    // The list keeps the order in which the sources failed, one bullet for each, and here the
    // names keep their extension.
    EXPECT_EQ(failed->text(),
        QStringLiteral("Skipped:\n\u2022 standup.md: The local model is not available: the file was not found.\n"
                       "\u2022 retro.md: The local model is not available: the file was not found."));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("all-sources-failed")));
}

TEST_F(WikiGenerationConsoleSheetDesktop, MinimizeOnlyForASingleRunGivenTheAction)
{
    auto single = std::make_shared<WikiGenerationRun>(writeNote(QStringLiteral("standup.md")), archive(), 1);
    // Shown as a window of its own, with no overlay around it, so its size is the unscaled 980 ×
    // 720. Both sheets in this test share the run and differ in the callback alone.
    WikiGenerationConsoleSheet bare(single);
    bare.show();
    ASSERT_TRUE(spinUntil([&bare] { return bare.isVisible(); }));
    EXPECT_FALSE(named(&bare, QStringLiteral("minimizeButton"))->isVisible()) << "no action given";
    EXPECT_EQ(bare.size(), QSize(980, 720));
    EXPECT_TRUE(bare.saffelPulse());
    // A scale above 1.0 shows that the animation is running. Its upper end is 1.035, so a mascot
    // 92 wide grows by about 3.
    ASSERT_TRUE(spinUntil([&bare] { return bare.mascotScale() > 1.0; })) << "the mascot breathes";
    EXPECT_LE(bare.mascotScale(), 1.035);
    bare.hide();

    int minimized = 0;
    WikiGenerationConsoleSheet given(single);
    // Set before show(), so that the sheet has the action when it decides whether the button
    // appears.
    given.onMinimize = [&minimized] { ++minimized; };
    given.show();
    ASSERT_TRUE(spinUntil([&given] { return given.isVisible(); }));
    auto* minimize = named<QPushButton>(&given, QStringLiteral("minimizeButton"));
    EXPECT_TRUE(minimize->isVisible());
    minimize->click();
    EXPECT_EQ(minimized, 1);
}

TEST_F(WikiGenerationConsoleSheetDesktop, TheOneSecondTickMovesTheRatesWithoutTokens)
{
    auto run = std::make_shared<WikiGenerationRun>(writeNote(QStringLiteral("standup.md")), archive(), 1);
    const QDateTime start(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
    // The run's clock stands still, so the step begins at exactly 9:00:00.
    run->setClock([start] { return start; });
    // The sheet reads its time through this shared pointer. The lambda holds a copy of the
    // pointer, not of the time, so moving the value on moves the sheet's clock.
    auto now = std::make_shared<QDateTime>(start);
    WikiGenerationConsoleSheet sheet(run, [now] { return *now; });
    run->handle(Progress::functionStarted(QStringLiteral("Extract"), QString(), QString()));
    run->handle(Progress::modelStatus(QStringLiteral("Prefilling ~1,200 input tokens")));
    sheet.show();
    auto* throughput = named<QLabel>(&sheet, QStringLiteral("throughputText"));
    // No time has passed yet, and the input rate is the full 1200, as if one second had gone by,
    // rather than a division by zero.
    EXPECT_EQ(throughput->text(), QStringLiteral("~1200 in/s \u00B7 ~0 out/s"));
    *now = start.addSecs(4);
    // 1200 tokens over 4 seconds give 300. Nothing more is sent to the run, so only the sheet's
    // own tick can bring the new text, and the wait gives it time to fire.
    ASSERT_TRUE(spinUntil([throughput] { return throughput->text() == QStringLiteral("~300 in/s \u00B7 ~0 out/s"); }))
        << throughput->text().toStdString();
    EXPECT_EQ(sheet.displayNow(), start.addSecs(4));
}

TEST_F(WikiGenerationConsoleSheetDesktop, TheHeaderAndTheTitleBarShowTheMascot)
{
    ASSERT_TRUE(showWindow());
    auto run = showRun(std::make_shared<WikiGenerationRun>(writeNote(QStringLiteral("standup.md")), archive(), 1));
    const auto mascotSizes = [this] {
        QList<int> sizes;
        for (SaffelCharacterView* mascot :
            console()->findChildren<SaffelCharacterView*>(QStringLiteral("saffelCharacter"))) {
            // findChildren() returns hidden mascots too, and those would add sizes that are not on
            // screen.
            if (!mascot->isVisible()) {
                continue;
            }
            // Two checks for one thing: the view says that it does not use the fallback symbol,
            // and the grabbed pixels show that something orange was really drawn.
            EXPECT_FALSE(mascot->showsSymbol());
            EXPECT_TRUE(artworkprobe::holdsOrange(mascot->grab().toImage())) << mascot->width();
            sizes << mascot->width();
        }
        // findChildren() follows the widget tree, so sorting makes the comparison independent of
        // how the sheet is nested.
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    EXPECT_EQ(mascotSizes(), QList<int>({ 20, 92 }));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("mascot")));

    QFuture<GeneratedWikiReviewDecision> review = run->requestReview(runtest::sampleDraft());
    settle();
    // The small mascot stays at 20, while the large one shrinks from 92 to 58 as long as a review
    // is open.
    EXPECT_EQ(mascotSizes(), QList<int>({ 20, 58 }));
    EXPECT_TRUE(saveConsolePicture(QStringLiteral("mascot-review")));
    // Ends the open review, so that its future does not stay unanswered when the test is over.
    run->completeReview();
}

TEST_F(WikiGenerationConsoleSheetDesktop, WithoutTheMascotTheConsoleShowsTheOrangeSymbol)
{
    // The artwork is away for as long as this object lives. It needs a name, since an unnamed
    // temporary would be gone before the first mascot is made.
    const AppArtwork::Testing::WithoutMascot missing;
    for (const int size : { 20, 58, 92 }) {
        // The widget comes without a parent, so the unique_ptr has to delete it at the end of each
        // round.
        std::unique_ptr<QWidget> mascot(WikiGenerationConsoleSheet::saffelCharacter(size));
        auto* character = dynamic_cast<SaffelCharacterView*>(mascot.get());
        ASSERT_NE(character, nullptr);
        EXPECT_TRUE(character->showsSymbol()) << size;
        EXPECT_EQ(character->size(), QSize(size, size));
        EXPECT_TRUE(artworkprobe::holdsOrange(character->grab().toImage())) << size;
    }
}
