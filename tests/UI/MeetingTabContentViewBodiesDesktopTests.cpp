// The notes, article, summary and speaker bodies of the meeting document over the real
// application object: what each shows, what an edit writes to the note file and the change log,
// the find bar's read-only text, the summary's states and panel, and renames through the speaker
// review with a real speaker-profile file.
#include "NoteBodiesRig.h"
#include "Screenshots.h"

#include "App/MeetingWindowStateSessionMaker.h"
#include "Meeting/MeetingSession.h"

#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "Cleanup/TextCleanupManager.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/FutureCallback.h"
#include "Support/UserDefaults.h"
#include "UI/HighlightedTextView.h"
#include "UI/MainWindow/SpeakerReviewRow.h"
#include "UI/MainWindow/TranscriptSegmentRow.h"
#include "UI/ThemeColors.h"
#include "support/MainThreadWatchdog.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>

using namespace notebodies;

namespace {

// The three fixtures add nothing to the rig. They give each group of tests its own suite name,
// while window, view, state, appState and the save counter come from the shared base. GoogleTest
// builds a new fixture object for each test, so the save counts below start at zero every time.
class MeetingTabContentViewNotes : public NoteBodiesRig { };
class MeetingTabContentViewSummary : public NoteBodiesRig { };
class MeetingTabContentViewSpeakers : public NoteBodiesRig { };

} // namespace

// ---- Notes ------------------------------------------------------------------------------------

TEST_F(MeetingTabContentViewNotes, ShowingWritesNothingAndEveryTypedChangeWritesTheNoteOnce)
{
    auto tab = open(meeting(spoken({ { "<me>", 0, "hello" } })));
    // This snapshot is used twice: showing the notes must leave the file equal to it, and so must
    // typing one letter and deleting it again.
    const QString before = read(*tab->fileURL());
    ASSERT_TRUE(show(tab, MeetingContentTab::notes));
    auto* editor = find<QTextEdit>(QStringLiteral("notesEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Start typing your notes..."));
    EXPECT_TRUE(editor->toPlainText().isEmpty()) << "the placeholder shows over an empty editor";
    EXPECT_EQ(editor->font().family(), MeetingTabContentView::notesFont().family());
    EXPECT_EQ(editor->font().pixelSize(), 15);
    // Pending work has to run before the file is read; otherwise a save queued by showing the tab
    // could land after the comparison and go unnoticed.
    settle();
    EXPECT_EQ(read(*tab->fileURL()), before);
    EXPECT_EQ(noteSaves(), 0);

    // One key press is one change and so one save. The Backspace further down is the second change
    // and brings the counter to 2.
    QTest::keyClicks(editor, QStringLiteral("A"));
    settle();
    EXPECT_EQ(tab->transcript()->notes(), QStringLiteral("A"));
    // The spacing is read from the block that received the typed letter, because typing must keep
    // the format and not fall back to the default line height of a plain document.
    const QTextBlockFormat typed = editor->document()->firstBlock().blockFormat();
    EXPECT_EQ(typed.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    EXPECT_EQ(typed.lineHeight(), 6) << "six of space between the lines of typed notes";
    // Comparing with a fresh rendering of the transcript checks the whole file, so a save that
    // wrote the notes but damaged another part of the note would fail here too.
    EXPECT_EQ(read(*tab->fileURL()), MeetingMarkdownWriter::renderMarkdown(*tab->transcript()));
    EXPECT_NE(read(*tab->fileURL()), before);
    EXPECT_EQ(noteSaves(), 1);

    QTest::keyClick(editor, Qt::Key_Backspace);
    settle();
    // Qt treats a null and an empty QString as equal, so this holds for either. That the empty
    // notes leave no trace in the file is shown by the comparison with the first snapshot.
    EXPECT_EQ(tab->transcript()->notes(), QString());
    EXPECT_EQ(read(*tab->fileURL()), before) << "the note with empty notes again";
    EXPECT_EQ(noteSaves(), 2);
}

TEST_F(MeetingTabContentViewNotes, AnEditKeepsTheNoBreakSpacesAndLinesOfTheNotes)
{
    // imported notes often carry no-break spaces; an edit elsewhere leaves them as they are
    auto transcript = meeting();
    // The notes are set before the tab opens, so the editor loads them instead of receiving them
    // as typing. QTextEdit::toPlainText() turns U+00A0 into an ordinary space, so an edit that
    // stored that text unchanged would lose both no-break spaces on the first line.
    transcript->setNotes(QStringLiteral("Budget\u00A0review at 10\u00A0am\nOwners:"));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::notes));
    auto* editor = find<QTextEdit>(QStringLiteral("notesEditor"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" Dana"));
    // In a QTextEdit, Shift+Return inserts a line separator (U+2028) inside the same paragraph
    // instead of starting a new one. The stored notes must still have a plain newline there, which
    // is why "Sam" is expected after \n.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("Sam"));
    settle();
    EXPECT_EQ(transcript->notes().toStdU16String(),
        QStringLiteral("Budget\u00A0review at 10\u00A0am\nOwners: Dana\nSam").toStdU16String());
    EXPECT_TRUE(read(*tab->fileURL()).contains(QStringLiteral("Budget\u00A0review at 10\u00A0am\nOwners: Dana\nSam")));
}

TEST_F(MeetingTabContentViewNotes, AQueryShowsTheNotesReadOnlyAndCountsTheirMatchesWithoutASave)
{
    auto transcript = meeting();
    transcript->setNotes(QStringLiteral("Budget first.\nThen the budget owners."));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::notes));
    view->setShowSearch(true);
    // The query is lower case while the notes hold "Budget" and "budget". The expected count of 2
    // therefore also shows that the search ignores case.
    view->setSearchText(QStringLiteral("budget"));
    settle();
    auto* body = find<QStackedWidget>(QStringLiteral("notesContent"));
    auto* highlight = find<HighlightedTextView>(QStringLiteral("notesHighlight"));
    ASSERT_NE(highlight, nullptr);
    // The stack swaps the editor for a separate read-only view while a query is set, so
    // highlighting never touches the editable document and cannot count as an edit.
    EXPECT_EQ(body->currentWidget(), highlight);
    EXPECT_TRUE(highlight->isReadOnly());
    EXPECT_EQ(highlight->toPlainText(), transcript->notes());
    EXPECT_TRUE(spinUntil([this] { return view->search().matchCount == 2; }));

    // Clearing the query is enough to bring the editor back, although the find bar itself stays
    // open. The text must be unchanged and the round trip must not have saved.
    view->setSearchText(QString());
    settle();
    auto* editor = find<QTextEdit>(QStringLiteral("notesEditor"));
    EXPECT_EQ(body->currentWidget(), editor);
    EXPECT_EQ(editor->toPlainText(), transcript->notes());
    EXPECT_EQ(noteSaves(), 0);
}

TEST_F(MeetingTabContentViewNotes, AnArticleShowsItsHostLinkAndTheBodyAsTyped)
{
    const struct {
        QString address;
        std::optional<QString> link;
    } cases[] = {
        { QStringLiteral("https://example.com/a/b"), QStringLiteral("example.com") },
        { QStringLiteral("not a url"), std::nullopt },
        { QStringLiteral("file:///x"), std::nullopt },
    };
    for (const auto& each : cases) {
        auto transcript = meeting();
        transcript->sourceURL = each.address;
        // The body mixes a heading, bold, slanted text and a link. Plain text equal to the whole
        // string proves that none of it was rendered, since rendering would drop the marks.
        transcript->setArticleBody(QStringLiteral("# Heading\n\n**bold** and _slanted_ [a link](https://x.org)"));
        auto tab = open(transcript);
        ASSERT_TRUE(show(tab, MeetingContentTab::article));
        auto* link = find<QToolButton>(QStringLiteral("articleLink"));
        auto* body = find<QTextEdit>(QStringLiteral("articleText"));
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->toPlainText(), *transcript->articleBody()) << "markdown marks stay as typed";
        EXPECT_TRUE(body->isReadOnly());
        EXPECT_TRUE(body->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_EQ(body->font().pixelSize(), 16);
        EXPECT_EQ(link->isVisible(), each.link.has_value()) << each.address.toStdString();
        if (each.link) {
            EXPECT_EQ(link->text(), *each.link);
            link->click();
            // The size is asserted before first() is called, since first() on an empty list is not
            // allowed. Clearing the list afterwards lets a later case with a link count from zero
            // again.
            ASSERT_EQ(workspace->openedURLs.size(), 1);
            EXPECT_EQ(workspace->openedURLs.first(), QUrl(each.address));
            workspace->openedURLs.clear();
        }
    }
}

// ---- Summary ----------------------------------------------------------------------------------

TEST_F(MeetingTabContentViewSummary, EachStateShowsItsPageAndThePanelItsAction)
{
    // The meeting starts with neither segments nor a summary, which is the one combination here
    // that leads to the page without a transcript.
    auto transcript = meeting();
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    auto* body = find<QStackedWidget>(QStringLiteral("summaryContent"));
    ASSERT_NE(body, nullptr);
    // The page name is read anew on each call, so the same stack can be followed through all the
    // state changes below.
    const auto page = [&] { return body->currentWidget()->objectName(); };
    EXPECT_EQ(page(), QStringLiteral("summaryNoTranscript"));
    EXPECT_EQ(
        find<QLabel>(QStringLiteral("summaryNoTranscriptText"))->text(), QStringLiteral("No transcript to summarize."));

    // An empty summary is not the same as an absent one. With an empty string present the editor
    // page appears and the action is Regenerate, even though there are no segments; with
    // std::nullopt the page would stay on "No transcript to summarize."
    transcript->setSummary(QString());
    settle();
    EXPECT_EQ(page(), QStringLiteral("summaryStats"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("regenerateSummary"))->isVisible());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("generateSummary"))->isVisible());
    auto* editor = find<QTextEdit>(QStringLiteral("summaryEditor"));
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("Summary will appear here after generation..."));
    EXPECT_TRUE(editor->toPlainText().isEmpty());

    // The empty summary is still present at this point, so the progress page shows that a running
    // generation takes precedence over the editor page.
    transcript->setIsGeneratingSummary(true);
    settle();
    EXPECT_EQ(page(), QStringLiteral("summaryGenerating"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("summaryGeneratingText"))->text(), QStringLiteral("Generating summary..."));
    transcript->setIsGeneratingSummary(false);
    // Now the opposite case: no summary, but one segment to make it from. The page is the same as
    // for the empty summary, and the button is Generate instead of Regenerate.
    transcript->setSummary(std::nullopt);
    transcript->setSegments(spoken({ { "Dana", 3, "We ship on Friday." } }));
    settle();
    EXPECT_EQ(page(), QStringLiteral("summaryStats"));
    auto* generate = find<QPushButton>(QStringLiteral("generateSummary"));
    EXPECT_TRUE(generate->isVisible());
    EXPECT_TRUE(generate->isEnabled());
    EXPECT_EQ(generate->text(), QStringLiteral("Generate Summary"));
}

TEST_F(MeetingTabContentViewSummary, ARecordingHidesItsSummaryBehindTheLiveNoticeUntilItStops)
{
    windowedits::SessionMaker sessions(archive.root());
    auto session = sessions.startedSession(QStringLiteral("Live"));
    // The session gets both segments and a finished summary, so nothing but the running recording
    // can explain why the live notice is shown instead of the editor.
    session->transcript().setSegments(spoken({ { "Dana", 0, "x" } }));
    session->transcript().setSummary(QStringLiteral("an earlier summary"));
    state.addRecordingTab(session);
    auto tab = state.activeTab();
    ASSERT_TRUE(tab && tab->isRecording());
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    auto* body = find<QStackedWidget>(QStringLiteral("summaryContent"));
    EXPECT_EQ(body->currentWidget()->objectName(), QStringLiteral("summaryLiveNotice"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("summaryLiveNoticeText"))->text(),
        QStringLiteral("Summary will be generated when the meeting ends"));

    const QFuture<void> stop = session->stop();
    // Both conditions are awaited, the stop's future and the tab's own recording flag, since the
    // page depends on the tab and the future alone does not show that the tab has followed.
    ASSERT_TRUE(spinUntil([&] { return stop.isFinished() && !tab->isRecording(); }));
    settle();
    EXPECT_EQ(body->currentWidget()->objectName(), QStringLiteral("summaryStats"));
    EXPECT_EQ(find<QTextEdit>(QStringLiteral("summaryEditor"))->toPlainText(), QStringLiteral("an earlier summary"));
}

TEST_F(MeetingTabContentViewSummary, RegenerateWithoutSegmentsAsksAndChangesNothingAndDeletingLeavesNothingToSummarize)
{
    // The counter shows that the click reached the closure. Without it, the unchanged summary and
    // file below could just as well mean that the button did nothing.
    int requests = 0;
    state.onGenerateSummary = [&](std::shared_ptr<MeetingTranscript> transcript) {
        ++requests;
        // The request goes on to the real review object. For a transcript without segments it must
        // leave the summary, the generating flag and the note file as they were.
        appState->meetingReview().generateMeetingSummary(*transcript);
    };
    auto transcript = meeting();
    transcript->setSummary(QStringLiteral("An imported summary."));
    auto tab = open(transcript);
    const QString before = read(*tab->fileURL());
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    auto* regenerate = find<QPushButton>(QStringLiteral("regenerateSummary"));
    ASSERT_TRUE(regenerate->isVisible());
    EXPECT_TRUE(regenerate->isEnabled());
    regenerate->click();
    settle();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(transcript->summary(), QStringLiteral("An imported summary."));
    EXPECT_FALSE(transcript->isGeneratingSummary());
    EXPECT_EQ(read(*tab->fileURL()), before);

    // deleting the whole text makes the summary absent: without segments, nothing to summarize
    auto* editor = find<QTextEdit>(QStringLiteral("summaryEditor"));
    // Select all and one Delete is a single change, so the final count is 1. It covers the whole
    // test and so also confirms that the regenerate click saved nothing.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    settle();
    // Text emptied by the user is stored as std::nullopt and not as an empty string. An empty
    // string would keep the editor page with Regenerate, as the test of the states shows.
    EXPECT_EQ(transcript->summary(), std::nullopt);
    EXPECT_EQ(find<QStackedWidget>(QStringLiteral("summaryContent"))->currentWidget()->objectName(),
        QStringLiteral("summaryNoTranscript"));
    EXPECT_EQ(noteSaves(), 1);
}

TEST_F(MeetingTabContentViewSummary, DeletingTheTextOfAMeetingSummaryBringsBackGenerateAndEachEditSaves)
{
    auto transcript = meeting(spoken({ { "Dana", 0, "We ship on Friday." } }));
    transcript->setSummary(QStringLiteral("- ship"));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    auto* editor = find<QTextEdit>(QStringLiteral("summaryEditor"));
    editor->moveCursor(QTextCursor::End);
    // " Friday" is seven characters, the space included, and each typed character saves once,
    // which gives the 7 below. Deleting the selection is one more change and makes it 8.
    QTest::keyClicks(editor, QStringLiteral(" Friday"));
    settle();
    EXPECT_EQ(transcript->summary(), QStringLiteral("- ship Friday"));
    EXPECT_TRUE(read(*tab->fileURL()).contains(QStringLiteral("- ship Friday")));
    EXPECT_EQ(noteSaves(), 7);

    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(transcript->summary(), std::nullopt);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("generateSummary"))->isVisible());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("regenerateSummary"))->isVisible());
    // The segment is still there, so the page stays where the summary can be generated, unlike the
    // imported summary in the previous test, which had no segments to fall back on.
    EXPECT_EQ(find<QStackedWidget>(QStringLiteral("summaryContent"))->currentWidget()->objectName(),
        QStringLiteral("summaryStats"));
    EXPECT_FALSE(read(*tab->fileURL()).contains(QStringLiteral("- ship")));
    EXPECT_EQ(noteSaves(), 8);
}

TEST_F(MeetingTabContentViewSummary, AGeneratedSummaryReachesTheNoteFile)
{
    state.onGenerateSummary = [](std::shared_ptr<MeetingTranscript> transcript) {
        transcript->setIsGeneratingSummary(true);
        transcript->setSummary(QStringLiteral("### Launch\n- ships Friday"));
        transcript->setIsGeneratingSummary(false);
    };
    auto tab = open(meeting(spoken({ { "Dana", 0, "We ship on Friday." } })));
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    find<QPushButton>(QStringLiteral("generateSummary"))->click();
    settle();
    EXPECT_TRUE(read(*tab->fileURL()).contains(QStringLiteral("- ships Friday")));
    EXPECT_EQ(noteSaves(), 1);
    EXPECT_EQ(
        find<QTextEdit>(QStringLiteral("summaryEditor"))->toPlainText(), QStringLiteral("### Launch\n- ships Friday"));
}

TEST_F(MeetingTabContentViewSummary, AResultThatArrivesAfterTheViewClosedStillReachesTheNoteFile)
{
    std::shared_ptr<MeetingTranscript> running;
    // The closure starts a run and keeps the transcript without finishing it. The test later plays
    // the part of the model by setting the summary and clearing the flag through this pointer.
    state.onGenerateSummary = [&running](std::shared_ptr<MeetingTranscript> transcript) {
        transcript->setIsGeneratingSummary(true);
        running = std::move(transcript);
    };
    auto tab = open(meeting(spoken({ { "Dana", 0, "We ship on Friday." } })));
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    find<QPushButton>(QStringLiteral("generateSummary"))->click();
    settle();
    ASSERT_TRUE(running);
    EXPECT_EQ(find<QStackedWidget>(QStringLiteral("summaryContent"))->currentWidget()->objectName(),
        QStringLiteral("summaryGenerating"));

    // the user moves to another tab while the model writes
    window.reset();
    // The view pointer is cleared along with the window so that nothing reaches for the closed
    // view. Events are then drained before the result is set, so it arrives when no view is open
    // to notice it.
    view = nullptr;
    drainEvents();
    running->setSummary(QStringLiteral("### Launch\n- ships Friday"));
    running->setIsGeneratingSummary(false);
    settle();
    EXPECT_TRUE(read(*tab->fileURL()).contains(QStringLiteral("- ships Friday")));
    EXPECT_EQ(noteSaves(), 1);

    // a regeneration left, then looked at again while it runs: the result is written once
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    // The click runs the same closure again, so running now stands for the second run on the same
    // transcript.
    find<QPushButton>(QStringLiteral("regenerateSummary"))->click();
    settle();
    // A second showing during the run means that more than one view has seen this generation. If
    // each of them wrote the result, the count would go beyond 2.
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    EXPECT_EQ(find<QStackedWidget>(QStringLiteral("summaryContent"))->currentWidget()->objectName(),
        QStringLiteral("summaryGenerating"));
    running->setSummary(QStringLiteral("### Launch\n- ships Monday"));
    running->setIsGeneratingSummary(false);
    settle();
    EXPECT_EQ(read(*tab->fileURL()), MeetingMarkdownWriter::renderMarkdown(*tab->transcript()));
    EXPECT_TRUE(read(*tab->fileURL()).contains(QStringLiteral("- ships Monday")));
    EXPECT_EQ(noteSaves(), 2);
    // The write that follows the run must also leave the tab unedited, so the finished summary is
    // not still waiting to be saved.
    EXPECT_FALSE(tab->isEdited());

    // a run that ends with the same summary writes nothing
    window.reset();
    view = nullptr;
    // This run is started by setting the flag directly, with no view open. A view then opens and
    // closes while it runs, and when it ends the summary is still "ships Monday", so the count
    // stays at 2.
    running->setIsGeneratingSummary(true);
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    window.reset();
    view = nullptr;
    running->setIsGeneratingSummary(false);
    settle();
    EXPECT_EQ(noteSaves(), 2);
}

TEST_F(MeetingTabContentViewSummary, ASummaryOnAModelThatNeverEndsStopsAtItsLimitAndStopEndsTheNextWithinASecond)
{
    // the real local-model service and llama.cpp on the tiny random-weight model as the selected
    // model, in a context far larger than a summary's limit
    QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
    ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
    cleanuptest::ModelFolder folder;
    // The context is eight times the summary limit, so a reply that ignored the limit would run
    // far past it before the context was full. That keeps the two ways of stopping apart in the
    // checks below.
    const int contextSize = 8 * LocalGenerationLimits::summary;
    folder.contextSize = contextSize;
    folder.place(LocalCleanupModelKinds::defaultKind, tiny.readAll());
    // The application object made by the rig is taken down before a second one is built around the
    // real model service. References into the first one must not be used after this point.
    appState.reset();
    auto deps = dependencies();
    TextCleanupManager::Environment environment { folder.modelsDirectory(), folder.hub(), LlamaLanguageModel::engine(),
        60s, QString() };
    cleanupManager = std::make_shared<TextCleanupManager>(standard, LocalCleanupModelKinds::defaultKind,
        QHash<LocalCleanupModelKind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {},
        environment);
    // The manager is held by the test as well as handed to the application, so the test can ask
    // the same service about its model, its context and whether it is busy.
    deps.textCleanupManager = cleanupManager;
    AppState& app = build(std::move(deps));
    // The manager has to recognise the placed file as the downloaded model before a summary is
    // requested, and this may take a while, hence the long wait.
    ASSERT_TRUE(
        spinUntil([&] { return cleanupManager->isModelDownloadedHere(LocalCleanupModelKinds::defaultKind); }, 30s));
    // the window's closures as the application object installs them
    state.onGenerateSummary = [&app](std::shared_ptr<MeetingTranscript> transcript) {
        // The service receives a plain reference to the transcript. The otherwise empty callback
        // captures the shared pointer and so keeps the transcript alive until the future has
        // finished.
        FutureCallback::whenFinished(
            app.meetingReview().generateMeetingSummary(*transcript), &app, [transcript](const QFuture<void>&) {});
    };
    state.onStopSummary = [&app](std::shared_ptr<MeetingTranscript> transcript) {
        app.meetingReview().stopMeetingSummary(*transcript);
    };
    // The gate tells whether the model is still working, which is separate from the transcript's
    // generating flag. A stop counts as done when both are off.
    const auto modelBusy = [&] { return cleanupManager->probeExecutionGate().isRunning(); };

    auto tab = open(meeting(spoken({ { "Dana", 0, "We ship on Friday." } })));
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    // The buttons are clicked at their position on the screen and not through click(), so the
    // widget has to be visible before its centre is worked out.
    const auto clickOn = [](QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(spinUntil([&] { return widget->isVisible(); }));
        clickAt(widget->mapToGlobal(widget->rect().center()));
    };
    auto* body = find<QStackedWidget>(QStringLiteral("summaryContent"));

    clickOn(find<QPushButton>(QStringLiteral("generateSummary")));
    ASSERT_TRUE(spinUntil([&] { return tab->transcript()->isGeneratingSummary(); }));
    ASSERT_TRUE(spinUntil([&] { return body->currentWidget()->objectName() == QStringLiteral("summaryGenerating"); }));
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("summaryStop"))->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !tab->transcript()->isGeneratingSummary(); }, 120s))
        << "the summary never ended";
    ASSERT_TRUE(tab->transcript()->summary().has_value());
    // the words are noise; the context holds the prompt and at most the summary's limit after it
    const int prompt
        = int(MeetingReviewRoad::meetingSummaryChunkPrompt().size() + app.settings().meetingSummaryPrompt().size())
        + 400;
    EXPECT_LE(cleanupManager->activeModel()->contextTokenCount(), prompt + LocalGenerationLimits::summary);
    // The second bound does not depend on the prompt estimate: the reply must have ended more than
    // 100 tokens before the context was full, so a full context is not what stopped it.
    EXPECT_LT(cleanupManager->activeModel()->contextTokenCount(), contextSize - 100);
    const std::optional<QString> written = tab->transcript()->summary();
    settle();
    // The first 40 characters are enough to tell that the result has reached the file. The note is
    // then kept as the baseline that the stopped run must not change.
    ASSERT_TRUE(spinUntil([&] { return read(*tab->fileURL()).contains(written->left(40)); }));
    const QString noteBefore = read(*tab->fileURL());

    // while the next one runs and stops, the main thread is never held long
    MainThreadWatchdog watchdog;
    clickOn(find<QPushButton>(QStringLiteral("regenerateSummary")));
    // The generating flag alone does not show that the model has begun, so the gate is awaited
    // too. Otherwise Stop could be pressed before there was any work to interrupt.
    ASSERT_TRUE(spinUntil([&] { return tab->transcript()->isGeneratingSummary() && modelBusy(); }, 30s));
    ASSERT_TRUE(spinUntil([&] { return body->currentWidget()->objectName() == QStringLiteral("summaryGenerating"); }));
    // well into its reply
    runEventsFor(500ms);
    // The run must still be going after the half second. If it had already ended by itself, the
    // timing below would say nothing about Stop.
    ASSERT_TRUE(tab->transcript()->isGeneratingSummary());
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("MeetingTabContentView-summary-generating")));
    QElapsedTimer sinceStop;
    sinceStop.start();
    clickOn(find<QToolButton>(QStringLiteral("summaryStop")));
    // The wait allows ten seconds although the limit is one, so a slow stop fails on the next line
    // with its measured time instead of merely timing out here.
    ASSERT_TRUE(spinUntil([&] { return !tab->transcript()->isGeneratingSummary() && !modelBusy(); }, 10s));
    EXPECT_LT(sinceStop.elapsed(), 1000);
    // the earlier summary stays, in the tab and in the note
    EXPECT_EQ(tab->transcript()->summary(), written);
    settle();
    EXPECT_EQ(body->currentWidget()->objectName(), QStringLiteral("summaryStats"));
    EXPECT_EQ(read(*tab->fileURL()), noteBefore);
    // Both runs have to appear, in this order. The stopped run is logged as failed, although the
    // earlier summary is kept and the page returns to the editor.
    EXPECT_EQ(logMessages().filter(QStringLiteral("Meeting summary")),
        (QStringList { "Meeting summary generated for Weekly sync", "Meeting summary failed for Weekly sync" }));
    // (the machine's own delays aside: the time the main thread waited for a processor)
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MeetingTabContentViewSummary, ThePanelShowsTheDefaultPromptStoresEditsAndResets)
{
    auto tab = open(meeting(spoken({ { "Dana", 0, "x" } })));
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    auto* panel = find(QStringLiteral("summaryPromptPanel"));
    EXPECT_FALSE(panel->isVisible());
    view->setShowSummaryPrompt(true);
    // Visibility alone is not enough, since the panel must also have grown past 150 pixels before
    // the height of the editor inside it, 120, is checked.
    EXPECT_TRUE(spinUntil([&] { return panel->isVisible() && panel->height() > 150; }));
    auto* prompt = find<QPlainTextEdit>(QStringLiteral("summaryPromptEditor"));
    EXPECT_EQ(prompt->toPlainText(), AppSettings::defaultMeetingSummaryPrompt);
    // The exact length pins the default prompt, so any change to its wording that alters the
    // length must be matched here.
    EXPECT_EQ(prompt->toPlainText().size(), 1235);
    EXPECT_EQ(prompt->height(), 120);
    // Showing the default must not store it. The key stays absent until the first edit, so an
    // untouched prompt keeps following the built-in text.
    EXPECT_FALSE(standard->contains(QStringLiteral("meetingSummaryPrompt")));

    prompt->moveCursor(QTextCursor::End);
    // No settling follows the typing: each edit must already be in the stored defaults, and in the
    // application's settings, when the next lines read them.
    QTest::keyClicks(prompt, QStringLiteral(" Be brief."));
    EXPECT_EQ(standard->string(QStringLiteral("meetingSummaryPrompt")),
        AppSettings::defaultMeetingSummaryPrompt + QStringLiteral(" Be brief."));
    EXPECT_EQ(appState->settings().meetingSummaryPrompt(),
        AppSettings::defaultMeetingSummaryPrompt + QStringLiteral(" Be brief."));
    find<QToolButton>(QStringLiteral("resetSummaryPrompt"))->click();
    // Reset writes the default text under the key and does not remove the key, so from then on the
    // stored value is present and equal to the default.
    EXPECT_EQ(standard->string(QStringLiteral("meetingSummaryPrompt")), AppSettings::defaultMeetingSummaryPrompt);
    EXPECT_EQ(prompt->toPlainText(), AppSettings::defaultMeetingSummaryPrompt);

    view->setShowSummaryPrompt(false);
    EXPECT_TRUE(spinUntil([&] { return !panel->isVisible(); }));
}

TEST_F(MeetingTabContentViewSummary, TheModelPickerFollowsTheStoredKindAndAChoiceReachesTheRunningService)
{
    // The stored kind is set before the view is built and is not among the four entries. The
    // picker must then show no selection instead of falling back to its first entry, which would
    // misstate the stored choice.
    standard->set(QStringLiteral("selectedCleanupModelKind"), QStringLiteral("gemma4_12b_it_optiq_4bit_mlx"));
    auto tab = open(meeting(spoken({ { "Dana", 0, "x" } })));
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    view->setShowSummaryPrompt(true);
    auto* picker = find<QComboBox>(QStringLiteral("summaryModelPicker"));
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->currentIndex(), -1) << "a kind the picker does not list selects nothing";

    // The entry is looked up by its label, so the test does not depend on the order of the list.
    // The choice must then show in three places: the running service, the stored key and the
    // picker.
    view->chooseSummaryModel(picker->findText(QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)")));
    EXPECT_EQ(cleanupManager->selectedCleanupModelKind(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    EXPECT_EQ(standard->string(QStringLiteral("selectedCleanupModelKind")), QStringLiteral("qwen35_2b_q4_k_m"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Qwen 3.5 2B Q4_K_M (Fast)"));
}

TEST_F(MeetingTabContentViewSummary, AQueryShowsTheSummaryReadOnlyAndCountsIt)
{
    auto transcript = meeting(spoken({ { "Dana", 0, "x" } }));
    // The text holds "Ship", "ship" and "SHIP", so the expected count of 3 again depends on a
    // search that ignores case.
    transcript->setSummary(QStringLiteral("Ship it. Then ship the docs. SHIP."));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::summary));
    view->setShowSearch(true);
    view->setSearchText(QStringLiteral("ship"));
    settle();
    // This stack lies inside the summary page and switches between editor and highlighted text. It
    // is separate from summaryContent, which picks the page for the state.
    auto* text = find<QStackedWidget>(QStringLiteral("summaryText"));
    EXPECT_EQ(text->currentWidget()->objectName(), QStringLiteral("summaryHighlight"));
    EXPECT_TRUE(spinUntil([this] { return view->search().matchCount == 3; }));
    view->setSearchText(QString());
    settle();
    EXPECT_EQ(text->currentWidget()->objectName(), QStringLiteral("summaryEditor"));
    EXPECT_EQ(noteSaves(), 0);
}

// ---- Speakers ---------------------------------------------------------------------------------

TEST_F(MeetingTabContentViewSpeakers, TheBoxListsNamedSpeakersButNotWhileSearchingOrWithoutNames)
{
    // Speaker A speaks twice, so its row shows 2 turns and both texts joined by a space. The blank
    // text of Speaker B still counts as a turn but gives no sample. "<me>" gets no row, which
    // leaves two.
    auto transcript = meeting(spoken({ { "Speaker A", 65, "First point." }, { "<me>", 70, "Mine." },
        { "Speaker A", 80, "Second point." }, { "Speaker B", 90, "   " } }));
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::transcript));
    settle();
    auto* box = view->speakerReviewSection();
    ASSERT_TRUE(box->isVisible());
    const QList<SpeakerReviewRow*> rows = view->speakerReviewRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->nameField()->text(), QStringLiteral("Speaker A"));
    EXPECT_EQ(rows[0]->turnsLabel()->text(), QStringLiteral("2 turns"));
    EXPECT_EQ(rows[0]->sampleLabel()->text(), QStringLiteral("First point. Second point."));
    EXPECT_EQ(rows[0]->statusLabel()->text(), QStringLiteral("Transcript label"));
    EXPECT_EQ(rows[1]->turnsLabel()->text(), QStringLiteral("1 turn"));
    EXPECT_EQ(rows[1]->sampleLabel()->text(), QStringLiteral("No transcript sample available."));

    // a typed name outlives a search, which hides the box
    QTest::keyClicks(rows[0]->nameField(), QStringLiteral("  "));
    EXPECT_FALSE(rows[0]->saveButton()->isEnabled()) << "'Speaker A  ' is the same name";
    view->setShowSearch(true);
    view->setSearchText(QStringLiteral("point"));
    settle();
    EXPECT_FALSE(box->isVisible());
    view->setSearchText(QString());
    settle();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(view->speakerReviewRows()[0]->nameField()->text(), QStringLiteral("Speaker A  "));

    // A label of spaces counts as no name, and "<me>" is never offered for naming, so this meeting
    // has nothing to review and the box stays hidden.
    auto unnamed = open(meeting(spoken({ { "<me>", 0, "Mine." }, { "  ", 4, "unnamed" } })));
    ASSERT_TRUE(show(unnamed, MeetingContentTab::transcript));
    settle();
    EXPECT_FALSE(view->speakerReviewSection()->isVisible());
}

TEST_F(MeetingTabContentViewSpeakers, TheBoxWaitsUntilTheRecordingStops)
{
    windowedits::SessionMaker sessions(archive.root());
    auto session = sessions.startedSession(QStringLiteral("Live"));
    session->transcript().setSegments(
        spoken({ { "Speaker A", 5, "Alpha." }, { "<me>", 7, "Mine." }, { "Speaker B", 9, "Bravo." } }));
    state.addRecordingTab(session);
    auto tab = state.activeTab();
    ASSERT_TRUE(tab && tab->isRecording());
    ASSERT_TRUE(show(tab, MeetingContentTab::transcript));
    settle();
    EXPECT_TRUE(view->speakerReviewItems().isEmpty()) << "named speakers, but the meeting still records";
    EXPECT_FALSE(view->speakerReviewSection()->isVisible());
    // The transcript itself is not held back during the recording: all three segments have rows,
    // and just the review box waits.
    EXPECT_EQ(view->visibleRows().size(), 3);

    const QFuture<void> stop = session->stop();
    ASSERT_TRUE(spinUntil([&] { return stop.isFinished() && !tab->isRecording(); }));
    settle();
    EXPECT_TRUE(view->speakerReviewSection()->isVisible());
    const QList<SpeakerReviewRow*> rows = view->speakerReviewRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->item().displayName, QStringLiteral("Speaker A"));
    EXPECT_EQ(rows[1]->item().displayName, QStringLiteral("Speaker B"));
}

TEST_F(MeetingTabContentViewSpeakers, RenamingOntoAnotherSpeakerMergesTheRowsAndRewritesTheNote)
{
    auto transcript = meeting(
        spoken({ { "Speaker A", 5, "Alpha one." }, { "Speaker B", 10, "Bravo." }, { "Speaker A", 15, "Alpha two." } }));
    auto& profiles = appState->transcriptionLabSpeakerProfileStore();
    // A stored profile for Speaker A exists before the rename, so the test can also check that the
    // rename reaches the profile file and not just the transcript.
    ASSERT_TRUE(
        profiles.upsert({ transcript->sessionID(), "S1", "Speaker A", false, std::nullopt, "Alpha one." }).has_value());
    const QString profileFile = profiles.profilesPath(transcript->sessionID());
    ASSERT_TRUE(QFile::exists(profileFile));
    // QUuid writes its digits in lower case, so the comparison ignores case and accepts a file
    // named with upper-case digits as well.
    EXPECT_EQ(QFileInfo(profileFile)
                  .fileName()
                  .compare(transcript->sessionID().toString(QUuid::WithoutBraces) + QStringLiteral(".json"),
                      Qt::CaseInsensitive),
        0);
    auto tab = open(transcript);
    ASSERT_TRUE(show(tab, MeetingContentTab::transcript));
    settle();
    // value(0) returns a null pointer for an empty list, so a missing row fails the next assertion
    // instead of indexing out of range.
    SpeakerReviewRow* row = view->speakerReviewRows().value(0);
    ASSERT_NE(row, nullptr);
    QLineEdit* field = row->nameField();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Speaker B"));
    // Until it is saved, the typed name is a draft filed under the current name, "Speaker A". The
    // transcript keeps its labels, and a successful save empties the drafts.
    EXPECT_EQ(view->speakerLabelDrafts().value(QStringLiteral("Speaker A")), QStringLiteral("Speaker B"));
    ASSERT_TRUE(row->saveButton()->isEnabled());
    row->saveButton()->click();
    settle();

    EXPECT_EQ(view->speakerReviewError(), std::nullopt);
    EXPECT_TRUE(view->speakerLabelDrafts().isEmpty());
    // The rows are fetched again because the merge changes the list. Two turns of Speaker A and
    // one of Speaker B make 3, and the earliest of the starts 5, 10 and 15 gives "00:05".
    const QList<SpeakerReviewRow*> rows = view->speakerReviewRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->item().displayName, QStringLiteral("Speaker B"));
    EXPECT_EQ(rows[0]->turnsLabel()->text(), QStringLiteral("3 turns"));
    EXPECT_EQ(rows[0]->item().firstTimestamp, QStringLiteral("00:05"));
    for (TranscriptSegmentRow* segmentRow : view->visibleRows()) {
        ASSERT_NE(segmentRow->badge(), nullptr);
        EXPECT_EQ(segmentRow->badge()->text(), QStringLiteral("Speaker B"));
        EXPECT_EQ(TranscriptSegmentRow::speakerColor(segmentRow->segment().speaker), ThemeColors::systemBlue());
    }
    EXPECT_FALSE(read(*tab->fileURL()).contains(QStringLiteral("Speaker A")));
    EXPECT_EQ(read(*tab->fileURL()), MeetingMarkdownWriter::renderMarkdown(*transcript));
    // The rename changes two segments but must be written as one save.
    EXPECT_EQ(noteSaves(), 1);
    const auto stored = profiles.loadProfiles(transcript->sessionID());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->first().displayName, QStringLiteral("Speaker B"));
}

TEST_F(MeetingTabContentViewSpeakers, AFailedRenameShowsTheErrorKeepsTheNameAndWritesNothing)
{
    auto transcript = meeting(spoken({ { "Speaker A", 5, "Alpha." }, { "Speaker C", 9, "Charlie." } }));
    // a profile file that cannot be read: the list still comes, the rename fails
    const QString profileFile = appState->transcriptionLabSpeakerProfileStore().profilesPath(transcript->sessionID());
    // The folder has to be made here, because nothing has stored a profile for this meeting yet
    // and QFile does not create missing folders.
    QDir().mkpath(QFileInfo(profileFile).absolutePath());
    QFile broken(profileFile);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    auto tab = open(transcript);
    const QString before = read(*tab->fileURL());
    ASSERT_TRUE(show(tab, MeetingContentTab::transcript));
    settle();
    ASSERT_EQ(view->speakerReviewRows().size(), 2);
    QLineEdit* field = view->speakerReviewRows()[0]->nameField();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Dana"));
    // Return in the name field starts the same save as the button, which the retry at the end of
    // this test uses instead.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(view->speakerReviewError(), QStringLiteral("Could not save speaker label."));
    auto* error = find<QLabel>(QStringLiteral("speakerReviewError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Could not save speaker label."));
    SpeakerReviewRow* row = view->speakerReviewRows()[0];
    // After the failure the field still holds the typed name and Save stays enabled, so the user
    // can retry without typing again. The transcript, by contrast, must still say Speaker A: a
    // failed profile write may not leave a half-done rename.
    EXPECT_EQ(row->nameField()->text(), QStringLiteral("Dana"));
    EXPECT_TRUE(row->saveButton()->isEnabled());
    EXPECT_EQ(transcript->segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Speaker A")));
    EXPECT_EQ(read(*tab->fileURL()), before);
    EXPECT_EQ(noteSaves(), 0);

    // a later successful save (the file repaired) takes the message away
    ASSERT_TRUE(QFile::remove(profileFile));
    row->saveButton()->click();
    settle();
    EXPECT_EQ(view->speakerReviewError(), std::nullopt);
    EXPECT_FALSE(find<QLabel>(QStringLiteral("speakerReviewError"))->isVisible());
    EXPECT_EQ(transcript->segments()[0].speaker, SpeakerLabel::remote(QStringLiteral("Dana")));
    EXPECT_EQ(noteSaves(), 1);
}

TEST_F(MeetingTabContentViewSpeakers, VoiceLibraryOpensTheSettings)
{
    auto tab = open(meeting(spoken({ { "Speaker A", 5, "Alpha." } })));
    ASSERT_TRUE(show(tab, MeetingContentTab::transcript));
    settle();
    // The view does not open the settings by itself in this test; the rig counts the requests, and
    // one click must give exactly one.
    find<QToolButton>(QStringLiteral("voiceLibrary"))->click();
    EXPECT_EQ(settingsOpened, 1);
}
