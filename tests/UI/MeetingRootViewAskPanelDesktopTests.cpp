// The ask panel in the main window: a question typed and sent with Return, an answer streamed
// by a scripted question road, the trace, the copied thread, the resize handle, Stop and New, a
// citation clicked open, the "@" picker and its chips, and the merge into a dossier.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "MainWindow/AskPanelModel.h"
#include "MainWindow/AskPanelTestSupport.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "QA/QAEvent.h"
#include "Support/EventStream.h"
#include "UI/MainWindow/AskPanelView.h"
#include "UI/MainWindow/AttachmentChip.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/MainWindow/QAAnswerView.h"
#include "UI/WidgetAppWindows.h"

#include "AskPanelDesktopSupport.h"
#include "IndexViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakePasteboard.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the main window with synthesized keys and clicks, while the question road, the index
// builder and the pasteboard are fakes. The question handler records the text and keeps the
// continuation of its stream, so the test itself sends the events and ends the run, and can hold
// any state in between to check it. A test calls showWindow, then ask, then either answer or its
// own events on road. Input and drawing take effect later than the call that causes them, so
// results are awaited with spinUntil before they are compared.
class MeetingRootViewAskPanel : public appstatetest::AppStateRig {
protected:
    using Stream = EventStream<QAEvent>;

    MeetingRootViewAskPanel()
    {
        // The folder is made and saved as the archive before the controller is built, so that it
        // is already in place when the window state first needs it.
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        auto deps = dependencies();
        // Puts the fixture's own windows object into the dependencies; window() reaches the main
        // window through it.
        deps.windows = desktop;
        controller = build(deps).meeting().meetingTranscriptWindowController();
        // a question road whose events the test sends
        controller->onAskQuestion = [this](const QString& question, const QList<QAHistoryTurn>&) {
            // Recorded before the stream is made, so a test can tell that the question arrived
            // even if no event is ever sent.
            asked << question;
            return Stream::make([this](Stream& stream, Stream::Continuation continuation) {
                // Counts ended streams, which lets the Stop test see that its click reached the
                // road.
                stream.setTerminationHandler([this] { ++terminations; });
                // Kept for the test to send on. A later question replaces it, so events go to the
                // newest run.
                road = continuation;
            });
        };
        // The same builder is returned for every kind, so a merge ends up in the one list the
        // tests look at.
        controller->onMakeIndexBuilder = [this](const IndexKind&) -> std::shared_ptr<IndexBuilding> { return builder; };
        // Only the pasteboard is filled in; the other services keep their defaults.
        DesktopPlatform::Services services;
        services.pasteboard = pasteboard;
        DesktopPlatform::install(services);
    }
    ~MeetingRootViewAskPanel() override
    {
        // Installing empty services takes the fake pasteboard out again. The members are destroyed
        // only after this body, so events still queued are delivered while the controller and the
        // fakes they may refer to exist.
        DesktopPlatform::install({});
        drainEvents();
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }

    bool showWindow()
    {
        controller->show();
        // hasMainWindow is asked first because window() may be used only once there is one. Being
        // visible is not enough: keys and clicks reach the window only when it is exposed and
        // active.
        const bool shown = desktop->hasMainWindow() && spinUntil([this] {
            return window().isVisible() && window().windowHandle()->isExposed() && window().isActiveWindow();
        });
        drainEvents();
        xtestpointer::pumpEvents(100);
        // Returned instead of asserted here, so that a test can stop at once with its own
        // ASSERT_TRUE.
        return shown;
    }
    // Valid only after showWindow, and so are root, panel, model and named, which go through it.
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingRootView& root() { return window().rootView(); }
    AskPanelView& panel() { return *root().askPanel(); }
    AskPanelModel& model() { return root().askPanelModel(); }
    // Gives null when nothing matches and a single widget when several do. Parts that repeat with
    // every turn are therefore looked up below their own turn once there are two.
    template <class Widget = QWidget> Widget* named(const QString& name) { return root().findChild<Widget*>(name); }
    // In screen coordinates, as the pointer works on the whole screen. It has to be taken again
    // after a layout change.
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    // Types the question into the field and sends it with Return.
    void ask(const QByteArray& question)
    {
        askpaneldesktop::typeQuestion(panel(), keyboard, question);
        // Expects exactly one recorded question, so a second call in the same test needs asked
        // cleared first.
        ASSERT_TRUE(spinUntil([&] { return asked.size() == 1 && model().qaIsLoading(); }));
    }
    // Sends the whole answer of the asked question and ends the run.
    void answer(const QString& text)
    {
        // Needs a question asked before, since road is empty until then.
        road->yield(QAEvent::text(text));
        road->finish();
        ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading(); }));
        // The end of loading comes before the finished turn is laid out. Handling the remaining
        // events here lets the caller take click positions right away.
        drainEvents();
        xtestpointer::pumpEvents(50);
    }
    // Writes a file under the archive, making its folders.
    QString writeArchiveFile(const QString& relative, const QByteArray& bytes)
    {
        const QString file = archive() + u'/' + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
        out.write(bytes);
        // The absolute path is returned, for comparing with what the window opens. The file is
        // closed as out goes out of scope, so the bytes are on disk when the caller goes on.
        return file;
    }
    bool visible(const QString& name)
    {
        // A widget that does not exist counts as not visible, so a test need not know whether the
        // panel hides a part or removes it.
        QWidget* widget = named(name);
        return widget != nullptr && widget->isVisible();
    }

    // Declared before the controller because members are released in reverse order: the controller
    // lets go first and the windows it uses last.
    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<askpaneltest::FakeIndexBuilder> builder = std::make_shared<askpaneltest::FakeIndexBuilder>();
    // Empty until the first question is asked.
    std::optional<Stream::Continuation> road;
    QStringList asked;
    int terminations = 0;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingRootViewAskPanel, AStreamedAnswerFillsTheThreadAndTheHeader)
{
    ASSERT_TRUE(showWindow());
    EXPECT_FALSE(panel().responseArea()->isVisible());
    EXPECT_EQ(panel().questionField()->placeholderText(), QStringLiteral("Ask the local 2vo Vorez..."));
    ask("Who is Sam?");
    ASSERT_TRUE(spinUntil([&] { return panel().responseArea()->isVisible(); }));
    // The height before any drag; the resize test counts from it.
    EXPECT_EQ(panel().responseArea()->height(), 360);
    EXPECT_EQ(named<QLabel>(QStringLiteral("qaQuestionMarker"))->text(), QStringLiteral("\u203A"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("qaQuestion"))->text(), QStringLiteral("Who is Sam?"));
    EXPECT_TRUE(visible(QStringLiteral("qaTurnSpinner")));
    EXPECT_EQ(named<QLabel>(QStringLiteral("qaTurnStatus"))->text(), QStringLiteral("Thinking\u2026"));
    EXPECT_TRUE(visible(QStringLiteral("qaStop")));
    // Disabled for the length of the run, so no second question can be sent meanwhile.
    EXPECT_FALSE(panel().questionField()->isEnabled());

    road->yield(QAEvent::status(QStringLiteral("Searching the 2vo Vorez")));
    road->yield(QAEvent::toolCall(QStringLiteral("c1"), QStringLiteral("search_wiki"), QStringLiteral("Sam"), {}));
    QString answer;
    // Forty paragraphs are more than the 360 high area can show, so the thread has to scroll.
    for (int line = 1; line <= 40; ++line) {
        const QString piece = QStringLiteral("Sam leads the rollout, point %1.\n\n").arg(line);
        answer += piece;
        road->yield(QAEvent::text(piece));
        // Handling events after each piece lets the panel treat it as an update of its own instead
        // of seeing the whole text at once.
        drainEvents();
        QScrollBar* bar = panel().threadScroll()->verticalScrollBar();
        // True after pieces 10, 20, 30 and 40. The first three times another piece follows; after
        // the fortieth only the usage and the end of the run are left to bring the view back down.
        if (line % 10 == 0) {
            // scrolled by hand: the next piece (or the trimmed end) brings the end back
            bar->setValue(0);
        }
    }
    road->yield(QAEvent::usage(QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 1234, 56)));
    road->finish();
    ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading(); }));
    drainEvents();
    xtestpointer::pumpEvents(50);

    QScrollBar* bar = panel().threadScroll()->verticalScrollBar();
    // Without this the next check would prove nothing: in a thread that fits, value and maximum
    // are both 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    auto* footer = named<QLabel>(QStringLiteral("qaUsageFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().startsWith(QStringLiteral("Qwen 3.5 4B \u00B7 ~"))) << footer->text().toStdString();
    auto* cost = named<QLabel>(QStringLiteral("qaRunningCost"));
    EXPECT_TRUE(cost->isVisible());
    // The expected text comes from the same function with the same usage, so this ties the header
    // to the run's numbers and leaves the wording open.
    EXPECT_EQ(cost->text(), MeetingRootView::runningCostText(QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 1234, 56)));
    EXPECT_FALSE(visible(QStringLiteral("qaStop")));
    EXPECT_TRUE(visible(QStringLiteral("qaNewConversation")));
    // The last piece ends in a blank line, which the stored answer does not keep.
    EXPECT_EQ(model().qaThread().last().answer, answer.trimmed());
    saveScreenshot(root().grab(), QStringLiteral("MeetingRootViewAskPanel-thread"));
}

TEST_F(MeetingRootViewAskPanel, TheTraceOpensAndTheThreadIsCopied)
{
    ASSERT_TRUE(showWindow());
    ask("Who is Sam?");
    road->yield(QAEvent::status(QStringLiteral("Searching")));
    // The output has two lines of its own, so this one event takes three text lines in the trace.
    road->yield(QAEvent::toolResult(
        QStringLiteral("1"), QStringLiteral("2 pages"), QStringLiteral("people/sam.md\nteam.md"), false));
    road->yield(QAEvent::text(QStringLiteral("Sam runs the team.")));
    road->yield(QAEvent::usage(QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 10, 5)));
    road->finish();
    ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading(); }));

    auto* toggle = named<QToolButton>(QStringLiteral("qaTraceToggle"));
    ASSERT_TRUE(spinUntil([&] { return toggle->isVisible(); }));
    // The toggle may still move while the finished turn is laid out, and the click below goes to a
    // fixed point on the screen.
    drainEvents();
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show trace"));
    EXPECT_FALSE(panel().traceBox()->isVisible());
    clickAt(centreOf(toggle));
    ASSERT_TRUE(spinUntil([&] { return panel().traceBox()->isVisible(); }));
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide trace"));
    // one line per event, a result with its output included
    const QStringList lines = askpaneldesktop::traceLines(*panel().traceBox());
    // Four events were sent: status, result, text and usage. Ending the run adds no line.
    ASSERT_EQ(lines.size(), 4);
    // The tag is padded to 12 characters, so "[status]" is followed by four blanks and "[text]" by
    // six. For text the trace shows a fixed marker in place of the words.
    EXPECT_EQ(lines.value(0), QStringLiteral("[status]    Searching"));
    EXPECT_EQ(lines.value(1), QStringLiteral("[result]    2 pages\npeople/sam.md\nteam.md"));
    EXPECT_EQ(lines.value(2), QStringLiteral("[text]      (streaming...)"));
    // as tall as its five text lines, within the limit
    EXPECT_GE(
        panel().traceBox()->height(), 5 * QFontMetrics(panel().traceBox()->document()->defaultFont()).lineSpacing());
    EXPECT_LE(panel().traceBox()->height(), AskPanelView::traceMaximumHeight);
    saveScreenshot(root().grab(), QStringLiteral("MeetingRootViewAskPanel-trace"));
    clickAt(centreOf(toggle));
    ASSERT_TRUE(spinUntil([&] { return !panel().traceBox()->isVisible(); }));

    auto* copy = named<QToolButton>(QStringLiteral("qaCopyThread"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy the full conversation and trace for debugging"));
    clickAt(centreOf(copy));
    // The changed label is the sign that the click was handled; the pasteboard is read only after
    // it.
    ASSERT_TRUE(spinUntil([&] { return copy->text() == QStringLiteral("Copied!"); }));
    const std::optional<QString> copied = pasteboard->string();
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(copied->startsWith(QStringLiteral("Q1: Who is Sam?\nA1: Sam runs the team.\n")))
        << copied->toStdString();
    // The lines above fix just the start of the text. The rest, trace included, is compared with
    // what the root view itself produces.
    EXPECT_EQ(*copied, root().fullThreadDebugText());
}

TEST_F(MeetingRootViewAskPanel, TheHandleResizesTheAreaWithinItsLimits)
{
    ASSERT_TRUE(showWindow());
    // The run is never finished in this test; the area and its handle are there as soon as a
    // question is asked.
    ask("Who is Sam?");
    ASSERT_TRUE(spinUntil([&] { return panel().resizeHandle()->isVisible(); }));
    const auto dragHandleBy = [&](int dy) {
        // Read anew for each drag, because the handle moves with the height of the area.
        const QPoint from = centreOf(panel().resizeHandle());
        dragFrom(from, from + QPoint(0, dy), 12);
        drainEvents();
    };
    // Dragging up makes the area taller: 360 + 100 = 460.
    dragHandleBy(-100);
    EXPECT_TRUE(spinUntil([&] { return panel().responseArea()->height() == 460; })) << panel().responseArea()->height();
    EXPECT_EQ(model().qaResponseHeight(), 460);
    // 460 + 600 would be 1060 and is cut to the upper limit of 700.
    dragHandleBy(-600);
    EXPECT_TRUE(spinUntil([&] { return model().qaResponseHeight() == 700; })) << model().qaResponseHeight();
    // 700 - 900 would be below zero and is raised to the lower limit of 120.
    dragHandleBy(900);
    EXPECT_TRUE(spinUntil([&] { return model().qaResponseHeight() == 120; })) << model().qaResponseHeight();
    EXPECT_EQ(panel().responseArea()->height(), 120);
}

TEST_F(MeetingRootViewAskPanel, StopEndsAHeldRunAndNewClearsTheThread)
{
    ASSERT_TRUE(showWindow());
    ask("Who is Sam?");
    // The road is left open after this piece, so only the click on Stop can end the run.
    road->yield(QAEvent::text(QStringLiteral("Partial")));
    auto* stop = named<QToolButton>(QStringLiteral("qaStop"));
    ASSERT_TRUE(spinUntil([&] { return stop->isVisible(); }));
    clickAt(centreOf(stop));
    ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading(); }));
    // Exactly one: the stream was ended by Stop, and it was not ended twice.
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(panel().questionField()->isEnabled());
    // What had arrived before Stop stays in the thread as the answer.
    EXPECT_EQ(model().qaThread().last().answer, QStringLiteral("Partial"));

    auto* newConversation = named<QToolButton>(QStringLiteral("qaNewConversation"));
    EXPECT_EQ(newConversation->toolTip(), QStringLiteral("Start a new conversation (clears the thread)"));
    clickAt(centreOf(newConversation));
    // The model is cleared first and the view follows, so the area is awaited separately.
    ASSERT_TRUE(spinUntil([&] { return model().qaThread().isEmpty(); }));
    EXPECT_TRUE(spinUntil([&] { return !panel().responseArea()->isVisible(); }));
    EXPECT_FALSE(newConversation->isVisible());
}

TEST_F(MeetingRootViewAskPanel, AClickedCitationOpensItsNoteInATab)
{
    const QString note = writeArchiveFile(QStringLiteral("2024-05-14/standup.md"),
        "# Standup\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\n*No notes.*\n\n## Transcript\n\n");
    ASSERT_TRUE(showWindow());
    ask("Who is Sam?");
    // The answer holds a plain path with a line number, not a link; making a link of it is part of
    // what is tested.
    answer(QStringLiteral("Sam spoke in 2024-05-14/standup.md:12 about the rollout."));

    auto* answerView = named<QAAnswerView>(QStringLiteral("qaAnswerView"));
    ASSERT_NE(answerView, nullptr);
    // value(0) gives null for an empty list, which the check below catches.
    QLabel* label = answerView->textLabels().value(0);
    ASSERT_NE(label, nullptr);
    // The path becomes the link's address and ":12" its line parameter. findLink gives the point
    // to click on, or nothing when the label has no such link.
    const std::optional<QPoint> link = findLink(label, QStringLiteral("vq://meeting/2024-05-14/standup.md?line=12"));
    ASSERT_TRUE(link.has_value()) << label->text().toStdString();
    // No tab is open before the click, so the one counted afterwards must come from it.
    EXPECT_TRUE(root().state().tabs().isEmpty());
    clickAt(*link);
    ASSERT_TRUE(spinUntil([&] { return root().state().tabs().size() == 1; }));
    // The citation is relative, so this shows that it was resolved against the archive folder.
    EXPECT_EQ(root().state().tabs().first()->fileURL(), std::optional<QString>(note));
    EXPECT_TRUE(root().state().selectedSurface().isTab(root().state().tabs().first()->id()));
}

TEST_F(MeetingRootViewAskPanel, AnAtSignOpensThePickerAndAChosenNoteBecomesARemovableChip)
{
    const QString note = writeArchiveFile(QStringLiteral("2024-05-14/standup.md"), "# Standup\n");
    ASSERT_TRUE(showWindow());
    QLineEdit* field = panel().questionField();
    clickAt(centreOf(field));
    // Keys go to whatever has the focus, so typing has to wait for the field to get it.
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    keyboard.typeText("Notes on @");
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet() != nullptr; }));
    EXPECT_TRUE(model().showQAMentionSheet());
    EXPECT_EQ(field->text(), QStringLiteral("Notes on ")) << "the at sign only opens the picker";
    EXPECT_EQ(root().presentedSheet()->objectName(), QStringLiteral("CommandKSearchSheet"));

    // Escape closes the picker; the next "@" opens it again
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet()->isActiveWindow(); }));
    // Sent only once the picker is the active window; earlier the key would go to the main window,
    // where Escape has a meaning of its own.
    keyboard.tapKeysym(XK_Escape);
    // Both sides are checked: the sheet is gone and the model's flag is back to false, which the
    // next "@" has to set again.
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet() == nullptr && !model().showQAMentionSheet(); }));
    // The main window must be active again before the field can take the click and the keys.
    ASSERT_TRUE(spinUntil([&] { return window().isActiveWindow(); }));
    clickAt(centreOf(field));
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    keyboard.typeText("@");
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet() != nullptr && model().showQAMentionSheet(); }));

    // the picker's choice, as the quick search reports it, and its closing
    model().pickAttachment(askpaneltest::meetingEntry(note, QStringLiteral("Standup")));
    // The flag alone closes the sheet; the view follows the model here.
    model().setShowQAMentionSheet(false);
    ASSERT_TRUE(spinUntil([&] { return root().presentedSheet() == nullptr; }));
    auto* chip = named<AttachmentChip>(QStringLiteral("attachmentChip"));
    ASSERT_TRUE(spinUntil([&] {
        // Looked up again on every pass, since the chip may be made only after the choice has been
        // handled.
        chip = named<AttachmentChip>(QStringLiteral("attachmentChip"));
        return chip != nullptr && chip->isVisible();
    }));
    // The tooltip shows the path relative to the archive, although the entry was given the
    // absolute one.
    EXPECT_EQ(chip->toolTip(), QStringLiteral("2024-05-14/standup.md"));
    EXPECT_EQ(chip->titleLabel()->text(), QStringLiteral("Standup"));
    EXPECT_TRUE(visible(QStringLiteral("qaAttachmentChips")));
    saveScreenshot(root().grab(), QStringLiteral("MeetingRootViewAskPanel-chip"));

    drainEvents();
    xtestpointer::pumpEvents(100);
    clickAt(centreOf(chip->removeButton()));
    // From here the row is checked by name and the chip pointer is no longer used, as the chip may
    // be gone with its attachment.
    ASSERT_TRUE(spinUntil([&] { return model().qaAttachments().isEmpty(); }));
    EXPECT_TRUE(spinUntil([&] { return !visible(QStringLiteral("qaAttachmentChips")); }));
}

TEST_F(MeetingRootViewAskPanel, AHeldDossierMergeDisablesTheBarWhichGoesWhenItEnds)
{
    IndexEntry dossier;
    dossier.kind = IndexKind::people();
    dossier.canonicalName = QStringLiteral("Sam Example");
    dossier.lastUpdated = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
    dossier.body = QStringLiteral("Old body.");
    const QString file = MarkdownArchivePaths::entryURL(archive(), IndexKind::people(), QStringLiteral("sam-example"));
    // The dossier has to exist on disk before the merge, which ends by replacing its body in this
    // same file.
    ASSERT_TRUE(IndexEntryFile::write(dossier, file).has_value());
    ASSERT_TRUE(showWindow());
    // Set before the question is asked, so that the answer is the one offered for the dossier. The
    // second value is the file name without its extension, as the button's text shows.
    root().state().setPendingDossierApply(MeetingWindowState::PendingDossierApply {
        IndexKind::people(), QStringLiteral("sam-example"), QStringLiteral("Sam Example") });
    ask("Tell me about Sam Example");
    EXPECT_FALSE(panel().applyBar()->isVisible()) << "no offer while the question runs";
    answer(QStringLiteral("Sam leads the rollout."));

    auto* apply = named<QPushButton>(QStringLiteral("qaApplyDossier"));
    auto* discard = named<QPushButton>(QStringLiteral("qaDiscardDossier"));
    ASSERT_TRUE(spinUntil([&] { return panel().applyBar()->isVisible(); }));
    EXPECT_EQ(apply->text(), QStringLiteral("Apply to sam-example.md"));
    EXPECT_EQ(discard->text(), QStringLiteral("Discard"));
    clickAt(centreOf(apply));
    // The fake builder records the merge and does not answer until settle is called, so the
    // merging state holds for as long as the checks below need it.
    ASSERT_TRUE(spinUntil([&] { return builder->merges.size() == 1 && model().isApplyingDossier(); }));
    // The new content is the answer just given, without the question.
    EXPECT_EQ(builder->merges.first().newContent, QStringLiteral("Sam leads the rollout."));
    EXPECT_TRUE(spinUntil([&] { return apply->text() == QStringLiteral("Merging into sam-example.md\u2026"); }));
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(discard->isEnabled());
    saveScreenshot(root().grab(), QStringLiteral("MeetingRootViewAskPanel-merging"));
    // a click on the disabled Discard changes nothing
    clickAt(centreOf(discard));
    // There is no change to wait for, so events are simply handled for a while to give a wrong
    // reaction time to show.
    xtestpointer::pumpEvents(100);
    EXPECT_TRUE(root().state().pendingDossierApply().has_value());

    // Releases the held merge; the body given here is what must end up in the file.
    builder->settle(MergeDossierResult { QStringLiteral("Merged body."),
        GenerationMetadata { QStringLiteral("local-model"), QStringLiteral("merge-dossier-body"),
            QStringLiteral("abc123"), QDateTime::currentDateTimeUtc() } });
    ASSERT_TRUE(spinUntil([&] { return !model().isApplyingDossier(); }));
    EXPECT_TRUE(spinUntil([&] { return !panel().applyBar()->isVisible(); }));
    // The pending offer is cleared as well, so the bar does not come back.
    EXPECT_FALSE(root().state().pendingDossierApply().has_value());
    const auto merged = IndexEntryFile::read(file);
    ASSERT_TRUE(merged.has_value());
    // Read back from disk, so this covers the written file and not just the state in memory.
    EXPECT_EQ(merged->body, QStringLiteral("Merged body."));
}

TEST_F(MeetingRootViewAskPanel, DiscardHidesTheApplyBarAndKeepsTheThread)
{
    ASSERT_TRUE(showWindow());
    // Unlike in the merge test no dossier file is written, because Discard must not touch one.
    root().state().setPendingDossierApply(MeetingWindowState::PendingDossierApply {
        IndexKind::people(), QStringLiteral("sam-example"), QStringLiteral("Sam Example") });
    ask("Tell me about Sam Example");
    answer(QStringLiteral("Sam leads the rollout."));
    ASSERT_TRUE(spinUntil([&] { return panel().applyBar()->isVisible(); }));

    clickAt(centreOf(named<QPushButton>(QStringLiteral("qaDiscardDossier"))));
    ASSERT_TRUE(spinUntil([&] { return !panel().applyBar()->isVisible(); }));
    EXPECT_FALSE(root().state().pendingDossierApply().has_value());
    // The builder was not asked for anything; dropping the offer is all that happens.
    EXPECT_TRUE(builder->merges.isEmpty());
    ASSERT_EQ(model().qaThread().size(), 1);
    EXPECT_EQ(model().qaThread().first().answer, QStringLiteral("Sam leads the rollout."));
}

TEST_F(MeetingRootViewAskPanel, EarlierTurnsKeepTheirViewsWhileTheNextAnswerStreams)
{
    ASSERT_TRUE(showWindow());
    ask("Who is Sam?");
    answer(QStringLiteral("Sam runs the team."));
    // A turn view can still be a child of the thread while hidden, so only visible ones are
    // counted. The list keeps the order of the children, which puts the newest turn last.
    const auto turns = [&] {
        QList<QWidget*> shown = panel().threadScroll()->widget()->findChildren<QWidget*>(QStringLiteral("qaTurn"));
        shown.removeIf([](QWidget* turn) { return !turn->isVisible(); });
        return shown;
    };
    ASSERT_EQ(turns().size(), 1);
    // Kept as a pointer: the checks below compare addresses, so a rebuilt view would fail them
    // even if it looked the same.
    QWidget* first = turns().first();

    // Typed by hand instead of with ask, because the first question is still in the list and two
    // are expected.
    clickAt(centreOf(panel().questionField()));
    ASSERT_TRUE(spinUntil([&] { return panel().questionField()->hasFocus(); }));
    keyboard.typeText("And Alex?");
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return asked.size() == 2 && model().qaIsLoading(); }));
    road->yield(QAEvent::text(QStringLiteral("Alex")));
    drainEvents();
    ASSERT_EQ(turns().size(), 2);
    QWidget* second = turns().last();
    // Searched below the second turn, since the first has an answer view of the same name.
    auto* streaming = second->findChild<QAAnswerView*>(QStringLiteral("qaAnswerView"));
    ASSERT_NE(streaming, nullptr);
    for (const char* piece : { " writes", " the docs", "." }) {
        road->yield(QAEvent::text(QString::fromUtf8(piece)));
        drainEvents();
        EXPECT_EQ(turns(), (QList<QWidget*> { first, second }));
        // The same view must take the new text; building another for each piece would change the
        // pointer.
        EXPECT_EQ(second->findChild<QAAnswerView*>(QStringLiteral("qaAnswerView")), streaming);
    }
    // drawn while it streams (pieces that come close together are drawn together, soon after)
    EXPECT_TRUE(spinUntil([&] { return streaming->source() == QStringLiteral("Alex writes the docs."); }))
        << streaming->source().toStdString();
    // The run is still open, so the full text above was drawn from the pieces and not by the end
    // of the run.
    EXPECT_TRUE(model().qaIsLoading());
    EXPECT_EQ(turns(), (QList<QWidget*> { first, second }));
    road->finish();
    ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading(); }));
}

// The panel folds its answers away with "Hide" or Escape and keeps the thread; "Show answers"
// brings the same thread back, and the next question shows its answer by itself.
TEST_F(MeetingRootViewAskPanel, HideAndEscapeFoldTheAnswersAwayAndKeepTheThread)
{
    ASSERT_TRUE(showWindow());
    ask("Who is Sam?");
    answer(QStringLiteral("Sam leads the rollout."));
    ASSERT_TRUE(panel().responseArea()->isVisible());
    const int withAnswers = root().height() - panel().inputArea()->height();
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewAskPanel-open"));

    auto* hide = named<QToolButton>(QStringLiteral("qaCollapse"));
    // The pointer is tested first, so a missing button fails the test and does not crash it.
    ASSERT_TRUE(hide && hide->isVisible());
    clickAt(centreOf(hide));
    ASSERT_TRUE(spinUntil([&] { return !panel().responseArea()->isVisible(); }));
    EXPECT_EQ(model().qaThread().size(), 1) << "the thread is kept";
    auto* show = named<QToolButton>(QStringLiteral("qaExpand"));
    ASSERT_TRUE(spinUntil([&] { return show->isVisible(); }));
    saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewAskPanel-hidden"));
    EXPECT_GT(withAnswers, 0);

    clickAt(centreOf(show));
    ASSERT_TRUE(spinUntil([&] { return panel().responseArea()->isVisible(); }));
    // The question is still shown after unfolding, so the thread was only hidden and not started
    // again.
    EXPECT_EQ(named<QLabel>(QStringLiteral("qaQuestion"))->text(), QStringLiteral("Who is Sam?"));

    // Escape from the question field
    clickAt(centreOf(panel().questionField()));
    // The key is sent with the focus in the field, so Escape has to fold the area from there and
    // not only from the answers.
    ASSERT_TRUE(spinUntil([&] { return panel().questionField()->hasFocus(); }));
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(spinUntil([&] { return !panel().responseArea()->isVisible(); }));
    EXPECT_EQ(model().qaThread().size(), 1);

    // the next question unfolds the area for its answer, below the first turn
    asked.clear();
    // Works a second time only because the list was emptied on the line above; ask waits for
    // exactly one question.
    ask("And Dana?");
    ASSERT_TRUE(spinUntil([&] { return panel().responseArea()->isVisible(); }));
    // Two turns: folding dropped nothing, and the new question was added to the old thread.
    EXPECT_EQ(model().qaThread().size(), 2);
    answer(QStringLiteral("Dana runs the budget."));
}
