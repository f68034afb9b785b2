// The chat session with a fake transcriber, cleanup, backend and debug log: the review bundle,
// the prompt with its history, the streamed reply and its failures, the meeting prompt, clearing
// and the export.
#include "SaffelChat/SaffelChatSession.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "SaffelChat/SaffelChatBackendError.h"

#include "support/EventLoop.h"
#include "support/FakeSaffelChatBackend.h"
#include "support/QtPrinters.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace {

using Role = SaffelChatMessage::Role;

// A session whose transcriber answers `transcript` (at once, or when the test releases it), whose
// backend is the fake while `backendAvailable` holds, and whose debug lines are kept.
struct SessionRig {
    // The hooks set in the constructor capture this. The session is a QObject, so the rig can be
    // neither copied nor moved, and those captured pointers stay right for as long as the rig
    // lives.
    SaffelChatSession session;
    std::shared_ptr<FakeSaffelChatBackend> backend = std::make_shared<FakeSaffelChatBackend>();
    bool backendAvailable = true;
    // Read when the transcription is released, not when it starts, so a test that holds it can
    // still set the text after processRecording. Left unset, it stands for a recording in which
    // nothing was recognized.
    std::optional<QString> transcript;
    // Replaced at each call of the transcriber, so only the latest recording can be released. It
    // is null until the first call, which is why releaseTranscription needs a recording to have
    // been started.
    std::shared_ptr<QPromise<std::optional<QString>>> heldTranscription;
    bool holdTranscription = false;
    int transcriptions = 0;
    QStringList cleanupInputs;
    QList<std::pair<DebugLogCategory, QString>> lines;

    SessionRig()
    {
        // The samples are ignored: what counts is that the session called at all, which the
        // counter shows, and what the promise later answers. An empty recording must leave the
        // counter at 0.
        session.transcriber = [this](std::vector<float>) {
            ++transcriptions;
            heldTranscription = std::make_shared<QPromise<std::optional<QString>>>();
            heldTranscription->start();
            // Without the hold, the promise is finished before its future is handed out. Nothing
            // is lost by that order, because the shared state keeps the result, and the session
            // receives a future that is already complete.
            if (!holdTranscription) {
                releaseTranscription();
            }
            return heldTranscription->future();
        };
        // The flag is read when the session asks for a backend, not when the rig is built, so a
        // test can switch the backend off afterwards by clearing backendAvailable.
        session.updateBackendProvider(
            [this]() -> std::shared_ptr<SaffelChatBackend> { return backendAvailable ? backend : nullptr; });
        session.debugLogger = [this](DebugLogCategory category, const QString& message) {
            lines.append({ category, message });
        };
    }

    void releaseTranscription()
    {
        // The result has to come before finish, since a finished promise takes no more results. An
        // unset transcript is added too: the future then holds one result, which is an empty
        // optional.
        heldTranscription->addResult(transcript);
        heldTranscription->finish();
    }

    void useCleanup(QString cleaned)
    {
        // The text is captured by value because the provider outlives this call. Recording the raw
        // input lets a test tell "cleanup not called" from "cleanup called with the wrong text".
        session.updateCleanupProvider([this, cleaned](const QString& raw) {
            cleanupInputs.append(raw);
            return QtFuture::makeReadyFuture(cleaned);
        });
    }

    void process(std::vector<float> samples = { 0.1F, 0.2F })
    {
        QFuture<void> done = session.processRecording(std::move(samples));
        // ASSERT_TRUE returns from this helper only, so a timeout is recorded as a failure while
        // the calling test goes on. Spinning the event loop lets continuations that are queued as
        // events run.
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    }

    QStringList messages() const
    {
        QStringList texts;
        for (const auto& line : lines) {
            // These are the debug lines, not the chat thread, which is session.messages(). Reading
            // them also checks the category, so a test that compares the lines fails if one was
            // logged under another category.
            EXPECT_EQ(line.first, DebugLogCategory::model) << line.second.toStdString();
            texts.append(line.second);
        }
        return texts;
    }

    // One finished exchange: the user's text and the reply's pieces.
    void exchange(const QString& text, const QStringList& replyPieces)
    {
        QFuture<void> done = session.sendMessage(text, std::nullopt);
        // A copy of the call, so it stays valid if the fake's list grows. The fake must have been
        // reachable when the message was sent: with backendAvailable cleared the list has no new
        // entry, and last() on an empty list is not allowed.
        const FakeSaffelChatBackend::Call call = backend->calls.last();
        for (const QString& piece : replyPieces) {
            call.chunk(piece);
        }
        // The pieces have to be delivered before the call ends. With no pieces at all the exchange
        // still leaves two messages in the thread, the user's text and a reply whose text is
        // empty.
        call.succeed();
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    }

    QStringList threadTexts() const
    {
        QStringList texts;
        for (const SaffelChatMessage& message : session.messages()) {
            texts.append(message.text);
        }
        return texts;
    }
};

DetectedMeeting meetingOn(const QString& appName)
{
    return DetectedMeeting { appName, QStringLiteral("org.example.app"), appName + QStringLiteral(" call"), false,
        std::nullopt };
}

} // namespace

TEST(SaffelChatSession, EmptyRecordingIsSkippedWithoutReview)
{
    SessionRig rig;
    // Switched on beforehand so that the later check means something: the flag must be turned off
    // by the path that skips the recording, not merely be off from the start.
    rig.session.setTranscribing(true);

    rig.process({});

    EXPECT_EQ(rig.messages(), QStringList { QStringLiteral("Zazovor Orevuzo: empty audio buffer, skipping.") });
    EXPECT_FALSE(rig.session.isTranscribing());
    EXPECT_FALSE(rig.session.isReviewingContext());
    // No value here means that nothing was recorded for review. That differs from the empty but
    // present command that an unrecognized recording leaves behind.
    EXPECT_EQ(rig.session.capturedCommand(), std::nullopt);
    EXPECT_EQ(rig.transcriptions, 0);
}

TEST(SaffelChatSession, NothingRecognizedOpensReviewWithEmptyCommand)
{
    // A missing transcript and a present but empty one must lead to the same result: the review
    // opens, the command is an empty string and the cleanup is left out.
    for (const std::optional<QString>& transcript : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        SessionRig rig;
        rig.transcript = transcript;
        // This text would show up as the command if the cleanup were called for an empty
        // transcript, and its input would be recorded in cleanupInputs.
        rig.useCleanup(QStringLiteral("never used"));

        rig.process();

        ASSERT_TRUE(rig.session.capturedCommand().has_value());
        EXPECT_EQ(*rig.session.capturedCommand(), QString());
        EXPECT_TRUE(rig.session.isReviewingContext());
        EXPECT_TRUE(rig.cleanupInputs.isEmpty());
        EXPECT_EQ(rig.messages(),
            QStringList {
                QStringLiteral("Zazovor Orevuzo: no transcription detected, showing context review anyway.") });
    }
}

TEST(SaffelChatSession, CleanedCommandIsLoggedBeforeAndAfter)
{
    SessionRig rig;
    rig.transcript = QStringLiteral("raw text");
    // Holding the transcription keeps the session in its middle state, so that "transcribing, not
    // yet reviewing" can be checked before the release lets the rest run to its end.
    rig.holdTranscription = true;
    rig.useCleanup(QStringLiteral("Clean text."));

    QFuture<void> done = rig.session.processRecording({ 0.1F });
    EXPECT_TRUE(rig.session.isTranscribing());
    EXPECT_FALSE(rig.session.isReviewingContext());
    rig.releaseTranscription();
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));

    EXPECT_FALSE(rig.session.isTranscribing());
    EXPECT_EQ(rig.cleanupInputs, QStringList { QStringLiteral("raw text") });
    EXPECT_EQ(rig.session.capturedCommand(), std::optional<QString>(QStringLiteral("Clean text.")));
    EXPECT_EQ(
        rig.messages(), QStringList { QStringLiteral("Zazovor Orevuzo: cleaned \"raw text\" \u2192 \"Clean text.\"") });
    EXPECT_TRUE(rig.session.isReviewingContext());
}

// The cleanup of a spoken command takes seconds: "transcribing" lasts until the review opens, so
// that the bubble keeps a working state instead of vanishing meanwhile.
TEST(SaffelChatSession, TranscribingLastsThroughTheCleanupUntilTheReviewOpens)
{
    SessionRig rig;
    rig.transcript = QStringLiteral("raw text");
    // Shared by the test and the provider, so the test can finish the cleanup at a moment it
    // chooses. It is started inside the provider, which makes isStarted the sign that the session
    // has reached the cleanup.
    auto cleanup = std::make_shared<QPromise<QString>>();
    rig.session.updateCleanupProvider([cleanup](const QString&) {
        cleanup->start();
        return cleanup->future();
    });
    QList<std::pair<bool, bool>> seen; // (transcribing, reviewing) at each change of either
    QObject::connect(&rig.session, &SaffelChatSession::isTranscribingChanged, &rig.session, [&] {
        seen.append({ rig.session.isTranscribing(), rig.session.isReviewingContext() });
    });

    QFuture<void> done = rig.session.processRecording({ 0.1F });
    ASSERT_TRUE(spinUntil([&] { return cleanup->future().isStarted(); }));
    // Gives a state change that is already queued the chance to arrive. Without this, a flag
    // dropped too early through the event loop could go unnoticed by the next two checks.
    drainEvents();
    EXPECT_TRUE(rig.session.isTranscribing()) << "the cleanup runs";
    EXPECT_FALSE(rig.session.isReviewingContext());
    cleanup->addResult(QStringLiteral("Clean text."));
    cleanup->finish();
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    EXPECT_FALSE(rig.session.isTranscribing());
    EXPECT_TRUE(rig.session.isReviewingContext());
    EXPECT_EQ(rig.session.capturedCommand(), std::optional<QString>(QStringLiteral("Clean text.")));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), std::make_pair(true, false));
    // The last notice is checked for the transcribing flag alone, so the test does not fix which
    // of the two flags changes first when the review opens. The final values of both are checked
    // above.
    EXPECT_EQ(seen.last().first, false);
}

TEST(SaffelChatSession, WithoutCleanupTheTranscriptIsTheCommand)
{
    SessionRig rig;
    rig.transcript = QStringLiteral("open the report");

    rig.process();

    EXPECT_EQ(rig.session.capturedCommand(), std::optional<QString>(QStringLiteral("open the report")));
    // The debug line with both texts belongs to the cleanup. With no cleanup provider the
    // transcript becomes the command unchanged, and nothing is logged.
    EXPECT_TRUE(rig.messages().isEmpty());
}

TEST(SaffelChatSession, CapturedTextsBecomeTheBundleContext)
{
    struct Case {
        QStringList captured;
        std::optional<QString> context;
    };
    // Two texts are joined with a rule between blank lines, one text stands alone without a
    // separator, and an empty list gives no context at all rather than an empty string.
    const QList<Case> cases {
        { { QStringLiteral("first window"), QStringLiteral("second window") },
            QStringLiteral("first window\n\n---\n\nsecond window") },
        { { QStringLiteral("only window") }, QStringLiteral("only window") },
        { {}, std::nullopt },
    };
    for (const Case& c : cases) {
        SessionRig rig;
        rig.transcript = QStringLiteral("summarize this");
        // Processing takes these texts over: afterwards this list is empty, and the same texts
        // stand in capturedContextTexts, in their order. A second recording therefore does not
        // pick up the context of the first.
        rig.session.preCapturedScreenContexts = c.captured;
        // Only the number of pictures is compared later, so the pixels are left unset. The picture
        // and the app name are there to show that processing a recording keeps both.
        const QList<QImage> pictures { QImage(4, 4, QImage::Format_RGB32) };
        rig.session.setCapturedScreenshots(pictures);
        rig.session.setCapturedAppNames({ QStringLiteral("Editor") });

        rig.process();

        EXPECT_EQ(rig.session.capturedScreenContext(), c.context);
        EXPECT_EQ(rig.session.capturedContextTexts(), c.captured);
        EXPECT_TRUE(rig.session.preCapturedScreenContexts.isEmpty());
        EXPECT_EQ(rig.session.capturedScreenshots().size(), 1);
        EXPECT_EQ(rig.session.capturedAppNames(), QStringList { QStringLiteral("Editor") });
    }
}

TEST(SaffelChatSession, PromptCarriesTheHistoryAndContext)
{
    struct Case {
        const char* name;
        std::function<void(SessionRig&)> before;
        std::optional<QString> context;
        QString prompt;
    };
    // The full prompt is history, then screen context, then the new request, with blank lines
    // between them. A part that has no content is dropped together with its heading, so the first
    // request is sent as bare text.
    const QList<Case> cases {
        { "first request", [](SessionRig&) {}, std::nullopt, QStringLiteral("What is this?") },
        { "empty context adds no part", [](SessionRig&) {}, QString(), QStringLiteral("What is this?") },
        { "one exchange and a context",
            [](SessionRig& rig) {
                // The two pieces must appear in the next prompt as one reply, "Ada did.", under a
                // single heading.
                rig.exchange(QStringLiteral("Who wrote it?"), { QStringLiteral("Ada"), QStringLiteral(" did.") });
            },
            QStringLiteral("Line 1\nLine 2"),
            QStringLiteral("Previous conversation:\n**You:** Who wrote it?\n\n**Zo:** Ada did.\n\n"
                           "[Screen context from frontmost window]\nLine 1\nLine 2\n\nWhat is this?") },
        { "prompt messages only",
            [](SessionRig& rig) {
                // Meeting prompts are messages in the thread, but they do not count as
                // conversation. With nothing else before the request, even the "Previous
                // conversation:" heading must be missing.
                rig.session.showMeetingPrompt(meetingOn(QStringLiteral("Zoom")), [] {});
                rig.session.showMeetingPrompt(meetingOn(QStringLiteral("YouTube")), [] {});
            },
            std::nullopt, QStringLiteral("What is this?") },
        { "assistant message without text", [](SessionRig& rig) { rig.exchange(QStringLiteral("Hello?"), {}); },
            std::nullopt, QStringLiteral("Previous conversation:\n**You:** Hello?\n\nWhat is this?") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        c.before(rig);

        rig.session.sendMessage(QStringLiteral("What is this?"), c.context);

        // There is no spinning between sending and this check: sendMessage has to call the backend
        // before it returns.
        ASSERT_FALSE(rig.backend->calls.isEmpty());
        EXPECT_EQ(rig.backend->calls.last().prompt.toStdString(), c.prompt.toStdString());
        // The context already stands inside the prompt text. Handing it to the backend separately
        // as well would send it twice.
        EXPECT_EQ(rig.backend->calls.last().screenContext, std::nullopt);
        // Sending appends the user's message and then an empty reply, so the user's message is
        // second from the end. After one earlier exchange, for example, the thread holds four
        // messages and this is index 2. It keeps the context as given, even an empty one.
        const SaffelChatMessage& user = rig.session.messages().at(rig.session.messages().size() - 2);
        EXPECT_EQ(user.role, Role::user);
        EXPECT_EQ(user.screenContext, c.context);
        rig.backend->calls.last().succeed();
    }
}

TEST(SaffelChatSession, WithoutBackendTheThreadAsksForTheKey)
{
    SessionRig rig;
    rig.backendAvailable = false;

    QFuture<void> done = rig.session.sendMessage(QStringLiteral("Hi"), QStringLiteral("ctx"));

    // Checked without running the event loop: with no backend to wait for, the future must be
    // finished by the time sendMessage returns.
    EXPECT_TRUE(done.isFinished());
    // The user's text stays in the thread and the hint follows as the reply. The parentheses
    // around the list are needed because the macro would otherwise split its arguments at the
    // comma between the braces.
    EXPECT_EQ(rig.threadTexts(),
        (QStringList { QStringLiteral("Hi"), QStringLiteral("Add your Zo API key in Settings > Zazovor Orevuzo.") }));
    EXPECT_EQ(rig.session.messages().at(0).role, Role::user);
    EXPECT_EQ(rig.session.messages().at(1).role, Role::assistant);
    EXPECT_FALSE(rig.session.isProcessing());
    EXPECT_EQ(rig.session.activeProcessingCount(), 0);
    EXPECT_TRUE(rig.backend->calls.isEmpty());
}

// The chord pressed or the panel opened without a key: the thread says what is missing, once
// however often it is asked in a row.
TEST(SaffelChatSession, AMissingKeyIsReportedOnceInARow)
{
    SessionRig rig;
    rig.session.reportMissingKey();
    rig.session.reportMissingKey();
    EXPECT_EQ(rig.threadTexts(), QStringList { SaffelChatSession::missingKeyMessage() });
    // The wording is compared with a literal, because the check above would pass with whatever
    // text the function returns.
    EXPECT_EQ(
        SaffelChatSession::missingKeyMessage(), QStringLiteral("Add your Zo API key in Settings > Zazovor Orevuzo."));
    EXPECT_EQ(rig.session.messages().first().role, Role::assistant);
    EXPECT_FALSE(rig.session.messages().first().action.has_value());
    // after other messages it is said again
    rig.exchange(QStringLiteral("Hi"), { QStringLiteral("Hello") });
    // What counts is the last message, not whether the hint occurs somewhere in the thread. The
    // thread now ends with "Hello", so the hint is appended again and four messages result.
    rig.session.reportMissingKey();
    EXPECT_EQ(rig.threadTexts(),
        (QStringList { SaffelChatSession::missingKeyMessage(), QStringLiteral("Hi"), QStringLiteral("Hello"),
            SaffelChatSession::missingKeyMessage() }));
}

TEST(SaffelChatSession, ReplyGrowsPieceByPieceAndCompletes)
{
    SessionRig rig;
    int threadChanges = 0;
    QObject::connect(&rig.session, &SaffelChatSession::messagesChanged, [&] { ++threadChanges; });

    QFuture<void> done = rig.session.sendMessage(QStringLiteral("Hi"), std::nullopt);
    EXPECT_TRUE(rig.session.isProcessing());
    // Taken after sending, because adding the two new messages notifies as well. From here on each
    // piece must notify exactly once, which gives two more for "Hel" and "lo".
    const int beforeReply = threadChanges;
    rig.backend->calls.at(0).chunk(QStringLiteral("Hel"));
    // The piece is visible as soon as the backend has delivered it, without a turn of the event
    // loop.
    EXPECT_EQ(rig.session.messages().at(1).text, QStringLiteral("Hel"));
    rig.backend->calls.at(0).chunk(QStringLiteral("lo"));
    EXPECT_EQ(threadChanges, beforeReply + 2);
    rig.backend->calls.at(0).succeed();
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));

    EXPECT_EQ(rig.threadTexts(), (QStringList { QStringLiteral("Hi"), QStringLiteral("Hello") }));
    EXPECT_FALSE(rig.session.isProcessing());
    EXPECT_EQ(rig.messages(), QStringList { QStringLiteral("Zazovor Orevuzo: response complete.") });
}

TEST(SaffelChatSession, BackendErrorKeepsStreamedTextOrShowsTheError)
{
    struct Case {
        const char* name;
        QStringList pieces;
        QString reply;
    };
    // The text grows on its way. The error describes itself as "Zo error: HTTP 500: boom", the
    // thread puts "Error: " before that, and the debug line puts "Zazovor Orevuzo: backend error:
    // " before it.
    const SaffelChatBackendError error = SaffelChatBackendError::serverError(QStringLiteral("HTTP 500: boom"));
    const QList<Case> cases {
        { "after two pieces", { QStringLiteral("Partial "), QStringLiteral("answer") },
            QStringLiteral("Partial answer") },
        { "before any piece", {}, QStringLiteral("Error: Zo error: HTTP 500: boom") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        QFuture<void> done = rig.session.sendMessage(QStringLiteral("Hi"), std::nullopt);
        for (const QString& piece : c.pieces) {
            rig.backend->calls.at(0).chunk(piece);
        }
        rig.backend->calls.at(0).fail(error);
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));

        // Text that has already been streamed is left as it is, with no error added to the thread.
        // In that case the failure can be seen only in the debug line.
        EXPECT_EQ(rig.threadTexts(), (QStringList { QStringLiteral("Hi"), c.reply }));
        EXPECT_EQ(
            rig.messages(), QStringList { QStringLiteral("Zazovor Orevuzo: backend error: Zo error: HTTP 500: boom") });
        EXPECT_FALSE(rig.session.isProcessing());
    }
}

TEST(SaffelChatSession, OverlappingRequestsKeepProcessingUntilBothEnd)
{
    SessionRig rig;
    rig.session.sendMessage(QStringLiteral("one"), std::nullopt);
    rig.session.sendMessage(QStringLiteral("two"), std::nullopt);
    ASSERT_EQ(rig.backend->calls.size(), 2);
    EXPECT_EQ(rig.session.activeProcessingCount(), 2);

    rig.backend->calls.at(0).succeed();
    // Lets the end of the first request be handled. The session counts its open requests, so one
    // ending must take the count from 2 to 1 and leave the processing state on.
    drainEvents();
    EXPECT_TRUE(rig.session.isProcessing());
    EXPECT_EQ(rig.session.activeProcessingCount(), 1);

    rig.backend->calls.at(1).chunk(QStringLiteral("second reply"));
    rig.backend->calls.at(1).succeed();
    ASSERT_TRUE(spinUntil([&] { return !rig.session.isProcessing(); }));
    EXPECT_EQ(rig.session.activeProcessingCount(), 0);
    // Each reply has its own place behind its request. The first call ended without a piece and
    // leaves an empty text at index 1, while the piece of the second call lands at index 3.
    EXPECT_EQ(rig.threadTexts(),
        (QStringList { QStringLiteral("one"), QString(), QStringLiteral("two"), QStringLiteral("second reply") }));
}

TEST(SaffelChatSession, ClearingWhileAReplyStreamsDropsItAndKeepsPrompts)
{
    SessionRig rig;
    rig.session.showMeetingPrompt(meetingOn(QStringLiteral("Zoom")), [] {});
    // One prompt is answered and the other is left open, so that the checks after clearing can
    // show that prompts survive together with their answered state.
    rig.session.markActionResponded(rig.session.messages().at(0).id);
    rig.session.showMeetingPrompt(meetingOn(QStringLiteral("Vimeo")), [] {});
    QFuture<void> done = rig.session.sendMessage(QStringLiteral("Hi"), std::nullopt);
    rig.backend->calls.at(0).chunk(QStringLiteral("Hel"));
    rig.session.setCapturedCommand(QStringLiteral("command"));
    rig.session.setCapturedScreenContext(QStringLiteral("context"));
    rig.session.setCapturedContextTexts({ QStringLiteral("context") });
    rig.session.setCapturedAppNames({ QStringLiteral("Editor") });
    rig.session.setCapturedScreenshots({ QImage(2, 2, QImage::Format_RGB32) });
    rig.session.setReviewingContext(true);
    rig.session.setRecording(true);
    // The recording flag and these pending texts are expected to survive the clearing, unlike the
    // captured values set above, which are reset.
    rig.session.preCapturedScreenContexts = { QStringLiteral("pending") };

    rig.session.clearThread();

    // Four messages were there: two prompts, the user's text and the half-streamed reply. Only the
    // two prompts remain.
    ASSERT_EQ(rig.session.messages().size(), 2);
    EXPECT_TRUE(rig.session.messages().at(0).action->responded);
    EXPECT_FALSE(rig.session.messages().at(1).action->responded);
    EXPECT_EQ(rig.session.capturedCommand(), std::nullopt);
    EXPECT_EQ(rig.session.capturedScreenContext(), std::nullopt);
    EXPECT_TRUE(rig.session.capturedContextTexts().isEmpty());
    EXPECT_TRUE(rig.session.capturedAppNames().isEmpty());
    EXPECT_TRUE(rig.session.capturedScreenshots().isEmpty());
    EXPECT_FALSE(rig.session.isReviewingContext());
    EXPECT_TRUE(rig.session.isRecording());
    EXPECT_EQ(rig.session.preCapturedScreenContexts, QStringList { QStringLiteral("pending") });
    // Clearing does not end the request. The count falls only when the backend finishes, so the
    // processing state has to outlast the message it belonged to.
    EXPECT_TRUE(rig.session.isProcessing());

    // The message that this piece belongs to is gone, so the piece must not create a new one. The
    // failure after it must not add an error text either, yet it still has to bring the count back
    // to 0.
    rig.backend->calls.at(0).chunk(QStringLiteral("lo"));
    rig.backend->calls.at(0).fail(SaffelChatBackendError::invalidResponse());
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(rig.session.messages().size(), 2);
    EXPECT_FALSE(rig.session.isProcessing());
    EXPECT_EQ(rig.session.activeProcessingCount(), 0);
}

TEST(SaffelChatSession, PiecesAfterTheSessionIsGoneAreDropped)
{
    auto backend = std::make_shared<FakeSaffelChatBackend>();
    auto session = std::make_unique<SaffelChatSession>(nullptr, [backend] { return backend; });
    QFuture<void> done = session->sendMessage(QStringLiteral("Hi"), std::nullopt);
    // The fake is owned by the test as well and keeps the callbacks of the open call. The piece
    // and the success below therefore reach callbacks whose session no longer exists, and these
    // must do nothing.
    session.reset();

    backend->calls.at(0).chunk(QStringLiteral("late"));
    backend->calls.at(0).succeed();
    drainEvents();
    EXPECT_FALSE(backend->calls.at(0).isOpen());
}

TEST(SaffelChatSession, MeetingPromptWordingDependsOnTheExactSiteName)
{
    struct Case {
        QString appName;
        QString text;
    };
    // The site name is compared exactly, letter case included: "YouTube" gets the video wording,
    // while "youtube" falls through to the wording for calls.
    const QList<Case> cases {
        { QStringLiteral("YouTube"),
            QStringLiteral(
                "Looks like you're watching a video on **YouTube**. Want me to create notes and transcribe it?") },
        { QStringLiteral("Dailymotion"),
            QStringLiteral(
                "Looks like you're watching a video on **Dailymotion**. Want me to create notes and transcribe it?") },
        { QStringLiteral("youtube"),
            QStringLiteral("Looks like you're on a **youtube** call. Want me to transcribe it?") },
        { QStringLiteral("Zoom"), QStringLiteral("Looks like you're on a **Zoom** call. Want me to transcribe it?") },
    };
    for (const Case& c : cases) {
        SessionRig rig;
        int accepted = 0;
        rig.session.showMeetingPrompt(meetingOn(c.appName), [&] { ++accepted; });

        ASSERT_EQ(rig.session.messages().size(), 1);
        const SaffelChatMessage& prompt = rig.session.messages().at(0);
        EXPECT_EQ(prompt.role, Role::assistant);
        EXPECT_EQ(prompt.text, c.text);
        EXPECT_EQ(prompt.screenContext, std::nullopt);
        ASSERT_TRUE(prompt.action.has_value());
        EXPECT_EQ(prompt.action->acceptLabel, QStringLiteral("Yes, transcribe"));
        EXPECT_EQ(prompt.action->declineLabel, QStringLiteral("No thanks"));
        EXPECT_FALSE(prompt.action->responded);
        // Declining has no callback of its own, so code that handles the answer has to test
        // onDecline before calling it.
        EXPECT_FALSE(static_cast<bool>(prompt.action->onDecline));
        prompt.action->onAccept();
        EXPECT_EQ(accepted, 1);
    }
}

TEST(SaffelChatSession, MarkingAnUnknownOrPlainMessageChangesNothing)
{
    SessionRig rig;
    rig.exchange(QStringLiteral("Hi"), { QStringLiteral("Hello") });
    rig.session.showMeetingPrompt(meetingOn(QStringLiteral("Zoom")), [] {});
    int threadChanges = 0;
    // Connected after the thread has been filled, so that only the notices caused by marking are
    // counted.
    QObject::connect(&rig.session, &SaffelChatSession::messagesChanged, [&] { ++threadChanges; });

    rig.session.markActionResponded(QUuid::createUuid());
    // Index 0 is the user's "Hi", which has no action to mark. The prompt is at index 2, behind
    // the exchange.
    rig.session.markActionResponded(rig.session.messages().at(0).id);
    EXPECT_EQ(threadChanges, 0);
    EXPECT_FALSE(rig.session.messages().at(2).action->responded);

    rig.session.markActionResponded(rig.session.messages().at(2).id);
    EXPECT_TRUE(rig.session.messages().at(2).action->responded);
    EXPECT_EQ(threadChanges, 1);
}

TEST(SaffelChatSession, EveryPublishedSetNotifiesEvenWithoutAChange)
{
    SaffelChatSession session;
    int changes = 0;
    QObject::connect(&session, &SaffelChatSession::isReviewingContextChanged, [&] { ++changes; });
    QObject::connect(&session, &SaffelChatSession::capturedCommandChanged, [&] { ++changes; });

    session.setReviewingContext(false);
    session.setReviewingContext(false);
    session.setCapturedCommand(std::nullopt);

    // Two sets of the review flag and one of the command give three notices, though no value
    // differs from the one before. Receivers must therefore cope with repeated notices.
    EXPECT_EQ(changes, 3);
}

// Pins the date line of the export for one test.
struct PinnedNoteDates {
    PinnedNoteDates()
    {
        // The formatter is shared by the whole program, so it is replaced for the lifetime of this
        // object and reset in the destructor, even when a failed ASSERT leaves the test early. UTC
        // with milliseconds makes the text independent of time zone and locale.
        NoteDateFormatter pinned;
        pinned.startText = [](const QDateTime& date) -> QString {
            return QStringLiteral("Pinned ") + date.toUTC().toString(Qt::ISODateWithMs);
        };
        pinned.endText = [](const QDateTime&) { return QStringLiteral("end"); };
        MeetingMarkdownWriter::setDateFormatter(pinned);
    }
    ~PinnedNoteDates() { MeetingMarkdownWriter::setDateFormatter(std::nullopt); }
};

TEST(SaffelChatSession, ExportThreadBecomesANote)
{
    PinnedNoteDates pinnedDates;
    SessionRig rig;
    rig.session.showMeetingPrompt(meetingOn(QStringLiteral("Zoom")), [] {});
    rig.exchange(QStringLiteral("What is on screen?"), { QStringLiteral("A **chart**.") });
    rig.exchange(QStringLiteral("Thanks"), {});

    const std::optional<QString> note = rig.session.exportThreadAsMarkdown();

    ASSERT_TRUE(note.has_value());
    // Index 0 is the meeting prompt, so this is the first real message. Both the date and the
    // title of the note come from it, and the prompt leaves no trace in the export.
    const QString date = rig.session.messages().at(1).timestamp.toUTC().toString(Qt::ISODateWithMs);
    // The second exchange had no reply text, so the note ends with the user's "Thanks" and has no
    // empty "Zo" entry after it.
    const QString expected = QStringLiteral("# Zo Chat \u2014 What is on screen?\n\n**Date:** Pinned ") + date
        + QStringLiteral("\n\n## Thread\n\n**You:** What is on screen?\n\n**Zo:** A **chart**.\n\n"
                         "**You:** Thanks\n");
    EXPECT_EQ(note->toStdString(), expected.toStdString());
    EXPECT_TRUE(note->endsWith(QLatin1Char('\n')));
    EXPECT_FALSE(note->endsWith(QStringLiteral("\n\n")));
}

TEST(SaffelChatSession, ExportTitleKeepsFiftyWholeCharacters)
{
    PinnedNoteDates pinnedDates;
    SessionRig rig;
    const QString first49(49, QLatin1Char('a'));
    // One visible character made of two code units, a letter and a combining accent. The 49
    // letters and this one are 50 characters but 51 units, so a cut after 50 units would lose the
    // accent. The ten letters that follow must be cut off.
    const QString fiftieth = QStringLiteral("e\u0301");
    rig.exchange(first49 + fiftieth + QString(10, QLatin1Char('b')), {});

    const std::optional<QString> note = rig.session.exportThreadAsMarkdown();

    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->section(QLatin1Char('\n'), 0, 0), QStringLiteral("# Zo Chat \u2014 ") + first49 + fiftieth);
}

TEST(SaffelChatSession, ExportOfPromptsOnlyIsNone)
{
    PinnedNoteDates pinnedDates;
    SessionRig rig;
    // An empty thread and a thread of prompts alone are treated alike: no note is made, rather
    // than one with a heading and no content.
    EXPECT_EQ(rig.session.exportThreadAsMarkdown(), std::nullopt);
    rig.session.showMeetingPrompt(meetingOn(QStringLiteral("Zoom")), [] {});
    rig.session.showMeetingPrompt(meetingOn(QStringLiteral("YouTube")), [] {});
    EXPECT_EQ(rig.session.exportThreadAsMarkdown(), std::nullopt);
}
