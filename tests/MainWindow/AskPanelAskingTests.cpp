// The ask panel's questions: what is sent, the thread's turns as the stream arrives, the end and
// failure of a run, Stop, a new conversation, the pending prompts and the attachment picker.
#include "AskPanelTestSupport.h"

#include "MainWindow/AskPanelTextFormats.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace askpaneltest;

// Takes a question through its whole life and checks what leaves the panel and what it then shows.
// A question enters through the panel or the window and is recorded in road.questions; the test
// then plays the producer by yielding events and finishing through road.last(), and reads the
// thread, status line, trace and attachments back from the panel. Nothing waits between a call and
// its checks, so the effect of a call must be in place when it returns. Order matters as well:
// last() belongs to the newest question, so a run has to be driven before the next one is asked.
TEST(AskPanelAsking, ABlankQuestionOrOneDuringARunChangesNothing)
{
    Rig rig;
    // Whitespace alone counts as blank. Nothing is sent, and the typed text stays in the field
    // untrimmed.
    rig.panel->setQaQuestion(QStringLiteral(" \n\t "));
    rig.panel->askAcrossMeetings();
    EXPECT_TRUE(rig.panel->qaThread().isEmpty());
    EXPECT_EQ(rig.panel->qaQuestion(), QStringLiteral(" \n\t "));
    EXPECT_FALSE(rig.panel->qaIsLoading());
    EXPECT_TRUE(rig.road.questions.isEmpty());

    rig.ask(QStringLiteral("First"));
    // The first run is still open here. A refused ask must leave both this pick and the second
    // draft in place, or the user would lose input that was never sent.
    rig.panel->pickAttachment(meetingEntry(QStringLiteral("/archive/2024-05-01/a.md"), QStringLiteral("A")));
    rig.panel->setQaQuestion(QStringLiteral("Second"));
    rig.panel->askAcrossMeetings();
    EXPECT_EQ(rig.panel->qaThread().size(), 1);
    EXPECT_EQ(rig.panel->qaQuestion(), QStringLiteral("Second"));
    EXPECT_EQ(rig.panel->qaAttachments().size(), 1);
    EXPECT_EQ(rig.road.questions.size(), 1);
}

// The turn exists as soon as the question is asked, before any event: trimmed question, empty
// answer, streaming flag up, no usage yet. The events that follow fill in this same turn.
TEST(AskPanelAsking, AQuestionIsTrimmedIntoANewStreamingTurnAndTheFieldEmpties)
{
    Rig rig;
    rig.ask(QStringLiteral(" What? "));
    ASSERT_EQ(rig.panel->qaThread().size(), 1);
    const QATurn& turn = rig.panel->qaThread().first();
    EXPECT_EQ(turn.question, QStringLiteral("What?"));
    EXPECT_TRUE(turn.answer.isEmpty());
    EXPECT_TRUE(turn.isStreaming);
    EXPECT_FALSE(turn.usage.has_value());
    EXPECT_FALSE(turn.id.isNull());
    EXPECT_TRUE(rig.panel->qaQuestion().isEmpty());
    EXPECT_TRUE(rig.panel->qaIsLoading());
    EXPECT_TRUE(rig.panel->hasCurrentQATask());
    ASSERT_EQ(rig.road.questions.size(), 1);
    EXPECT_EQ(rig.road.questions.first().text, QStringLiteral("What?"));
}

TEST(AskPanelAsking, AttachmentsGoAheadOfTheQuestionAsContextAndTheirChipsGo)
{
    Rig rig;
    rig.panel->pickAttachment(meetingEntry(QStringLiteral("/archive/a.md"), QStringLiteral("A")));
    rig.panel->pickAttachment(meetingEntry(QStringLiteral("/archive/b.md"), QStringLiteral("B")));
    // The spaces around the question go before the prompt is put together; otherwise they would
    // turn up after the blank line that ends the list.
    rig.ask(QStringLiteral("  Who decided?  "));
    ASSERT_EQ(rig.road.questions.size(), 1);
    // Sent text and shown question part ways here. The producer gets a heading, one "- " line per
    // pick in the order picked, with the path cut down to its place in the archive (/archive/a.md
    // becomes a.md), a blank line and the question. The thread keeps the question alone.
    EXPECT_EQ(rig.road.questions.first().text.toStdString(),
        "Context references — please read these as primary sources for the question:\n- a.md\n- b.md\n\nWho decided?");
    EXPECT_EQ(rig.panel->qaThread().first().question, QStringLiteral("Who decided?"));
    EXPECT_TRUE(rig.panel->qaAttachments().isEmpty());
}

TEST(AskPanelAsking, AnOverrideIsSentAloneAndStillClearsTheAttachments)
{
    Rig rig;
    rig.panel->pickAttachment(meetingEntry(QStringLiteral("/archive/a.md"), QStringLiteral("A")));
    rig.panel->setQaQuestion(QStringLiteral("typed"));
    // The first argument is what the thread shows, trimmed from " Shown " to "Shown"; the second
    // is what is sent. It replaces the whole outgoing text, so a.md is not put ahead of it, yet
    // the chip and the typed draft are used up as by an ordinary ask.
    rig.panel->askAcrossMeetings(QStringLiteral(" Shown "), QStringLiteral("Sent instead"));
    ASSERT_EQ(rig.road.questions.size(), 1);
    EXPECT_EQ(rig.road.questions.first().text, QStringLiteral("Sent instead"));
    EXPECT_EQ(rig.panel->qaThread().first().question, QStringLiteral("Shown"));
    EXPECT_TRUE(rig.panel->qaAttachments().isEmpty());
    EXPECT_TRUE(rig.panel->qaQuestion().isEmpty());
}

TEST(AskPanelAsking, TheHistoryHoldsTheFinishedTurnsOnlyEmptyAnswersIncluded)
{
    Rig rig;
    rig.answered(QStringLiteral("One"), QStringLiteral("First answer"));
    rig.ask(QStringLiteral("Two"));
    rig.road.last().finish(); // no events: the answer stays empty
    rig.ask(QStringLiteral("Three"));

    ASSERT_EQ(rig.road.questions.size(), 3);
    // Each question carries the turns finished before it: none for the first, one for the second,
    // two for the third.
    EXPECT_TRUE(rig.road.questions.at(0).history.isEmpty());
    // The expected list stands in parentheses because the preprocessor would otherwise split the
    // braces at their commas into extra macro arguments.
    EXPECT_EQ(rig.road.questions.at(1).history,
        (QList<QAHistoryTurn> { { QStringLiteral("One"), QStringLiteral("First answer") } }));
    EXPECT_EQ(rig.road.questions.at(2).history,
        (QList<QAHistoryTurn> {
            { QStringLiteral("One"), QStringLiteral("First answer") }, { QStringLiteral("Two"), QString() } }));
    // The third turn streams and is in no history.
    EXPECT_TRUE(rig.panel->qaThread().last().isStreaming);
}

TEST(AskPanelAsking, TextPiecesJoinAndTheEndOfTheRunTrimsTheAnswer)
{
    Rig rig;
    rig.ask(QStringLiteral("Greet"));
    // Pieces are appended as they come, with no separator and no trimming: "Hel" and "lo " give
    // "Hello " while the run goes on. Trimming each piece would eat the spaces between words that
    // arrive separately.
    rig.road.last().yield(QAEvent::text(QStringLiteral("Hel")));
    rig.road.last().yield(QAEvent::text(QStringLiteral("lo ")));
    EXPECT_EQ(rig.panel->qaThread().first().answer, QStringLiteral("Hello "));
    EXPECT_EQ(rig.panel->qaStatusLine(), QStringLiteral("Thinking..."));
    // The trace keeps one entry per event, so the two pieces stay two here although the answer has
    // joined them.
    EXPECT_EQ(rig.panel->qaTranscript().events().size(), 2);

    rig.road.last().finish();
    const QATurn& turn = rig.panel->qaThread().first();
    EXPECT_EQ(turn.answer, QStringLiteral("Hello"));
    EXPECT_FALSE(turn.isStreaming);
    EXPECT_FALSE(rig.panel->qaIsLoading());
    EXPECT_TRUE(rig.panel->qaStatusLine().isEmpty());
    EXPECT_FALSE(rig.panel->hasCurrentQATask());
}

TEST(AskPanelAsking, EachEventKindActsOnTheStatusOrTheTurnAndLandsInTheTrace)
{
    Rig rig;
    rig.ask(QStringLiteral("Q"));
    const auto& stream = rig.road.last();

    stream.yield(QAEvent::status(QStringLiteral("Searching the pages")));
    EXPECT_EQ(rig.panel->qaStatusLine(), QStringLiteral("Searching the pages"));
    // The status after a tool call is made from the call's summary, so "roadmap" becomes
    // "Searching: roadmap". The result that follows must not change it.
    stream.yield(
        QAEvent::toolCall(QStringLiteral("1"), QStringLiteral("grep"), QStringLiteral("roadmap"), QJsonObject()));
    EXPECT_EQ(rig.panel->qaStatusLine(), QStringLiteral("Searching: roadmap"));
    stream.yield(QAEvent::toolResult(QStringLiteral("1"), QStringLiteral("3 hits"), QStringLiteral("..."), false));
    EXPECT_EQ(rig.panel->qaStatusLine(), QStringLiteral("Searching: roadmap"));
    stream.yield(QAEvent::usage(QAUsage::local(QStringLiteral("M"), 10, 1)));
    // Usage replaces and does not add up: after 10 and 1, then 20 and 5, the turn holds 20 and 5,
    // not 30 and 6. The trace still lists both events.
    stream.yield(QAEvent::usage(QAUsage::local(QStringLiteral("M"), 20, 5)));
    EXPECT_EQ(rig.panel->qaThread().first().usage, QAUsage::local(QStringLiteral("M"), 20, 5));
    // How an error is written depends on the answer so far. On an empty answer it becomes "Error:
    // tool failed", and later text is appended straight to that. Once there is text, as for the
    // second error, it follows a blank line in brackets.
    stream.yield(QAEvent::error(QStringLiteral("tool failed")));
    stream.yield(QAEvent::text(QStringLiteral("but here")));
    EXPECT_EQ(rig.panel->qaThread().first().answer, QStringLiteral("Error: tool failedbut here"));
    stream.yield(QAEvent::error(QStringLiteral("again")));
    EXPECT_EQ(rig.panel->qaThread().first().answer, QStringLiteral("Error: tool failedbut here\n\n[error: again]"));
    EXPECT_TRUE(rig.panel->qaIsLoading()) << "an error event does not end the run";

    QStringList trace;
    for (const QAEvent& event : rig.panel->qaTranscript().events()) {
        // A trace line starts with a tag in brackets, so the part before the first space names the
        // event; a tool call shows its tool's name. Comparing tags alone checks order and
        // completeness without tying the test to the rest of the wording.
        trace << AskPanelTextFormats::formatTraceLine(event).section(u' ', 0, 0);
    }
    EXPECT_EQ(trace,
        (QStringList { "[status]", "[grep]", "[result]", "[usage]", "[usage]", "[error]", "[text]", "[error]" }));
}

TEST(AskPanelAsking, StoppingBeforeAnyTextEndsTheRunWithTheNoAnswerText)
{
    Rig rig;
    rig.ask(QStringLiteral("Q"));
    // This one event is what makes the stop write the no-answer text, since it leaves an entry in
    // the trace. With an empty trace the answer stays empty, as the next test shows.
    rig.road.last().yield(QAEvent::status(QStringLiteral("Searching")));
    rig.panel->stop();
    EXPECT_TRUE(*rig.road.questions.last().stopped) << "the producer hears the stop";
    const QATurn& turn = rig.panel->qaThread().first();
    EXPECT_EQ(turn.answer, AskPanelModel::noAnswerText());
    EXPECT_FALSE(turn.isStreaming);
    EXPECT_FALSE(rig.panel->qaIsLoading());
    EXPECT_FALSE(rig.panel->hasCurrentQATask());

    // A producer may still send something after the stop. It must be dropped, or it would write
    // into a turn that has already ended.
    rig.road.last().yield(QAEvent::text(QStringLiteral("late")));
    EXPECT_EQ(rig.panel->qaThread().first().answer, AskPanelModel::noAnswerText());
}

TEST(AskPanelAsking, StoppingWithAnEmptyTraceLeavesTheAnswerEmpty)
{
    Rig rig;
    rig.ask(QStringLiteral("Q"));
    rig.panel->stop();
    EXPECT_TRUE(rig.panel->qaThread().first().answer.isEmpty());
    EXPECT_FALSE(rig.panel->qaThread().first().isStreaming);
}

TEST(AskPanelAsking, AStreamEndingWithAnErrorKeepsOrReplacesTheAnswer)
{
    struct Case {
        const char* name;
        QStringList pieces;
        QString expected;
    };
    // Without text the failure becomes the whole answer; with text it follows a blank line in
    // brackets. The partial text is not trimmed as it is at a normal end, so "Partial " and
    // "answer " keep the last space in front of the line breaks.
    const Case cases[] = {
        { "without text", {}, QStringLiteral("Stream error: connection lost") },
        { "with text", { QStringLiteral("Partial "), QStringLiteral("answer ") },
            QStringLiteral("Partial answer \n\n[stream interrupted: connection lost]") },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.ask(QStringLiteral("Q"));
        for (const QString& piece : c.pieces) {
            rig.road.last().yield(QAEvent::text(piece));
        }
        // Finishing with a message is the failed end of the stream and closes the run, unlike an
        // error event, after which the run goes on.
        rig.road.last().finish(QStringLiteral("connection lost"));
        EXPECT_EQ(rig.panel->qaThread().first().answer.toStdString(), c.expected.toStdString()) << c.name;
        EXPECT_FALSE(rig.panel->qaThread().first().isStreaming) << c.name;
        EXPECT_FALSE(rig.panel->qaIsLoading()) << c.name;
        EXPECT_TRUE(rig.panel->qaStatusLine().isEmpty()) << c.name;
    }
}

TEST(AskPanelAsking, WithoutAQuestionClosureTheTurnSaysWhatToDownload)
{
    // With no closure to take the question, no stream will ever end the turn. The panel has to end
    // it itself, because a turn left loading would block every later question.
    Rig rig(false);
    rig.ask(QStringLiteral("Anyone?"));
    ASSERT_EQ(rig.panel->qaThread().size(), 1);
    EXPECT_EQ(rig.panel->qaThread().first().answer.toStdString(),
        "Could not answer — download a wired local model in Settings → Models.");
    EXPECT_FALSE(rig.panel->qaThread().first().isStreaming);
    EXPECT_FALSE(rig.panel->qaIsLoading());
}

TEST(AskPanelAsking, ANewQuestionClearsTheTraceOfTheLastRun)
{
    Rig rig;
    rig.ask(QStringLiteral("One"));
    rig.road.last().yield(QAEvent::status(QStringLiteral("a")));
    rig.road.last().yield(QAEvent::text(QStringLiteral("b")));
    rig.road.last().finish();
    // The trace is unfolded first, so the last check shows that the new question folds it again
    // and not merely that it was never open.
    rig.panel->setQaTraceExpanded(true);
    rig.ask(QStringLiteral("Two"));
    EXPECT_TRUE(rig.panel->qaTranscript().events().isEmpty());
    EXPECT_FALSE(rig.panel->qaTraceExpanded());
}

TEST(AskPanelAsking, NewDuringARunClearsTheThreadAndStopsTheRunButKeepsTheAttachments)
{
    Rig rig;
    // The target is put straight into the window's field, so that its removal by the new
    // conversation can be seen below.
    rig.window->dossier
        = AskPanelWindow::PendingDossierApply { IndexKind::people(), QStringLiteral("sam"), QStringLiteral("Sam") };
    rig.ask(QStringLiteral("Q"));
    rig.road.last().yield(QAEvent::text(QStringLiteral("partial")));
    rig.panel->pickAttachment(meetingEntry(QStringLiteral("/archive/a.md"), QStringLiteral("A")));
    rig.panel->setQaQuestion(QStringLiteral("draft"));

    // Starting anew is not refused during a run, as a question would be. It ends the run, tells
    // the producer, and drops the thread, draft, trace and dossier target, while the picked file
    // stays.
    rig.panel->startNewQAConversation();
    EXPECT_TRUE(rig.panel->qaThread().isEmpty());
    EXPECT_FALSE(rig.panel->qaIsLoading());
    EXPECT_FALSE(rig.panel->hasCurrentQATask());
    EXPECT_TRUE(rig.panel->qaQuestion().isEmpty());
    EXPECT_TRUE(rig.panel->qaTranscript().events().isEmpty());
    EXPECT_TRUE(*rig.road.questions.last().stopped);
    EXPECT_FALSE(rig.window->dossier.has_value());
    EXPECT_EQ(rig.panel->qaAttachments().size(), 1);

    // The old stream goes on after its thread is gone. Its events must neither bring a turn back
    // nor reach for the last turn of an empty list.
    rig.road.last().yield(QAEvent::text(QStringLiteral("late")));
    rig.road.last().finish();
    EXPECT_TRUE(rig.panel->qaThread().isEmpty());
}

TEST(AskPanelAsking, APendingPromptIsAskedAtOnceWhenIdle)
{
    Rig rig;
    // Setting the prompt on the window is enough: the panel takes it out of the window and asks it
    // within this call.
    rig.window->setPendingQAPrompt(QStringLiteral("Tell me about Sam"));
    EXPECT_FALSE(rig.window->qaPrompt.has_value());
    ASSERT_EQ(rig.road.questions.size(), 1);
    EXPECT_EQ(rig.road.questions.first().text, QStringLiteral("Tell me about Sam"));
    EXPECT_EQ(rig.panel->qaThread().first().question, QStringLiteral("Tell me about Sam"));
    EXPECT_TRUE(rig.panel->qaQuestion().isEmpty());
}

TEST(AskPanelAsking, APromptArrivingDuringARunStaysPendingAndIsNotAskedAfterwards)
{
    Rig rig;
    rig.ask(QStringLiteral("Running"));
    rig.window->setPendingQAPrompt(QStringLiteral("Later"));
    EXPECT_EQ(rig.window->qaPrompt, QStringLiteral("Later"));
    rig.road.last().yield(QAEvent::text(QStringLiteral("done")));
    // The end of a run does not trigger a waiting prompt. Only one question has gone out, and the
    // prompt is still held by the window.
    rig.road.last().finish();
    EXPECT_EQ(rig.road.questions.size(), 1);
    EXPECT_EQ(rig.window->qaPrompt, QStringLiteral("Later"));
    EXPECT_EQ(rig.panel->qaThread().size(), 1);
}

TEST(AskPanelAsking, AScopedPromptShowsOneTextAndSendsTheOther)
{
    Rig rig;
    rig.panel->setQaQuestion(QStringLiteral("typed"));
    // The draft "typed" is cleared although it was never sent, just as with an override.
    rig.window->setPendingScopedQAPrompt(ScopedQAPrompt { QStringLiteral("Shown"), QStringLiteral("Sent") });
    EXPECT_FALSE(rig.window->scopedPrompt.has_value());
    ASSERT_EQ(rig.road.questions.size(), 1);
    EXPECT_EQ(rig.road.questions.first().text, QStringLiteral("Sent"));
    EXPECT_EQ(rig.panel->qaThread().first().question, QStringLiteral("Shown"));
    EXPECT_TRUE(rig.panel->qaQuestion().isEmpty());

    // The run above was never finished, so the panel is still busy and this prompt stays with the
    // window.
    rig.window->setPendingScopedQAPrompt(ScopedQAPrompt { QStringLiteral("While busy"), QStringLiteral("x") });
    EXPECT_TRUE(rig.window->scopedPrompt.has_value());
    EXPECT_EQ(rig.road.questions.size(), 1);
}

TEST(AskPanelAsking, AnAtSignAtTheEndOpensThePickerOnceAndIsTakenOff)
{
    Rig rig;
    int opened = 0;
    QObject::connect(rig.panel.get(), &AskPanelModel::showQAMentionSheetChanged, [&opened] { ++opened; });
    // One sign is taken off and no more: "x@@" becomes "x@", which ends in the sign again. If the
    // shortened text went through the same check, it would lose that one too.
    rig.panel->setQaQuestion(QStringLiteral("x@@"));
    EXPECT_EQ(rig.panel->qaQuestion(), QStringLiteral("x@"));
    EXPECT_TRUE(rig.panel->showQAMentionSheet());
    // The counter goes up with every change signal, so it is read before the picker is closed
    // below.
    EXPECT_EQ(opened, 1);

    rig.panel->setShowQAMentionSheet(false);
    rig.panel->setQaQuestion(QStringLiteral("mail a@b.c"));
    EXPECT_EQ(rig.panel->qaQuestion(), QStringLiteral("mail a@b.c"));
    EXPECT_FALSE(rig.panel->showQAMentionSheet());
}

TEST(AskPanelAsking, PicksAreDeduplicatedByIdAndRemovalKeepsTheOrder)
{
    Rig rig;
    const auto a = meetingEntry(QStringLiteral("/archive/a.md"), QStringLiteral("A"));
    const auto b = meetingEntry(QStringLiteral("/archive/b.md"), QStringLiteral("B"));
    const auto c = meetingEntry(QStringLiteral("/archive/c.md"), QStringLiteral("C"));
    rig.panel->pickAttachment(a);
    rig.panel->pickAttachment(b);
    // The second pick of the same file is dropped and does not move it to the end, so the order
    // stays a, b, c.
    rig.panel->pickAttachment(a);
    rig.panel->pickAttachment(c);
    // A file outside /archive gets no chip; the attachments are listed to the producer by their
    // path within the archive.
    rig.panel->pickAttachment(meetingEntry(QStringLiteral("/elsewhere/d.md"), QStringLiteral("D")));
    QStringList paths;
    for (const auto& attachment : rig.panel->qaAttachments()) {
        paths << attachment.relativePath;
    }
    EXPECT_EQ(paths, (QStringList { "a.md", "b.md", "c.md" }));

    // The id is "file-" followed by the absolute path, not the relative path collected in these
    // lists.
    rig.panel->removeAttachment(QStringLiteral("file-/archive/b.md"));
    paths.clear();
    for (const auto& attachment : rig.panel->qaAttachments()) {
        paths << attachment.relativePath;
    }
    EXPECT_EQ(paths, (QStringList { "a.md", "c.md" }));
}
