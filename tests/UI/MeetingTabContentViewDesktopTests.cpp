// The meeting document driven through the real pointer and keys: a note of a temporary archive
// (written and read by the archive's own writer and reader) and a recording on a fake capture,
// each in a window of its own: the title's rename, "Add to Brain", find in the transcript, the
// keys it leaves alone, following new segments, the no-audio strip, "Stop recording", the status
// bar, and the same note shown inside an index tab.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "App/MainWindow/OpenIndexTab.h"
#include "App/MeetingWindowStateEditRig.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Screenshots.h"
#include "UI/Components/ElidingLineEdit.h"
#include "UI/MainWindow/ActiveTabRecordingIndicator.h"
#include "UI/MainWindow/TranscriptSegmentRow.h"
#include "support/ClickArrival.h"
#include "support/EventLoop.h"
#include "support/FakeWorkspaceService.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// 40 lines, three of them about "sync" (first, middle, last), so that the list scrolls.
QList<TranscriptSegment> documentFixtureSegments()
{
    QList<TranscriptSegment> segments;
    for (int i = 0; i < 40; ++i) {
        QString text = QStringLiteral("Line %1 about the quarterly numbers and the hiring plan.").arg(i);
        // These three lines spell "Sync" with a capital while the tests type "sync", so a match
        // also proves that case is ignored. They also have a colon after the number, which the
        // other lines lack; the find test cuts its row names there.
        if (i == 0 || i == 20 || i == 39) {
            text = QStringLiteral("Line %1: the weekly Sync moves to Thursday.").arg(i);
        }
        // The remainder of i by 3 picks the speaker: 0 is me, 1 is a named remote speaker, 2 is a
        // remote one without a name.
        const SpeakerLabel speaker = i % 3 == 0 ? SpeakerLabel::me()
            : i % 3 == 1                        ? SpeakerLabel::remote(QStringLiteral("Dana"))
                                                : SpeakerLabel::remote();
        segments << TranscriptSegment::make(speaker, i * 7.5, i * 7.5 + 7, text);
    }
    return segments;
}

// Each test first gets a tab from openSavedNote, openNote or openRecording, then calls show, and
// only then uses view, find, clickOn or the key helpers, because view is null until show has run.
// Input goes through the X server and arrives later, so results are awaited with spinUntil or read
// after the helpers have pumped events.
class MeetingTabContentViewDesktop : public ::testing::Test {
protected:
    // The window goes first, and the view with it, so nothing on screen still refers to the
    // session or to rig.state while these are taken down. The members follow after this body.
    ~MeetingTabContentViewDesktop() override
    {
        window.reset();
        // Tests on saved notes leave session null, and a test that pressed "Stop recording" may
        // have ended it already; a recording still running is stopped here.
        if (session && session->isActive()) {
            const QFuture<void> stop = session->stop();
            // stop() only returns a future, so the event loop is kept turning until it has
            // finished; otherwise the members could be destroyed while the stop is still under
            // way.
            spinUntil([&stop] { return stop.isFinished(); });
        }
        drainEvents();
    }

    // The archive's own writer puts the note into its day folder; opening it reads it back.
    std::shared_ptr<OpenMeetingTab> openSavedNote()
    {
        // Dates are fixed in UTC, so the meeting's moment does not depend on the clock or the time
        // zone of the machine running the tests.
        MeetingTranscript meeting(QStringLiteral("Weekly sync"), QDateTime(QDate(2026, 7, 15), QTime(9, 0), Qt::UTC));
        meeting.setEndDate(QDateTime(QDate(2026, 7, 15), QTime(9, 45), Qt::UTC));
        meeting.setAttendees({ MeetingAttendee { QStringLiteral("Dana Whitfield"), false },
            MeetingAttendee { QStringLiteral("Sam Ortiz"), true } });
        meeting.setNotes(QStringLiteral("Agenda first."));
        meeting.setSegments(documentFixtureSegments());
        const auto written = MeetingMarkdownWriter::write(meeting, rig.archive.root());
        EXPECT_TRUE(written.has_value());
        // The tab is read straight after the open call, so a test gets whichever tab the state has
        // made active by then, null if there is none.
        rig.state.openFile(*written);
        return rig.state.activeTab();
    }

    // A note of `title` with `segments`, written by the archive's writer and opened.
    std::shared_ptr<OpenMeetingTab> openNote(const QString& title, const QList<TranscriptSegment>& segments)
    {
        MeetingTranscript meeting(title, QDateTime(QDate(2026, 7, 15), QTime(17, 5), Qt::UTC));
        meeting.setSegments(segments);
        const auto written = MeetingMarkdownWriter::write(meeting, rig.archive.root());
        EXPECT_TRUE(written.has_value());
        rig.state.openFile(*written);
        return rig.state.activeTab();
    }

    // The session is kept in the fixture, so a test can add segments to its transcript while the
    // tab is shown, and the destructor can stop it.
    std::shared_ptr<OpenMeetingTab> openRecording(int segmentCount)
    {
        session = sessions.startedSession(QStringLiteral("Standup"));
        const QList<TranscriptSegment> all = documentFixtureSegments();
        session->transcript().setSegments(all.mid(0, segmentCount));
        rig.state.addRecordingTab(session);
        return rig.state.activeTab();
    }

    // The view over the tab in an active window of its own, with a Shift+Ctrl+F shortcut of the
    // window's own.
    bool show(const std::shared_ptr<OpenMeetingTab>& tab)
    {
        // A null tab becomes a plain false, so ASSERT_TRUE(show(...)) ends the test before
        // anything uses view.
        if (!tab) {
            return false;
        }
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("documentTestWindow"));
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout makes it a child of the window, which then owns and
        // deletes it; the raw pointer here is only for looking at it.
        view = new MeetingTabContentView(tab, rig.state);
        // The fake service notes down each request in its list of calls, so a test can check that
        // a file was to be revealed without a file manager opening.
        view->setWorkspace(workspace);
        column->addWidget(view);
        // The counter shows whether the key got past the view to the window. If the view took
        // Shift+Ctrl+F for its own Ctrl+F, this shortcut would not fire.
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")), window.get());
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++windowShortcuts; });
        window->resize(windowSize);
        window->show();
        window->raise();
        window->activateWindow();
        const bool ready
            = spinUntil([this] { return window->windowHandle()->isExposed() && window->isActiveWindow(); });
        drainEvents();
        xtestpointer::pumpEvents(100);
        return ready;
    }

    // Looks by object name through all descendants of the view, not of the window, and gives null
    // when there is none of that name and type.
    template <class T = QWidget> T* find(const QString& name) const { return view->findChild<T*>(name); }
    // It returns void because ASSERT macros need that. A failed ASSERT leaves this helper only;
    // the calling test carries on with its next line.
    void clickOn(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // The watcher is set up before the click is sent, so a click that arrives at once is not
        // missed.
        const ClickArrival arrival(widget);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        ASSERT_TRUE(arrival.wait()) << "the click never reached " << widget->objectName().toStdString();
        drainEvents();
    }
    // Both arguments are X keysyms such as XK_f and XK_Control_L, not Qt keys; a modifier of 0
    // means the key alone.
    void tapKey(unsigned long keysym, unsigned long modifier = 0)
    {
        keyboard.tapKeysym(keysym, modifier);
        xtestpointer::pumpEvents(80);
        drainEvents();
    }
    // Ctrl+Shift+F with both modifiers held.
    void tapShiftControlF()
    {
        // tapKeysym takes a single modifier, so this chord is built by hand from key codes, which
        // are looked up because they depend on the keyboard map.
        const unsigned control = XKeysymToKeycode(xtestpointer::display(), XK_Control_L);
        const unsigned shift = XKeysymToKeycode(xtestpointer::display(), XK_Shift_L);
        keyboard.press(control);
        keyboard.press(shift);
        keyboard.tap(XKeysymToKeycode(xtestpointer::display(), XK_f));
        // Both modifiers must come up again, or the keys typed later in the test would arrive as
        // shortcuts.
        keyboard.release(shift);
        keyboard.release(control);
        xtestpointer::pumpEvents(80);
        drainEvents();
    }
    QString text(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        return label != nullptr ? label->text() : QStringLiteral("<none>");
    }
    // A widget that was never made counts as not shown. isVisible() also takes the parents into
    // account, so something on a content tab that is not selected is not shown either.
    bool isShown(const QString& name) const
    {
        auto* widget = find(name);
        return widget != nullptr && widget->isVisible();
    }
    // Whether the whole row lies inside the scroll area's visible part.
    bool inView(QWidget* row) const
    {
        QWidget* viewport = view->scrollArea()->viewport();
        // The row's rectangle is moved into the viewport's coordinates before the test. In a
        // viewport 600 high, a row 40 high at y 580 ends at 620 and is not in view, although half
        // of it can be seen.
        const QRect shown(row->mapTo(viewport, QPoint(0, 0)), row->size());
        return viewport->rect().contains(shown);
    }
    // Selects the title's text and types a new one (not Return).
    bool retitle(const QByteArray& title)
    {
        // Every step is awaited, because real keys sent before the field has the focus would go
        // elsewhere. Return is left to the caller, so a test can look at the state between typing
        // and committing.
        QLineEdit* field = view->titleField();
        clickOn(field);
        if (!spinUntil([field] { return field->hasFocus(); })) {
            return false;
        }
        // Ctrl+A selects the old title, so the first letter typed replaces it instead of being
        // inserted where the click put the cursor.
        tapKey(XK_a, XK_Control_L);
        keyboard.type(title);
        return spinUntil([field, title] { return field->text() == QString::fromLatin1(title); });
    }

    // The order of the members counts: sessions is built from the archive root in rig, so rig must
    // stand before it. Members are destroyed in reverse, so rig also outlives them all.
    windowedits::EditRig rig;
    windowedits::SessionMaker sessions { rig.archive.root() };
    std::shared_ptr<MeetingSession> session;
    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();
    std::unique_ptr<QWidget> window;
    // Owned by window and valid only while the window lives.
    MeetingTabContentView* view = nullptr;
    int windowShortcuts = 0;
    // Read once, in show; a test that wants a narrower window has to change it before that call.
    QSize windowSize { 900, 640 };
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingTabContentViewDesktop, TypingATitleAndReturnRenamesTheNoteAndLogsTheEdit)
{
    const auto tab = openSavedNote();
    ASSERT_TRUE(show(tab));
    // The path is copied now, since the tab's own path changes with the rename and the old file
    // must be checked afterwards.
    const QString old = *tab->fileURL();
    EXPECT_EQ(view->titleField()->text(), QStringLiteral("Weekly sync"));
    EXPECT_EQ(view->titleField()->placeholderText(), QStringLiteral("Untitled"));
    EXPECT_EQ(view->titleField()->font().pointSize(), 28);
    EXPECT_TRUE(view->titleField()->font().bold());

    ASSERT_TRUE(retitle("Roadmap review"));
    EXPECT_EQ(tab->transcript()->meetingName(), QStringLiteral("Roadmap review")) << "each keystroke edits the record";
    EXPECT_EQ(tab->fileURL(), old) << "nothing is renamed before Return";
    tapKey(XK_Return);

    // The new name comes from the title, "Roadmap review" to "roadmap-review.md", and the file
    // stays in the same day folder.
    const QString renamed = QFileInfo(old).dir().filePath(QStringLiteral("roadmap-review.md"));
    EXPECT_EQ(tab->fileURL(), renamed);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(wikitest::readText(renamed).startsWith(QStringLiteral("# Roadmap review\n")));
    const auto events = rig.events();
    // The 14 typed characters each changed the record, yet only one event is logged: the log
    // follows the commit on Return, not the keystrokes.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, QStringLiteral("edit_meeting_note"));
    EXPECT_EQ(events[0].summary, QStringLiteral("Saved meeting note edits for Roadmap review."));
    EXPECT_EQ(view->findChild<QToolButton*>(QStringLiteral("revealFile"))->text(), QStringLiteral("roadmap-review.md"))
        << "the status bar follows the file";
}

TEST_F(MeetingTabContentViewDesktop, ASavedNoteShowsItsHeaderAndStatusBar)
{
    const auto tab = openSavedNote();
    ASSERT_TRUE(show(tab));
    EXPECT_FALSE(isShown(QStringLiteral("detect")));
    EXPECT_FALSE(isShown(QStringLiteral("ActiveTabRecordingIndicator")));
    EXPECT_FALSE(isShown(QStringLiteral("noAudioWarning")));
    EXPECT_FALSE(isShown(QStringLiteral("importBadge")));
    EXPECT_EQ(text(QStringLiteral("dateSubtitle")), MeetingTabContentView::dateSubtitle(*tab->transcript()));
    // the record's own attendees (the note's text form of a declined one is the archive's business)
    tab->transcript()->setAttendees({ MeetingAttendee { QStringLiteral("Dana Whitfield"), false },
        MeetingAttendee { QStringLiteral("Sam Ortiz"), true } });
    drainEvents();

    // Text, tool tip and font of each chip are folded into one string, so a single comparison
    // checks them together with the order. An attendee who declined gives "name|Declined|struck",
    // another one "name||".
    QStringList chips;
    for (auto* chip : view->findChildren<QLabel*>(QStringLiteral("attendeeChip"))) {
        chips << chip->text() + QLatin1Char('|') + chip->toolTip() + QLatin1Char('|')
                + (chip->font().strikeOut() ? QStringLiteral("struck") : QString());
    }
    EXPECT_EQ(chips, (QStringList { QStringLiteral("Dana Whitfield||"), QStringLiteral("Sam Ortiz|Declined|struck") }));

    auto* addToBrain = find<QPushButton>(QStringLiteral("addToBrain"));
    EXPECT_TRUE(addToBrain->isEnabled());
    EXPECT_EQ(addToBrain->text(), QStringLiteral("Add to Brain"));
    // No events are processed between the change and the checks, so the button has to follow the
    // state's signal directly.
    rig.state.setIsGeneratingMeetingWiki(true);
    EXPECT_FALSE(addToBrain->isEnabled());
    EXPECT_EQ(addToBrain->text(), QStringLiteral("Adding\u2026"));
    rig.state.setIsGeneratingMeetingWiki(false);

    EXPECT_EQ(text(QStringLiteral("segmentCount")), QStringLiteral("40 segments"));
    clickOn(find(QStringLiteral("revealFile")));
    EXPECT_EQ(workspace->calls, QStringList { QStringLiteral("revealFile ") + *tab->fileURL() });

    // The checked button gets an asterisk, so one list shows the tabs, their order and that Notes
    // is selected at first.
    QStringList tabs;
    for (auto* button : find(QStringLiteral("contentTabBar"))->findChildren<QPushButton*>()) {
        tabs << button->text() + (button->isChecked() ? QStringLiteral("*") : QString());
    }
    EXPECT_EQ(
        tabs, (QStringList { QStringLiteral("Notes*"), QStringLiteral("Transcript"), QStringLiteral("Summary") }));
    // The window is 900 wide, so the column has to be held to its limit rather than fill the
    // width.
    EXPECT_LE(find(QStringLiteral("readingColumn"))->width(), 720);
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("meeting-document-saved-note")));
}

TEST_F(MeetingTabContentViewDesktop, AddToBrainSavesTheNoteThenRequestsTheRun)
{
    const auto tab = openSavedNote();
    ASSERT_TRUE(show(tab));
    // This changes the record in memory only; the file still has "Agenda first." until something
    // saves it.
    tab->transcript()->setNotes(QStringLiteral("Decided on Thursday."));
    // Three outcomes are kept apart: empty means no request came, false that it came before the
    // file was written, true that the file already had the new notes.
    std::optional<bool> savedFirst;
    // The file is read at the very moment of the signal. After the click both the save and the
    // request would be done, and their order could no longer be seen.
    QObject::connect(&rig.state, &MeetingWindowState::pendingGenerateWikiURLChanged, view,
        [&] { savedFirst = wikitest::readText(*tab->fileURL()).contains(QStringLiteral("Decided on Thursday.")); });
    clickOn(find(QStringLiteral("addToBrain")));
    EXPECT_EQ(rig.state.pendingGenerateWikiURL(), tab->fileURL());
    ASSERT_TRUE(savedFirst.has_value()) << "no request";
    EXPECT_TRUE(*savedFirst) << "the request came before the save";
}

TEST_F(MeetingTabContentViewDesktop, FindInTheTranscriptFiltersStepsAndCloses)
{
    const auto tab = openSavedNote();
    ASSERT_TRUE(show(tab));
    clickOn(find(QStringLiteral("contentTabTranscript")));
    ASSERT_EQ(view->selectedContentTab(), MeetingContentTab::transcript);
    ASSERT_EQ(view->visibleRows().size(), 40);

    tapKey(XK_f, XK_Control_L);
    ASSERT_TRUE(view->searchBar()->isVisible());
    ASSERT_TRUE(spinUntil([this] { return view->searchField()->hasFocus(); }));
    keyboard.type("sync");
    ASSERT_TRUE(spinUntil([this] { return view->search().searchText == QStringLiteral("sync"); }));
    drainEvents();
    QStringList kept;
    for (auto* row : view->visibleRows()) {
        kept << row->segment().text.section(u':', 0, 0);
    }
    EXPECT_EQ(kept, (QStringList { QStringLiteral("Line 0"), QStringLiteral("Line 20"), QStringLiteral("Line 39") }));
    EXPECT_EQ(text(QStringLiteral("matchCounter")), QStringLiteral("1 / 3"));
    // The mark holds "Sync" as the transcript spells it, not "sync" as it was typed.
    EXPECT_TRUE(view->visibleRows()[1]->textLabel()->text().contains(QStringLiteral(">Sync</span>")));

    view->scrollArea()->verticalScrollBar()->setValue(0);
    drainEvents();
    tapKey(XK_Return);
    EXPECT_EQ(text(QStringLiteral("matchCounter")), QStringLiteral("2 / 3"));
    TranscriptSegmentRow* second = view->visibleRows()[1];
    EXPECT_TRUE(spinUntil([&] { return inView(second); })) << "the current row is scrolled into view";
    tapKey(XK_g, XK_Control_L);
    EXPECT_EQ(text(QStringLiteral("matchCounter")), QStringLiteral("3 / 3"));

    // The search bar is open here, so if the view mistook this for its own Ctrl+F, the bar would
    // close; that is why its visibility is checked along with the counter.
    tapShiftControlF();
    EXPECT_EQ(windowShortcuts, 1) << "Shift+Ctrl+F is the window's";
    EXPECT_TRUE(view->searchBar()->isVisible());

    // Closing drops the query as well, which brings back all 40 rows without marks.
    tapKey(XK_Escape);
    EXPECT_FALSE(view->searchBar()->isVisible());
    EXPECT_EQ(view->search().searchText, QString());
    EXPECT_EQ(view->visibleRows().size(), 40);
    for (auto* row : view->visibleRows()) {
        ASSERT_FALSE(row->textLabel()->text().contains(QStringLiteral("<span"))) << "no marks are left";
    }

    tapKey(XK_f, XK_Control_L);
    EXPECT_TRUE(view->searchBar()->isVisible());
    tapKey(XK_f, XK_Control_L);
    EXPECT_FALSE(view->searchBar()->isVisible()) << "Ctrl+F again closes";
}

// A long transcript: the rows on screen show a query's marks at once, the others get theirs on
// the next turns; every row keeps its whole text in view at each width.
TEST_F(MeetingTabContentViewDesktop, ALongTranscriptMarksTheRowsOnScreenFirstThenAllAndKeepsEveryRowsText)
{
    // This meeting is built in memory and its tab gets no file, so the archive takes no part in
    // the test.
    auto meeting = std::make_shared<MeetingTranscript>(
        QStringLiteral("Long review"), QDateTime(QDate(2026, 7, 15), QTime(9, 0), Qt::UTC));
    QList<TranscriptSegment> segments;
    for (int i = 0; i < 300; ++i) {
        // Every seventh line is long: 0, 7, up to 294, which is 43 lines. Both wordings contain
        // "about", so that query keeps all 300 rows, while "budget" keeps just the 43.
        const QString text = i % 7 == 0
            ? QStringLiteral("Line %1 about the budget, which runs over several lines when the column is narrow "
                             "enough for it to wrap once or twice at the least.")
                  .arg(i)
            : QStringLiteral("Line %1 about the roadmap.").arg(i);
        segments << TranscriptSegment::make(
            i % 2 == 0 ? SpeakerLabel::me() : SpeakerLabel::remote(), i * 10.0, i * 10.0 + 9, text);
    }
    meeting->setSegments(segments);
    const auto tab = std::make_shared<OpenMeetingTab>(meeting, std::nullopt);
    ASSERT_TRUE(show(tab));
    clickOn(find(QStringLiteral("contentTabTranscript")));
    ASSERT_EQ(view->visibleRows().size(), 300);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([bar] { return bar->maximum() > 0; }));
    // From the middle there are rows off screen both above and below, so marking simply from the
    // first row on would not pass.
    bar->setValue(bar->maximum() / 2);
    drainEvents();

    // A row that is partly visible counts here, unlike in inView, because its visible part would
    // show a missing mark.
    const auto onScreen = [this](TranscriptSegmentRow* row) {
        const QRect area(QPoint(0, 0), view->scrollArea()->viewport()->size());
        return QRect(row->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)), row->size()).intersects(area);
    };
    // Each label must be at least as high as its text needs at the present width, and no row may
    // start above the bottom of the one before. The start value of -1 lets the first row sit at 0.
    const auto textsFit = [this] {
        int previousBottom = -1;
        for (TranscriptSegmentRow* row : view->visibleRows()) {
            QLabel* text = row->textLabel();
            if (text->height() < text->heightForWidth(text->width()) || row->y() < previousBottom) {
                return false;
            }
            previousBottom = row->y() + row->height();
        }
        return true;
    };
    EXPECT_TRUE(textsFit());

    // The query is set by direct calls and not by keys, so no events run before the loop below;
    // the marks it finds were made within setSearchText itself.
    view->setShowSearch(true);
    view->setSearchText(QStringLiteral("about"));
    int shownOnScreen = 0;
    for (TranscriptSegmentRow* row : view->visibleRows()) {
        if (onScreen(row)) {
            ++shownOnScreen;
            EXPECT_TRUE(row->textLabel()->text().contains(QStringLiteral(">about</span>")))
                << row->segment().text.toStdString();
        }
    }
    // Guards the loop above, which would pass without checking anything if no row counted as being
    // on screen.
    EXPECT_GT(shownOnScreen, 3);
    EXPECT_TRUE(spinUntil([this] {
        const auto rows = view->visibleRows();
        return std::all_of(rows.begin(), rows.end(),
            [](TranscriptSegmentRow* row) { return row->textLabel()->text().contains(QStringLiteral("<span")); });
    })) << "the rows off screen are marked on the next turns";

    view->setSearchText(QStringLiteral("budget"));
    drainEvents();
    ASSERT_EQ(view->visibleRows().size(), 43);
    EXPECT_TRUE(textsFit());
    // At 520 the long lines need more height than before, so heights kept from the wider window
    // would fail textsFit.
    window->resize(520, 640);
    ASSERT_TRUE(spinUntil([this] { return window->width() == 520; }));
    drainEvents();
    EXPECT_TRUE(textsFit()) << "a narrower column measures the rows again";
    view->setSearchText(QString());
    drainEvents();
    EXPECT_EQ(view->visibleRows().size(), 300);
    EXPECT_TRUE(textsFit());
    for (TranscriptSegmentRow* row : view->visibleRows()) {
        ASSERT_FALSE(row->textLabel()->text().contains(QStringLiteral("<span"))) << "no marks are left";
    }
}

TEST_F(MeetingTabContentViewDesktop, ANewSegmentScrollsIntoViewOnlyWhileTheTranscriptIsShown)
{
    const auto tab = openRecording(30);
    ASSERT_TRUE(show(tab));
    clickOn(find(QStringLiteral("contentTabTranscript")));
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(spinUntil([bar] { return bar->maximum() > 0; }));
    // With the list at its top, a row added at the end is out of view until the view itself
    // scrolls.
    bar->setValue(0);
    drainEvents();

    const QList<TranscriptSegment> all = documentFixtureSegments();
    session->transcript().appendSegment(all[30]);
    // The row is made some time after the segment is added, so null is checked first while
    // waiting.
    ASSERT_TRUE(spinUntil([&] { return view->row(all[30].id) != nullptr && inView(view->row(all[30].id)); }));
    EXPECT_TRUE(isShown(QStringLiteral("liveLine")));

    clickOn(find(QStringLiteral("contentTabNotes")));
    session->transcript().appendSegment(all[31]);
    // A fixed time is pumped because the test expects nothing to happen, and there is no condition
    // to wait for; a delayed scroll would get its chance here.
    xtestpointer::pumpEvents(400);
    clickOn(find(QStringLiteral("contentTabTranscript")));
    // Back to the top after the switch, so that a late scroll to the segment added under Notes
    // would show in the bar's value.
    bar->setValue(0);
    xtestpointer::pumpEvents(400);
    ASSERT_NE(view->row(all[31].id), nullptr);
    EXPECT_FALSE(inView(view->row(all[31].id))) << "switching back scrolls nothing";
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(MeetingTabContentViewDesktop, ARecordingShowsItsBadgeTheNoAudioStripAndStops)
{
    std::vector<std::shared_ptr<MeetingSession>> stopped;
    int settingsOpened = 0;
    // The button only leads to this callback; the stopping itself is done by the test's handler,
    // which also keeps the session for comparison.
    rig.state.onStopRecording = [&](std::shared_ptr<MeetingSession> stopping) {
        stopped.push_back(stopping);
        stopping->stop();
    };
    rig.state.onOpenSettings = [&] { ++settingsOpened; };
    const auto tab = openRecording(0);
    ASSERT_TRUE(show(tab));
    EXPECT_TRUE(isShown(QStringLiteral("detect")));
    EXPECT_TRUE(isShown(QStringLiteral("ActiveTabRecordingIndicator")));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("addToBrain"))->isEnabled());
    EXPECT_FALSE(text(QStringLiteral("dateSubtitle")).contains(QStringLiteral(" \u2014 "))) << "no end while recording";
    clickOn(find(QStringLiteral("contentTabTranscript")));
    // An empty recording is still waiting for speech, so it shows the listening state and not the
    // text for a note without a transcript.
    EXPECT_TRUE(isShown(QStringLiteral("listening")));
    EXPECT_FALSE(isShown(QStringLiteral("noTranscript")));
    EXPECT_FALSE(isShown(QStringLiteral("segmentCount")));

    const QList<TranscriptSegment> lines = documentFixtureSegments();
    session->transcript().setSegments(lines.mid(0, 6));
    ASSERT_TRUE(spinUntil([&] { return view->visibleRows().size() == 6; }));
    EXPECT_TRUE(isShown(QStringLiteral("liveLine")));
    EXPECT_FALSE(isShown(QStringLiteral("listening")));
    EXPECT_EQ(text(QStringLiteral("segmentCount")), QStringLiteral("6 segments"));

    EXPECT_FALSE(isShown(QStringLiteral("noAudioWarning")));
    // The session's timers are fakes, so the ten seconds pass without a wait; at least one timer
    // of that length must have been running. The six lines were put straight into the transcript
    // and do not count as audio heard.
    ASSERT_GE(sessions.timers->fire(10s), 1);
    drainEvents();
    ASSERT_TRUE(isShown(QStringLiteral("noAudioWarning")));
    EXPECT_EQ(text(QStringLiteral("noAudioText")), QStringLiteral("No audio detected. Check your microphone."));
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("meeting-document-recording")));
    clickOn(find(QStringLiteral("noAudioOpenSettings")));
    EXPECT_EQ(settingsOpened, 1);

    clickOn(find(QStringLiteral("stopRecording")));
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0], session);
    // Stopping is asynchronous, so the badge and the button disappear some turns after the click.
    EXPECT_TRUE(spinUntil([&] { return !isShown(QStringLiteral("ActiveTabRecordingIndicator")); }));
    EXPECT_TRUE(spinUntil([&] { return !isShown(QStringLiteral("detect")); }));
}

// The mend: a meeting inside an index tab is no meeting tab of the window, and its title's
// Return still renames and saves it.
TEST_F(MeetingTabContentViewDesktop, TheSameNoteInsideAnIndexTabRenamesAndSavesOnReturn)
{
    const auto saved = openSavedNote();
    ASSERT_NE(saved, nullptr);
    const QString old = *saved->fileURL();
    // The meeting tab is closed first, so the note is open in the index tab alone.
    rig.state.closeTab(saved->id());
    rig.state.openMeetingInNewIndexTab(QDir(rig.archive.root()).relativeFilePath(old));
    ASSERT_EQ(rig.state.indexTabs().size(), 1);
    // as<> gives null if the index tab holds another kind of content. The pointer leads into the
    // tab's own content, so the index tab has to stay open while it is used.
    const auto* meeting = rig.state.indexTabs().first()->content().as<NavTabContent::MeetingContent>();
    ASSERT_NE(meeting, nullptr);
    ASSERT_TRUE(show(meeting->tab));
    // Without an active meeting tab, a save that went through activeTab() would find nothing; the
    // rename has to work from the tab the view was given.
    ASSERT_EQ(rig.state.activeTab(), nullptr);

    ASSERT_TRUE(retitle("Roadmap review"));
    tapKey(XK_Return);
    const QString renamed = QFileInfo(old).dir().filePath(QStringLiteral("roadmap-review.md"));
    EXPECT_EQ(meeting->tab->fileURL(), renamed);
    EXPECT_TRUE(wikitest::readText(renamed).startsWith(QStringLiteral("# Roadmap review\n")));
    EXPECT_EQ(rig.events().size(), 1u);
}

// A title wider than its field is cut at its end with "…" (the whole of it in the tool tip),
// never mid-letter at the field's edge; a click into it edits the whole title.
TEST_F(MeetingTabContentViewDesktop, ATitleWiderThanItsFieldEndsInAnEllipsisUntilItIsEdited)
{
    windowSize = QSize(560, 640);
    const QString title = QStringLiteral("Ad Hoc Meeting 2026-07-15 17:05");
    ASSERT_TRUE(show(openNote(title, {})));
    // titleField() returns the base type, so the cast both checks that the eliding field is in use
    // and gives access to what it paints.
    auto* field = dynamic_cast<ElidingLineEdit*>(view->titleField());
    ASSERT_NE(field, nullptr);
    // A condition for the rest: if the title fitted, nothing would be cut. The message appears
    // when this fails, which is when the field is too wide for the test.
    ASSERT_GT(field->fontMetrics().horizontalAdvance(title), field->width()) << "the field is wide enough";
    EXPECT_TRUE(
        saveScreenshot(find(QStringLiteral("header"))->grab(), QStringLiteral("MeetingTabContentView-title-elided")));
    EXPECT_TRUE(field->showsElided());
    const QString shown = field->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Dropping the last character removes the ellipsis; what is left must be the beginning of the
    // title.
    EXPECT_TRUE(title.startsWith(shown.chopped(1))) << "the start of the title, cut at its end";
    EXPECT_LE(field->fontMetrics().horizontalAdvance(shown), field->width());
    EXPECT_EQ(field->text(), title) << "the text itself is whole";

    clickOn(field);
    ASSERT_TRUE(spinUntil([field] { return field->hasFocus(); }));
    EXPECT_FALSE(field->showsElided()) << "the field edits the whole title";
    EXPECT_EQ(field->shownText(), title);
    // The click may have put the cursor anywhere in the text, so End is pressed to make the "!"
    // land after the last character.
    tapKey(XK_End);
    keyboard.type("!");
    EXPECT_TRUE(spinUntil([field, &title] { return field->text() == title + QLatin1Char('!'); }));
}

// A long word or address without spaces in a transcript line wraps inside its row instead of
// running under the row's right edge.
TEST_F(MeetingTabContentViewDesktop, ALongWordInATranscriptLineWrapsInsideItsRow)
{
    const QString address = QStringLiteral(
        "https://example.com/projects/checkout-redesign/documents/quarterly-review-notes-final-version-two");
    // The second line is one run of letters with neither space nor punctuation, so it can only
    // wrap by breaking inside the word.
    const QList<TranscriptSegment> segments {
        TranscriptSegment::make(SpeakerLabel::me(), 0, 5, QStringLiteral("The notes are at ") + address),
        TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Dana")), 5, 9,
            QStringLiteral("Supercalifragilisticexpialidociouslylongcompoundword") + QStringLiteral("withoutanyspaces"))
    };
    windowSize = QSize(520, 640);
    ASSERT_TRUE(show(openNote(QStringLiteral("Review"), segments)));
    clickOn(find(QStringLiteral("contentTabTranscript")));
    ASSERT_EQ(view->selectedContentTab(), MeetingContentTab::transcript);
    xtestpointer::pumpEvents(100);
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("MeetingTabContentView-long-words")));
    ASSERT_EQ(view->visibleRows().size(), 2);
    for (TranscriptSegmentRow* row : view->visibleRows()) {
        QLabel* text = row->textLabel();
        SCOPED_TRACE(row->segment().text.toStdString());
        // the text laid out at the label's width, as the label lays it out
        QTextDocument laid;
        laid.setDefaultFont(text->font());
        laid.setDocumentMargin(0);
        laid.setHtml(text->text());
        laid.setTextWidth(text->width());
        // idealWidth() grows past the set text width when a piece cannot be broken, which is how
        // an overflow shows. The extra 1 allows for rounding.
        EXPECT_LE(laid.idealWidth(), text->width() + 1) << "the text runs past the row's edge";
        // More than one and a half line heights means at least two lines: with a line of 20 the
        // limit is 30, which one line misses and two lines, at 40, pass.
        EXPECT_GT(laid.size().height(), QFontMetrics(text->font()).height() * 1.5) << "it wraps";
        EXPECT_LE(text->mapTo(row, QPoint(text->width(), 0)).x(), row->width());
        // what a screen reader reads is the text as it was said
        EXPECT_EQ(text->accessibleName(), row->segment().text);
    }
}
