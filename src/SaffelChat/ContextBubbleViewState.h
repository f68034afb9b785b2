#pragma once
#include "Platform/WindowListService.h"
#include "SaffelChat/SaffelChatMessage.h"
#include "Support/FileVersion.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SaffelChatSession;

// What the chat bubble shows and does, without widgets: which one of its states the session's
// flags and messages select, the context review's derived texts (chips, body preview, the bundle
// text, the preselected action), the review's keys and actions, the meeting prompt's buttons, and
// the view state the bubble keeps for its whole life (the removed chip kinds, the highlighted
// action, whether the recording dot pulses).
//
// Every change signal of the session asks for an evaluation, and the changes of one turn of the
// event loop are evaluated together right after it, as a redraw would see them: an operation that
// sets several flags (the review ends, then the request starts) never shows the states in between.
// `shownChanged` follows each evaluation. What a state does when it comes on screen (the recording dot starts pulsing;
// the review preselects its action, turns its key handling on and reads the frontmost
// application; the empty state asks the host to minimize) happens only while the view is visible
// (`setVisible`): when the state becomes the shown one, and again each time the view is shown.
//
// The review's keys are taken only while the review is on screen (`isReviewKeyHandlingActive`);
// the view decides which key events reach `handleReviewKey` (those of its own window).
//
// The frontmost application is read on the thread pool (a first read may scan the desktop
// entries) and answers on the main thread; until it answers the review has no app chip.
//
// Main thread. The session must outlive the state or be destroyed with the view that holds both;
// a destroyed session shows the empty state. Callbacks run synchronously and may change the
// session or hide the view while they run.
class ContextBubbleViewState : public QObject {
    Q_OBJECT

public:
    // One chip of the review: the frontmost application ("app") or the first link-like line ("url").
    struct ContextChip {
        QString id;
        QString key;
        QString icon;
        QString text;

        friend bool operator==(const ContextChip&, const ContextChip&) = default;
    };

    enum class DefaultAction { zo, trello, copy };

    // The states of the bubble, in the order of the rules that select them.
    enum class Kind { recording, contextReview, processing, chatHistory, meetingPrompt, empty };

    // The selected state with what it shows.
    struct Shown {
        Kind kind = Kind::empty;
        // recording: recording (true) or transcribing; the number of captured screenshots
        bool isRecording = false;
        qsizetype screenshotCount = 0;
        // contextReview
        QString command;
        std::optional<QString> screenContext;
        // meetingPrompt: the message whose pending action is shown
        std::optional<SaffelChatMessage> prompt;

        // Same state with the same content (a prompt compares by id, text, labels and answer).
        bool sameAs(const Shown& other) const;
    };

    // The host's hooks, as the bubble's inputs.
    struct Callbacks {
        // The minimize crosses, Escape, the empty state, the keyboard's Trello send.
        std::function<void()> onMinimize;
        std::function<void(const QString& command, const std::optional<QString>& screenContext)> onSendToZo;
        // Optional: empty when the host set none.
        std::function<void(const QString& command, const std::optional<QString>& screenContext)> onSendToTrello;
        // Asked each time a review is shown and each time the actions are counted.
        std::function<bool()> isTrelloConfigured;
        std::function<void(const QString& bundle)> onCopyBundle;
        // Optional: the saved chat note's address.
        std::function<void(const QUrl& note)> onOpenInMeetings;
        // Optional: Settings at the chat page, offered while the last reply asks for the chat key.
        std::function<void()> onOpenSettings;
    };

    enum class ReviewKey { confirm, cancel, left, right };

    static inline const QString appChipKey = QStringLiteral("app");
    static inline const QString urlChipKey = QStringLiteral("url");

    // `windows`: the frontmost application's source; none asks the installed one.
    ContextBubbleViewState(SaffelChatSession* session, Callbacks callbacks,
        std::shared_ptr<WindowListService> windows = {}, QObject* parent = nullptr);
    ~ContextBubbleViewState() override;

    // The rules, first that holds: recording or transcribing; a review with a command; processing;
    // an assistant reply with text and no action; the last pending prompt; empty.
    static Shown select(const SaffelChatSession& session);

    // The recording state's second line for `count` captured screenshots.
    static QString capturedCountText(qsizetype count);
    // The app chip (when a frontmost application is known; "Unknown" without a name), then the
    // url chip of the first of the first five lines that holds "http", "www." or ".com/".
    static QList<ContextChip> parseContextChips(
        const QString& context, const std::optional<WindowListService::ActiveApplication>& frontmost);
    // The first 8 lines that are not blank and hold no "http", trimmed, joined by line feeds.
    static QString extractBodyPreview(const QString& context);
    // "**Command:** " + command, and with a non-empty context a blank line, "**Context:**" and it.
    static QString formatBundle(const QString& command, const std::optional<QString>& context);
    static DefaultAction detectDefaultAction(const QString& command);
    static int actionIndex(DefaultAction action, bool isTrelloConfigured);
    static int actionCount(bool isTrelloConfigured) { return isTrelloConfigured ? 3 : 2; }
    // The chat history's rows: the messages without an action and with text, in thread order.
    static QList<SaffelChatMessage> shownMessages(const QList<SaffelChatMessage>& messages);
    // The last shown reply from Zo, which the copy bar copies.
    static std::optional<SaffelChatMessage> lastReply(const QList<SaffelChatMessage>& messages);
    // Whether the last shown reply is the session's missing-key message: the bubble then offers
    // "Open Settings".
    static bool asksForKey(const QList<SaffelChatMessage>& messages);

    // How long "Saved!" stays after a save.
    static constexpr std::chrono::milliseconds savedNoteDuration { 2000 };
    // The moment of saving, which picks the note's day folder; the system clock unless a test pins it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    const Shown& shown() const { return shown_; }
    SaffelChatSession* session() const;
    const Callbacks& callbacks() const { return callbacks_; }
    bool isTrelloConfigured() const;

    // The view's visibility; a state comes on screen only while it is visible.
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    bool isPulsing() const { return isPulsing_; }
    const QSet<QString>& removedContextKeys() const { return removedContextKeys_; }
    int selectedActionIndex() const { return selectedActionIndex_; }
    bool isReviewKeyHandlingActive() const { return reviewKeysActive_; }

    // The review's chips (none without a context), and those of them not removed; its preview.
    QList<ContextChip> contextChips() const;
    QList<ContextChip> visibleChips() const;
    QString bodyPreview() const;
    // Whether the frontmost application was read for the review on screen.
    bool hasReadFrontmostApplication() const { return frontmostRead_; }

    // Hides that kind of chip for the rest of the view's life.
    void removeContextChip(const QString& key);
    // Runs the key of the review; false when it was not taken (no review on screen).
    bool handleReviewKey(ReviewKey key);
    // The action of the button with that index (a click), whatever is highlighted.
    void runAction(int index);
    void sendToZo(const QString& command, const std::optional<QString>& screenContext);
    void copyBundle(const QString& command, const std::optional<QString>& screenContext);
    void sendToTrello(const QString& command, const std::optional<QString>& screenContext);
    void minimize();
    // The chat history's "Clear context": clears the thread, then asks the host to minimize.
    void clearContext();
    // The copy bar: the last reply's text through `onCopyBundle`; nothing without a reply.
    void copyLastReply();
    // "Open Settings": `onOpenSettings`, then asks the host to minimize.
    void openSettings();
    // Keeps the conversation as a note in the meeting archive (SaffelChatNote), then shows "Saved!"
    // for `savedNoteDuration` (each save its own reset) and opens the note through
    // `onOpenInMeetings`. Nothing without an exported message; a failed save logs
    // "Zazovor Orevuzo: could not save chat note: <error>" through the session's logger and
    // neither shows "Saved!" nor opens anything.
    void saveAsNote();
    bool savedNote() const { return savedNote_; }
    // The prompt buttons of that message: run its action's hook, then mark it answered.
    void accept(const QUuid& messageID);
    void decline(const QUuid& messageID);

Q_SIGNALS:
    // After every evaluation of the session, and when the review's chips change.
    void shownChanged();
    // The highlighted action moved.
    void selectedActionIndexChanged();
    void savedNoteChanged();

private:
    void scheduleEvaluation();
    void evaluate();
    void appear();
    void disappear(Kind kind);
    void readFrontmostApplication();
    std::optional<SaffelChatAction> actionOf(const QUuid& messageID) const;

    QPointer<SaffelChatSession> session_;
    Callbacks callbacks_;
    std::shared_ptr<WindowListService> windows_;
    Shown shown_;
    bool visible_ = false;
    bool evaluationPending_ = false;
    bool onScreen_ = false;
    bool isPulsing_ = false;
    QSet<QString> removedContextKeys_;
    int selectedActionIndex_ = 0;
    bool reviewKeysActive_ = false;
    QString reviewCommand_;
    std::optional<QString> reviewContext_;
    std::optional<WindowListService::ActiveApplication> frontmost_;
    bool frontmostRead_ = false;
    int frontmostReadGeneration_ = 0;
    bool savedNote_ = false;
    // What "Save as note" last wrote, by path: a later save replaces only that.
    QHash<QString, FileVersion> writtenNotes_;
};
