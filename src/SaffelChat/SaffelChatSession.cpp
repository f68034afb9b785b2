/*
 * Runs a voice chat from recorded audio to a streamed reply and holds the thread and capture state
 * that the bubble displays. Audio goes through the transcriber and an optional cleanup, then opens
 * a review; a separate send adds the user's message, builds one prompt from the thread and streams
 * chunks into a placeholder reply found by id. State changes are announced by signals on the main
 * thread. Overlapping requests share a counter, so processing ends only with the last of them.
 */
#include "SaffelChat/SaffelChatSession.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "SaffelChat/SaffelChatBackendError.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"
#include "Transcription/SpeechTranscriber.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace {

// Sites whose detected "calls" are videos, compared exactly, letter case included.
const QStringList& videoAppNames()
{
    static const QStringList names { QStringLiteral("YouTube"), QStringLiteral("Vimeo"), QStringLiteral("Twitch"),
        QStringLiteral("Loom"), QStringLiteral("Netflix"), QStringLiteral("Dailymotion") };
    return names;
}

// How the conversation names the speaker of a message in a prompt or an export.
QString speakerLine(const SaffelChatMessage& message)
{
    return (message.role == SaffelChatMessage::Role::user ? QStringLiteral("**You:** ") : QStringLiteral("**Zo:** "))
        + message.text;
}

// `error` must not be null, because rethrowing a null exception pointer is undefined; the caller
// checks first. SaffelChatBackendError does not derive from std::exception, so it needs its own
// clause to keep its user text.
QString errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SaffelChatBackendError& backendError) {
        return backendError.description();
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

SaffelChatSession::SaffelChatSession(SpeechTranscriber* speechTranscriber, BackendProvider provider, QObject* parent)
    : QObject(parent)
    , backendProvider(std::move(provider))
{
    if (speechTranscriber != nullptr) {
        // The lambda keeps the bare pointer, so the speech transcriber must outlive every call
        // made through it.
        transcriber = [speechTranscriber](std::vector<float> audioBuffer) {
            return speechTranscriber->transcribe(std::move(audioBuffer), std::nullopt);
        };
    } else {
        // Without a transcriber each recording yields no transcript, which still leads to a review
        // with an empty command.
        transcriber = [](std::vector<float>) { return QtFuture::makeReadyFuture(std::optional<QString>()); };
    }
    if (!backendProvider) {
        // An empty backend from this fallback makes `sendMessage` answer with the missing-key
        // text.
        backendProvider = [] { return std::shared_ptr<SaffelChatBackend>(); };
    }
}

SaffelChatSession::~SaffelChatSession() = default;

void SaffelChatSession::setMessages(QList<SaffelChatMessage> value)
{
    // Used for replacing the whole list; appends and edits in place change `messages_` directly
    // and emit the signal themselves.
    publish(messages_, std::move(value), &SaffelChatSession::messagesChanged);
}

void SaffelChatSession::setRecording(bool value)
{
    publish(isRecording_, std::move(value), &SaffelChatSession::isRecordingChanged);
}

void SaffelChatSession::setTranscribing(bool value)
{
    publish(isTranscribing_, std::move(value), &SaffelChatSession::isTranscribingChanged);
}

void SaffelChatSession::setProcessing(bool value)
{
    publish(isProcessing_, std::move(value), &SaffelChatSession::isProcessingChanged);
}

void SaffelChatSession::setCapturedCommand(std::optional<QString> value)
{
    publish(capturedCommand_, std::move(value), &SaffelChatSession::capturedCommandChanged);
}

void SaffelChatSession::setCapturedScreenContext(std::optional<QString> value)
{
    publish(capturedScreenContext_, std::move(value), &SaffelChatSession::capturedScreenContextChanged);
}

void SaffelChatSession::setCapturedScreenshots(QList<QImage> value)
{
    publish(capturedScreenshots_, std::move(value), &SaffelChatSession::capturedScreenshotsChanged);
}

void SaffelChatSession::setCapturedContextTexts(QStringList value)
{
    publish(capturedContextTexts_, std::move(value), &SaffelChatSession::capturedContextTextsChanged);
}

void SaffelChatSession::setCapturedAppNames(QStringList value)
{
    publish(capturedAppNames_, std::move(value), &SaffelChatSession::capturedAppNamesChanged);
}

void SaffelChatSession::setReviewingContext(bool value)
{
    publish(isReviewingContext_, std::move(value), &SaffelChatSession::isReviewingContextChanged);
}

void SaffelChatSession::updateBackendProvider(BackendProvider provider)
{
    // The provider is asked anew for each message, so a change applies from the next send, while a
    // running request keeps the backend it started with.
    backendProvider = std::move(provider);
}

void SaffelChatSession::updateCleanupProvider(CleanupProvider provider)
{
    // Read only once a transcript has arrived, so a change made during transcription already
    // applies to that recording. An empty provider skips the cleanup.
    cleanupProvider = std::move(provider);
}

void SaffelChatSession::log(const QString& message) const
{
    if (debugLogger) {
        debugLogger(DebugLogCategory::model, message);
    }
}

QString SaffelChatSession::missingKeyMessage()
{
    return QStringLiteral("Add your Zo API key in Settings > Zazovor Orevuzo.");
}

void SaffelChatSession::reportMissingKey()
{
    MainThread::assertCurrent();
    // Repeated reports add the message once as long as it is still the last one; after any other
    // message it is added again.
    if (!messages_.isEmpty() && messages_.last().role == SaffelChatMessage::Role::assistant && !messages_.last().action
        && messages_.last().text == missingKeyMessage()) {
        return;
    }
    SaffelChatMessage reply;
    reply.role = SaffelChatMessage::Role::assistant;
    reply.timestamp = QDateTime::currentDateTimeUtc();
    reply.text = missingKeyMessage();
    appendMessage(std::move(reply));
}

void SaffelChatSession::appendMessage(SaffelChatMessage message)
{
    messages_.append(std::move(message));
    Q_EMIT messagesChanged();
}

QFuture<void> SaffelChatSession::processRecording(std::vector<float> audioBuffer, std::shared_ptr<void> engineHold)
{
    MainThread::assertCurrent();
    const auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> done = promise->future();
    if (audioBuffer.empty()) {
        // An empty recording opens no review and leaves the contexts captured beforehand in place,
        // but the returned future still finishes.
        log(QStringLiteral("Zazovor Orevuzo: empty audio buffer, skipping."));
        setTranscribing(false);
        promise->finish();
        return done;
    }

    setTranscribing(true);
    QFuture<std::optional<QString>> transcription
        = transcriber ? transcriber(std::move(audioBuffer)) : QtFuture::makeReadyFuture(std::optional<QString>());
    // "Transcribing" stays on through the cleanup of the command: the bubble shows a working state
    // until the review replaces it in the same turn.
    FutureCallback::whenFinished(transcription, this,
        [this, promise, engineHold = std::move(engineHold)](QFuture<std::optional<QString>> finished) mutable {
            // The hold lasts exactly as long as the transcription and is let go before the
            // cleanup, which no longer needs it. Resetting the capture is why the lambda is
            // mutable.
            engineHold.reset();
            // A failed transcription is treated like one that heard nothing.
            const std::optional<QString> transcript = FutureCallback::resultOf(finished).value_or(std::nullopt);
            if (!transcript || transcript->isEmpty()) {
                log(QStringLiteral("Zazovor Orevuzo: no transcription detected, showing context review anyway."));
                setTranscribing(false);
                openReview(QString());
                promise->finish();
                return;
            }
            if (!cleanupProvider) {
                setTranscribing(false);
                openReview(*transcript);
                promise->finish();
                return;
            }
            // The transcript is copied into `raw` because the local it comes from is gone when the
            // cleanup finishes.
            FutureCallback::whenFinished(
                cleanupProvider(*transcript), this, [this, promise, raw = *transcript](QFuture<QString> cleaned) {
                    // A cleanup that failed leaves the transcript as it was heard.
                    const QString command = FutureCallback::resultOf(cleaned).value_or(raw);
                    log(QStringLiteral("Zazovor Orevuzo: cleaned \"") + raw + QStringLiteral("\" \u2192 \"") + command
                        + QStringLiteral("\""));
                    setTranscribing(false);
                    openReview(command);
                    promise->finish();
                });
        });
    return done;
}

void SaffelChatSession::openReview(const QString& command)
{
    // Taking the list empties it, so the next recording cannot show this one's contexts again.
    const QStringList contexts = std::exchange(preCapturedScreenContexts, QStringList());
    setCapturedCommand(command);
    // With no contexts the value is absent rather than an empty string. Two contexts "A" and "B"
    // become A, a "---" line set off by blank lines, then B.
    setCapturedScreenContext(
        contexts.isEmpty() ? std::nullopt : std::optional(contexts.join(QStringLiteral("\n\n---\n\n"))));
    setCapturedContextTexts(contexts);
    // Set last, so whoever reacts to this signal finds the command and context already in place.
    setReviewingContext(true);
}

QFuture<void> SaffelChatSession::sendMessage(const QString& text, const std::optional<QString>& screenContext)
{
    MainThread::assertCurrent();
    const auto promise = FutureCallback::startedPromise<void>();
    QFuture<void> done = promise->future();
    // Counted before anything else; every path below must call `endRequest` exactly once, or the
    // processing state would stay on or end too early.
    ++activeProcessingCount_;
    setProcessing(true);

    SaffelChatMessage userMessage;
    userMessage.role = SaffelChatMessage::Role::user;
    userMessage.text = text;
    userMessage.timestamp = QDateTime::currentDateTimeUtc();
    userMessage.screenContext = screenContext;
    appendMessage(std::move(userMessage));

    // Must run after the user message is appended and before the reply is. The builder skips the
    // last message of the thread, so with the reply already there the new text would appear twice,
    // as history and as the question.
    const QString prompt = buildPromptWithHistory(text, screenContext);
    const std::shared_ptr<SaffelChatBackend> backend = backendProvider ? backendProvider() : nullptr;

    SaffelChatMessage reply;
    reply.role = SaffelChatMessage::Role::assistant;
    reply.timestamp = QDateTime::currentDateTimeUtc();
    if (!backend) {
        reply.text = missingKeyMessage();
        appendMessage(std::move(reply));
        endRequest();
        promise->finish();
        return done;
    }

    // The id is read before the reply is moved into the list. Chunks and errors look the message
    // up by it, since positions may change while the request runs.
    const QUuid replyID = reply.id;
    appendMessage(std::move(reply));
    const QPointer<SaffelChatSession> weakSelf(this);
    // The weak pointer lets a late chunk arrive after the session is gone without touching it.
    // Chunks on the main thread are added at once, others are posted there.
    auto onChunk = [weakSelf, replyID](const QString& chunk) {
        if (MainThread::isCurrent()) {
            if (weakSelf) {
                weakSelf->appendChunk(replyID, chunk);
            }
            return;
        }
        MainThread::post(
            weakSelf, [replyID, chunk](SaffelChatSession& session) { session.appendChunk(replyID, chunk); });
    };
    // The backend is held until its request has ended.
    FutureCallback::whenFinished(backend->send(prompt, std::nullopt, std::move(onChunk)), this,
        [this, promise, backend, replyID](QFuture<void> finished) {
            std::exception_ptr error;
            try {
                // Rethrows the exception stored in the failed future, which is how success and
                // failure are told apart here.
                finished.waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                log(QStringLiteral("Zazovor Orevuzo: response complete."));
            } else {
                const QString description = errorDescription(error);
                for (SaffelChatMessage& message : messages_) {
                    if (message.id == replyID) {
                        // An error text fills only a reply that is still empty; a partly streamed
                        // answer stays as it is and the failure is just logged. The returned
                        // future finishes normally in both cases.
                        if (message.text.isEmpty()) {
                            message.text = QStringLiteral("Error: ") + description;
                            Q_EMIT messagesChanged();
                        }
                        break;
                    }
                }
                log(QStringLiteral("Zazovor Orevuzo: backend error: ") + description);
            }
            endRequest();
            promise->finish();
        });
    return done;
}

void SaffelChatSession::appendChunk(const QUuid& messageID, const QString& chunk)
{
    // A chunk for a reply that `clearThread` has removed finds no match and is dropped. The loop
    // is left right after the signal, so a slot that changes the list cannot disturb the
    // iteration.
    for (SaffelChatMessage& message : messages_) {
        if (message.id == messageID) {
            message.text += chunk;
            Q_EMIT messagesChanged();
            return;
        }
    }
}

void SaffelChatSession::endRequest()
{
    --activeProcessingCount_;
    // With two requests running, the first to end takes the count from 2 to 1 and processing stays
    // on; the second takes it to 0 and turns it off.
    if (activeProcessingCount_ == 0) {
        setProcessing(false);
    }
}

QString SaffelChatSession::buildPromptWithHistory(
    const QString& newMessage, const std::optional<QString>& screenContext) const
{
    QStringList lines;
    // The bound leaves out the last message, which is the new one and goes in at the end. Prompts
    // and replies that have no text yet are skipped. After "hi" and "hello", the new text "why?"
    // gives the heading, "**You:** hi", "**Zo:** hello", then "why?", with blank lines between the
    // messages.
    for (qsizetype i = 0; i + 1 < messages_.size(); ++i) {
        const SaffelChatMessage& message = messages_[i];
        if (!message.action && !message.text.isEmpty()) {
            lines.append(speakerLine(message));
        }
    }
    QStringList parts;
    if (!lines.isEmpty()) {
        parts.append(QStringLiteral("Previous conversation:\n") + lines.join(QStringLiteral("\n\n")));
    }
    if (screenContext && !screenContext->isEmpty()) {
        parts.append(QStringLiteral("[Screen context from frontmost window]\n") + *screenContext);
    }
    parts.append(newMessage);
    return parts.join(QStringLiteral("\n\n"));
}

void SaffelChatSession::showMeetingPrompt(const DetectedMeeting& meeting, std::function<void()> onAccept)
{
    MainThread::assertCurrent();
    const bool isVideo = videoAppNames().contains(meeting.appName, Qt::CaseSensitive);
    SaffelChatMessage prompt;
    prompt.role = SaffelChatMessage::Role::assistant;
    prompt.timestamp = QDateTime::currentDateTimeUtc();
    prompt.text = isVideo ? QString(QStringLiteral("Looks like you're watching a video on **") + meeting.appName
                      + QStringLiteral("**. Want me to create notes and transcribe it?"))
                          : QString(QStringLiteral("Looks like you're on a **") + meeting.appName
                              + QStringLiteral("** call. Want me to transcribe it?"));
    // The decline hook stays empty, so declining only marks the prompt as answered.
    prompt.action = SaffelChatAction { QStringLiteral("Yes, transcribe"), QStringLiteral("No thanks"),
        std::move(onAccept), {}, false };
    appendMessage(std::move(prompt));
}

void SaffelChatSession::markActionResponded(const QUuid& messageID)
{
    for (SaffelChatMessage& message : messages_) {
        if (message.id == messageID) {
            // A message without an action is left alone and no signal is sent.
            if (message.action) {
                message.action->responded = true;
                Q_EMIT messagesChanged();
            }
            return;
        }
    }
}

void SaffelChatSession::clearThread()
{
    // Prompts survive whether answered or not. Running requests are not cancelled: their count
    // stays, so processing remains on until they end.
    QList<SaffelChatMessage> prompts;
    for (const SaffelChatMessage& message : std::as_const(messages_)) {
        if (message.action) {
            prompts.append(message);
        }
    }
    setMessages(std::move(prompts));
    setCapturedCommand(std::nullopt);
    setCapturedScreenContext(std::nullopt);
    setCapturedScreenshots({});
    setCapturedContextTexts({});
    setCapturedAppNames({});
    setReviewingContext(false);
}

std::optional<QString> SaffelChatSession::exportThreadAsMarkdown() const
{
    // The pointers refer into `messages_`, which this const method does not change while they are
    // in use.
    QList<const SaffelChatMessage*> exported;
    for (const SaffelChatMessage& message : messages_) {
        if (!message.action && !message.text.isEmpty()) {
            exported.append(&message);
        }
    }
    if (exported.isEmpty()) {
        return std::nullopt;
    }
    const SaffelChatMessage& first = *exported.first();
    // SaffelChatNote tells conversations apart by the first three of these lines, so their layout
    // must match its heading check. Title and date come from the first exported message and
    // therefore stay the same as the thread grows.
    QStringList lines { QStringLiteral("# Zo Chat \u2014 ") + GraphemeClusters::prefix(first.text, 50), QString(),
        QStringLiteral("**Date:** ") + MeetingMarkdownWriter::dateFormatter().startText(first.timestamp), QString(),
        QStringLiteral("## Thread"), QString() };
    for (const SaffelChatMessage* message : exported) {
        lines.append(speakerLine(*message));
        // The empty entry after each message puts a blank line between messages and ends the text
        // with a line feed. If messages are only added, the longer export thus begins with the
        // whole shorter one, which saving a note relies on.
        lines.append(QString());
    }
    return lines.join(QLatin1Char('\n'));
}
