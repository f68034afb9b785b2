#pragma once
#include "Debug/DebugLogger.h"
#include "Meeting/DetectedMeeting.h"
#include "SaffelChat/SaffelChatBackend.h"
#include "SaffelChat/SaffelChatMessage.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SpeechTranscriber;

// The one object behind the voice chat (the "Zazovor Orevuzo"): the conversation thread, the flags
// that tell the bubble what to show, and the bundle made from one spoken request (the cleaned
// command and the texts, pictures and application names of the windows captured meanwhile).
// It turns a finished recording into a bundle for review, sends a request with the thread's
// history to the chat backend and grows the reply in the thread as it arrives, posts the call
// detector's offer to transcribe a meeting, and clears or exports the thread.
//
// Every published property notifies on every set, also when the value stays the same; the
// thread notifies `messagesChanged` on every change of a message, each streamed piece included.
// The session's debug lines (the spoken command before and after cleanup among them) go to the
// ordinary debug log through `debugLogger`; they are dropped while it is unset.
//
// Main thread only. The transcription, the cleanup and the backend call run elsewhere; their
// results are applied here, and nothing is applied once the session is gone. No operation fails
// or reports to its caller; the futures only tell when an operation has ended.
class SaffelChatSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SaffelChatMessage> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing WRITE setTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(std::optional<QString> capturedCommand READ capturedCommand WRITE setCapturedCommand NOTIFY
            capturedCommandChanged)
    Q_PROPERTY(std::optional<QString> capturedScreenContext READ capturedScreenContext WRITE setCapturedScreenContext
            NOTIFY capturedScreenContextChanged)
    Q_PROPERTY(QList<QImage> capturedScreenshots READ capturedScreenshots WRITE setCapturedScreenshots NOTIFY
            capturedScreenshotsChanged)
    Q_PROPERTY(QStringList capturedContextTexts READ capturedContextTexts WRITE setCapturedContextTexts NOTIFY
            capturedContextTextsChanged)
    Q_PROPERTY(
        QStringList capturedAppNames READ capturedAppNames WRITE setCapturedAppNames NOTIFY capturedAppNamesChanged)
    Q_PROPERTY(
        bool isReviewingContext READ isReviewingContext WRITE setReviewingContext NOTIFY isReviewingContextChanged)

public:
    // Recognized text of a recording, or none when nothing was recognized.
    using Transcriber = std::function<QFuture<std::optional<QString>>(std::vector<float> audioBuffer)>;
    // A backend for the next request, or none (no key stored).
    using BackendProvider = std::function<std::shared_ptr<SaffelChatBackend>()>;
    // The cleaned form of a raw transcript.
    using CleanupProvider = std::function<QFuture<QString>(const QString& transcript)>;

    // With a transcriber, recordings are transcribed by it with no language hint; without one
    // nothing is ever recognized. Without a backend provider every request finds no backend.
    explicit SaffelChatSession(SpeechTranscriber* speechTranscriber = nullptr, BackendProvider backendProvider = {},
        QObject* parent = nullptr);
    ~SaffelChatSession() override;

    // Published properties.
    const QList<SaffelChatMessage>& messages() const { return messages_; }
    void setMessages(QList<SaffelChatMessage> value);
    bool isRecording() const { return isRecording_; }
    void setRecording(bool value);
    bool isTranscribing() const { return isTranscribing_; }
    void setTranscribing(bool value);
    bool isProcessing() const { return isProcessing_; }
    void setProcessing(bool value);
    // The cleaned command of the bundle under review; the empty text when nothing was heard.
    const std::optional<QString>& capturedCommand() const { return capturedCommand_; }
    void setCapturedCommand(std::optional<QString> value);
    // The captured window texts joined into one; none when no text was captured.
    const std::optional<QString>& capturedScreenContext() const { return capturedScreenContext_; }
    void setCapturedScreenContext(std::optional<QString> value);
    const QList<QImage>& capturedScreenshots() const { return capturedScreenshots_; }
    void setCapturedScreenshots(QList<QImage> value);
    const QStringList& capturedContextTexts() const { return capturedContextTexts_; }
    void setCapturedContextTexts(QStringList value);
    const QStringList& capturedAppNames() const { return capturedAppNames_; }
    void setCapturedAppNames(QStringList value);
    bool isReviewingContext() const { return isReviewingContext_; }
    void setReviewingContext(bool value);

    // Window texts recognized during the running recording, not yet part of a bundle; the
    // recording appends, `processRecording` takes them.
    QStringList preCapturedScreenContexts;
    Transcriber transcriber;
    // Asked anew by every `sendMessage`, so a key entered in the settings counts from the next request.
    BackendProvider backendProvider;
    // None: the transcript is the command as it stands.
    CleanupProvider cleanupProvider;
    DebugLogger debugLogger;

    // `sendMessage` calls in progress.
    int activeProcessingCount() const { return activeProcessingCount_; }

    void updateBackendProvider(BackendProvider provider);
    void updateCleanupProvider(CleanupProvider provider);

    // Turns the finished recording into a bundle and opens its review (also when nothing was
    // recognized); an empty recording opens nothing. "Transcribing" lasts until the review opens,
    // the command's cleanup included. The future finishes when it is done. `engineHold`, the
    // speech engine kept ready since the recording began, is let go once the transcription has
    // answered.
    QFuture<void> processRecording(std::vector<float> audioBuffer, std::shared_ptr<void> engineHold = nullptr);
    // Appends the user's message and the reply, which grows as the backend answers; the thread
    // shows a missing backend or a failure. The future finishes when the request has ended.
    QFuture<void> sendMessage(const QString& text, const std::optional<QString>& screenContext);
    // Appends an assistant prompt message offering to transcribe the call or video, with the
    // action "Yes, transcribe" / "No thanks"; `onAccept` runs when the user accepts.
    void showMeetingPrompt(const DetectedMeeting& meeting, std::function<void()> onAccept);
    // What the thread says when there is no chat key: "Add your Zo API key in Settings > Zazovor
    // Orevuzo."
    static QString missingKeyMessage();
    // Appends that reply, unless it is the thread's last message already (a chord pressed or the
    // panel opened again without a key).
    void reportMissingKey();
    // Marks the action of that message answered; any other id changes nothing.
    void markActionResponded(const QUuid& messageID);
    // Removes the conversation (prompts stay) and the bundle.
    void clearThread();
    // The conversation as a markdown note; none when it has no message with text.
    std::optional<QString> exportThreadAsMarkdown() const;

Q_SIGNALS:
    void messagesChanged();
    void isRecordingChanged();
    void isTranscribingChanged();
    void isProcessingChanged();
    void capturedCommandChanged();
    void capturedScreenContextChanged();
    void capturedScreenshotsChanged();
    void capturedContextTextsChanged();
    void capturedAppNamesChanged();
    void isReviewingContextChanged();

private:
    // Sets a published property and notifies, whether or not the value changed.
    template <class T> void publish(T& field, T value, void (SaffelChatSession::*changed)())
    {
        field = std::move(value);
        (this->*changed)();
    }

    QString buildPromptWithHistory(const QString& newMessage, const std::optional<QString>& screenContext) const;
    void appendMessage(SaffelChatMessage message);
    void appendChunk(const QUuid& messageID, const QString& chunk);
    void openReview(const QString& command);
    void endRequest();
    void log(const QString& message) const;

    QList<SaffelChatMessage> messages_;
    bool isRecording_ = false;
    bool isTranscribing_ = false;
    bool isProcessing_ = false;
    std::optional<QString> capturedCommand_;
    std::optional<QString> capturedScreenContext_;
    QList<QImage> capturedScreenshots_;
    QStringList capturedContextTexts_;
    QStringList capturedAppNames_;
    bool isReviewingContext_ = false;
    int activeProcessingCount_ = 0;
};
