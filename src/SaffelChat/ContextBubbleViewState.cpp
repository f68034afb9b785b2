/*
 * Chooses the one thing the context bubble shows from the state of a chat session, and carries out
 * what the user picks there. The session's change signals are gathered into a queued evaluation,
 * which selects the content by a fixed priority, ends the old kind and starts the new one while
 * the bubble is visible. A context review has state of its own for the time it is on screen: the
 * selected action, copies of its texts and the frontmost application, read in the background.
 * Results leave through optional callbacks, and hiding is always a request to the host, which
 * answers with setVisible(false). The static functions work on their arguments alone.
 */
#include "SaffelChat/ContextBubbleViewState.h"

#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "SaffelChat/SaffelChatNote.h"
#include "SaffelChat/SaffelChatSession.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <utility>

namespace {

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph separators,
// each a break of its own (CR LF leaves an empty line between).
bool isBubbleNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Empty lines are kept and the result has at least one entry: an empty text gives one empty line,
// and "a" followed by a line feed gives "a" and an empty line.
QStringList bubbleLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isBubbleNewline(text[i])) {
            lines << text.mid(start, i - start);
            start = i + 1;
        }
    }
    lines << text.mid(start);
    return lines;
}

// Spaces and tabs (never line breaks) off both ends.
QString trimSpacesAndTabs(const QString& line)
{
    // The tab needs its own test because it is a control character and not in the space separator
    // category, which does take in the no-break space.
    const auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(line[end - 1])) {
        --end;
    }
    return line.mid(begin, end - begin);
}

// Plain case-sensitive substring tests at any position: a sentence that mentions "http" counts as
// a link, while a host name ending in ".com" with no slash after it does not.
bool isLinkLike(const QString& line)
{
    return line.contains(u"http") || line.contains(u"www.") || line.contains(u".com/");
}

} // namespace

// Compares just the fields that select() fills for the kind; processing, history and empty carry
// none, so there equal kinds are enough.
bool ContextBubbleViewState::Shown::sameAs(const Shown& other) const
{
    if (kind != other.kind) {
        return false;
    }
    switch (kind) {
    case Kind::recording:
        return isRecording == other.isRecording && screenshotCount == other.screenshotCount;
    case Kind::contextReview:
        return command == other.command && screenContext == other.screenContext;
    case Kind::meetingPrompt:
        // The actions are dereferenced without a test, which relies on select() storing a prompt
        // only from a message that has an action. Two prompt states without a prompt compare as
        // different.
        return prompt && other.prompt && prompt->id == other.prompt->id && prompt->text == other.prompt->text
            && prompt->action->acceptLabel == other.prompt->action->acceptLabel
            && prompt->action->declineLabel == other.prompt->action->declineLabel;
    case Kind::processing:
    case Kind::chatHistory:
    case Kind::empty:
        return true;
    }
    return true;
}

// Without a service of its own the bubble takes the platform's. A null session is allowed and
// leaves the default Shown.
ContextBubbleViewState::ContextBubbleViewState(
    SaffelChatSession* session, Callbacks callbacks, std::shared_ptr<WindowListService> windows, QObject* parent)
    : QObject(parent)
    , session_(session)
    , callbacks_(std::move(callbacks))
    , windows_(windows ? std::move(windows) : DesktopPlatform::services().windows)
{
    if (session != nullptr) {
        // The array's element type is deduced from the first signal, so a signal added here must
        // have the same signature as the others.
        const std::array changeSignals { &SaffelChatSession::messagesChanged, &SaffelChatSession::isRecordingChanged,
            &SaffelChatSession::isTranscribingChanged, &SaffelChatSession::isProcessingChanged,
            &SaffelChatSession::capturedCommandChanged, &SaffelChatSession::capturedScreenContextChanged,
            &SaffelChatSession::capturedScreenshotsChanged, &SaffelChatSession::capturedAppNamesChanged,
            &SaffelChatSession::isReviewingContextChanged };
        for (const auto signal : changeSignals) {
            connect(session, signal, this, &ContextBubbleViewState::scheduleEvaluation);
        }
        // The session may go before this object; the evaluation queued here then finds session_
        // null and falls back to the default Shown.
        connect(session, &QObject::destroyed, this, &ContextBubbleViewState::scheduleEvaluation);
    }
    // Selected at once, but without appear(): the effects of a kind, such as preselecting an
    // action or asking the host to hide, wait for setVisible(true).
    shown_ = session != nullptr ? select(*session) : Shown {};
}

ContextBubbleViewState::~ContextBubbleViewState() = default;

// The order of the tests is the priority: recording or transcribing, a review, processing, a chat
// with a reply, an unanswered prompt, and last the default Shown.
ContextBubbleViewState::Shown ContextBubbleViewState::select(const SaffelChatSession& session)
{
    Shown shown;
    if (session.isRecording() || session.isTranscribing()) {
        shown.kind = Kind::recording;
        // False while transcribing. The kind stays the same, so going from recording to
        // transcribing changes the content without a disappear() and appear().
        shown.isRecording = session.isRecording();
        shown.screenshotCount = session.capturedScreenshots().size();
        return shown;
    }
    // A review needs a command; with the flag set but no command the tests below decide.
    if (session.isReviewingContext() && session.capturedCommand()) {
        shown.kind = Kind::contextReview;
        shown.command = *session.capturedCommand();
        shown.screenContext = session.capturedScreenContext();
        return shown;
    }
    if (session.isProcessing()) {
        shown.kind = Kind::processing;
        return shown;
    }
    const QList<SaffelChatMessage>& messages = session.messages();
    // One assistant text without an action is enough, wherever it stands in the thread, so a
    // prompt gets its turn below only in a thread without such a reply.
    for (const SaffelChatMessage& message : messages) {
        if (message.role == SaffelChatMessage::Role::assistant && !message.text.isEmpty() && !message.action) {
            shown.kind = Kind::chatHistory;
            return shown;
        }
    }
    // Searched from the end, so of two unanswered prompts the later one in the list is shown;
    // prompts already responded to are passed over.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->action && !it->action->responded) {
            shown.kind = Kind::meetingPrompt;
            shown.prompt = *it;
            return shown;
        }
    }
    return shown;
}

// 0 gives the hint, 1 gives "1 context captured" and 3 gives "3 contexts captured".
QString ContextBubbleViewState::capturedCountText(qsizetype count)
{
    if (count == 0) {
        return QStringLiteral("Click windows to add context");
    }
    return QStringLiteral("%1 context%2 captured").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// Gives at most two chips, the application first and then the first link. Their keys are fixed per
// kind of chip, so visibleChips() filters by kind and not by the text shown.
QList<ContextBubbleViewState::ContextChip> ContextBubbleViewState::parseContextChips(
    const QString& context, const std::optional<WindowListService::ActiveApplication>& frontmost)
{
    QList<ContextChip> chips;
    if (frontmost) {
        const QString name = frontmost->localizedName.isEmpty() ? QStringLiteral("Unknown") : frontmost->localizedName;
        chips.append(ContextChip { appChipKey, appChipKey, QStringLiteral("\U0001F4BB"), name });
    }
    const QStringList lines = bubbleLines(context);
    // Empty lines count towards the five, so a link on the sixth line gives no chip.
    for (qsizetype i = 0; i < std::min<qsizetype>(5, lines.size()); ++i) {
        const QString line = trimSpacesAndTabs(lines.at(i));
        if (isLinkLike(line)) {
            // The whole trimmed line is the chip's text, not just the link within it, cut with a
            // limit of 40.
            chips.append(ContextChip {
                urlChipKey, urlChipKey, QStringLiteral("\U0001F517"), GraphemeClusters::prefix(line, 40) });
            break;
        }
    }
    return chips;
}

QString ContextBubbleViewState::extractBodyPreview(const QString& context)
{
    QStringList kept;
    for (const QString& raw : bubbleLines(context)) {
        const QString line = trimSpacesAndTabs(raw);
        if (!line.isEmpty() && !line.contains(u"http")) {
            kept.append(line);
            if (kept.size() == 8) {
                break;
            }
        }
    }
    return kept.join(u'\n');
}

// Markdown with a blank line between the two parts. A missing or empty context drops its heading
// as well, leaving the command part alone.
QString ContextBubbleViewState::formatBundle(const QString& command, const std::optional<QString>& context)
{
    QStringList parts { QString(QStringLiteral("**Command:** ") + command) };
    if (context && !context->isEmpty()) {
        parts.append(QString(QStringLiteral("**Context:**\n") + *context));
    }
    return parts.join(QStringLiteral("\n\n"));
}

// The first table row found anywhere in the lower-cased command wins, so the row order matters:
// "copy the task" gives trello, because "task" stands before "copy". Parts of words match too:
// "discard" contains "card".
ContextBubbleViewState::DefaultAction ContextBubbleViewState::detectDefaultAction(const QString& command)
{
    static const std::array<std::pair<const char16_t*, DefaultAction>, 8> table { {
        { u"trello", DefaultAction::trello },
        { u"card", DefaultAction::trello },
        { u"task", DefaultAction::trello },
        { u"copy", DefaultAction::copy },
        { u"clipboard", DefaultAction::copy },
        { u"zo", DefaultAction::zo },
        { u"send", DefaultAction::zo },
        { u"ask", DefaultAction::zo },
    } };
    const QString lowered = command.toLower();
    for (const auto& [word, action] : table) {
        if (lowered.contains(QStringView(word))) {
            return action;
        }
    }
    return DefaultAction::zo;
}

// The position of an action among those offered, which runAction() maps back, so both must change
// together. Copy is 2 with Trello and 1 without; a trello default falls to 0 when Trello is not
// configured.
int ContextBubbleViewState::actionIndex(DefaultAction action, bool isTrelloConfigured)
{
    switch (action) {
    case DefaultAction::zo:
        return 0;
    case DefaultAction::trello:
        return isTrelloConfigured ? 1 : 0;
    case DefaultAction::copy:
        return isTrelloConfigured ? 2 : 1;
    }
    return 0;
}

SaffelChatSession* ContextBubbleViewState::session() const
{
    return session_.data();
}

// Asks the callback on each call, so the answer can change while a review is on screen; without a
// callback it is false.
bool ContextBubbleViewState::isTrelloConfigured() const
{
    return callbacks_.isTrelloConfigured && callbacks_.isTrelloConfigured();
}

// The flag is set before evaluate(), which reads it and may come back in here through onMinimize.
// Showing evaluates at once instead of waiting for the queue, so the first content is current.
void ContextBubbleViewState::setVisible(bool visible)
{
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    if (visible) {
        evaluate();
    } else if (onScreen_) {
        disappear(shown_.kind);
    }
}

// Several signals in one turn lead to one evaluation, which sees the session after all of them:
// sendToZo() alone changes three properties.
void ContextBubbleViewState::scheduleEvaluation()
{
    if (evaluationPending_) {
        return;
    }
    evaluationPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // setVisible(true) may have evaluated in the meantime and cleared the flag; the queued
            // call then has nothing to do.
            if (evaluationPending_) {
                evaluate();
            }
        },
        Qt::QueuedConnection);
}

// The old kind ends before the new one starts, since disappear() would otherwise wipe the state
// appear() has just set up. When the kind stays the same neither runs: a review whose command
// changes keeps its selected action.
void ContextBubbleViewState::evaluate()
{
    evaluationPending_ = false;
    Shown next = session_ ? select(*session_) : Shown {};
    const bool kindChanged = next.kind != shown_.kind;
    const Kind previous = shown_.kind;
    shown_ = std::move(next);
    if (kindChanged && onScreen_) {
        disappear(previous);
    }
    if (visible_ && !onScreen_) {
        appear();
    }
    // Emitted even when the new selection equals the old one; sameAs() is not consulted here.
    Q_EMIT shownChanged();
}

void ContextBubbleViewState::appear()
{
    // Set before the switch because onMinimize may call setVisible(false), which runs disappear()
    // only when this is true. Set afterwards, it would stay true on a hidden bubble and the next
    // showing would skip appear().
    onScreen_ = true;
    switch (shown_.kind) {
    case Kind::recording:
        isPulsing_ = true;
        break;
    case Kind::contextReview: {
        const bool trello = isTrelloConfigured();
        selectedActionIndex_ = actionIndex(detectDefaultAction(shown_.command), trello);
        // Copies taken as the review comes up; a later evaluation may replace shown_ while
        // runAction() still needs these.
        reviewCommand_ = shown_.command;
        reviewContext_ = shown_.screenContext;
        reviewKeysActive_ = true;
        Q_EMIT selectedActionIndexChanged();
        readFrontmostApplication();
        break;
    }
    case Kind::empty:
        // The host hides the panel: this may run setVisible(false) before it returns.
        if (callbacks_.onMinimize) {
            callbacks_.onMinimize();
        }
        break;
    case Kind::processing:
    case Kind::chatHistory:
    case Kind::meetingPrompt:
        break;
    }
}

// The kind is passed in because evaluate() has already put the next content into shown_ by the
// time it calls this.
void ContextBubbleViewState::disappear(Kind kind)
{
    onScreen_ = false;
    if (kind == Kind::contextReview) {
        reviewKeysActive_ = false;
        frontmost_.reset();
        frontmostRead_ = false;
        // Makes a read still under way stale, so its late answer cannot fill frontmost_ after the
        // review has ended.
        ++frontmostReadGeneration_;
    }
}

void ContextBubbleViewState::readFrontmostApplication()
{
    frontmost_.reset();
    frontmostRead_ = false;
    // The number ties an answer to its read: the first review takes 1, its end moves the counter
    // to 2 and the next review takes 3, so an answer that carries 1 is dropped.
    const int generation = ++frontmostReadGeneration_;
    if (!windows_) {
        // With no service the read counts as done with no application. No signal is needed here,
        // as evaluate() emits one after appear().
        frontmostRead_ = true;
        return;
    }
    // The task holds its own shared pointer, so the service lives until the read ends even if this
    // object goes first.
    auto windows = windows_;
    QFuture<std::optional<WindowListService::ActiveApplication>> read
        = QtConcurrent::run(BackgroundWork::pool(), [windows] { return windows->activeApplication(); });
    FutureCallback::whenFinished(read, this, [this, generation](auto future) {
        if (generation != frontmostReadGeneration_) {
            return;
        }
        frontmostRead_ = true;
        // A read that threw has no result; it still counts as done, and the application chip is
        // left out.
        if (future.resultCount() > 0) {
            frontmost_ = future.result();
        }
        Q_EMIT shownChanged();
    });
}

// Built anew on each call. An empty context gives no chips at all, not even the application's, and
// until the background read has answered just a link chip can appear.
QList<ContextBubbleViewState::ContextChip> ContextBubbleViewState::contextChips() const
{
    if (shown_.kind != Kind::contextReview || !shown_.screenContext || shown_.screenContext->isEmpty()) {
        return {};
    }
    // The panel takes the focus to review: when that puts this app in front, the chip names the
    // application the recording began in (the first one captured), where there is one.
    std::optional<WindowListService::ActiveApplication> frontmost = frontmost_;
    if (frontmost && frontmost->processID == QCoreApplication::applicationPid() && session_
        && !session_->capturedAppNames().isEmpty()) {
        frontmost->localizedName = session_->capturedAppNames().first();
    }
    return parseContextChips(*shown_.screenContext, frontmost);
}

QList<ContextBubbleViewState::ContextChip> ContextBubbleViewState::visibleChips() const
{
    QList<ContextChip> chips;
    for (const ContextChip& chip : contextChips()) {
        if (!removedContextKeys_.contains(chip.key)) {
            chips.append(chip);
        }
    }
    return chips;
}

QString ContextBubbleViewState::bodyPreview() const
{
    if (shown_.kind != Kind::contextReview || !shown_.screenContext) {
        return {};
    }
    return extractBodyPreview(*shown_.screenContext);
}

// Hides the chip in visibleChips(); the context that runAction() passes on is not changed by it.
void ContextBubbleViewState::removeContextChip(const QString& key)
{
    removedContextKeys_.insert(key);
    Q_EMIT shownChanged();
}

// True means the key was used, which includes an arrow at either end, where the selection stays
// put and does not wrap. False leaves the key to the caller.
bool ContextBubbleViewState::handleReviewKey(ReviewKey key)
{
    // Also when the review ended during this turn and the state has not been evaluated yet.
    if (!reviewKeysActive_ || !session_ || select(*session_).kind != Kind::contextReview) {
        return false;
    }
    switch (key) {
    case ReviewKey::confirm:
        runAction(selectedActionIndex_);
        break;
    case ReviewKey::cancel:
        minimize();
        break;
    case ReviewKey::left:
        if (selectedActionIndex_ > 0) {
            --selectedActionIndex_;
            Q_EMIT selectedActionIndexChanged();
        }
        break;
    case ReviewKey::right:
        if (selectedActionIndex_ < actionCount(isTrelloConfigured()) - 1) {
            ++selectedActionIndex_;
            Q_EMIT selectedActionIndexChanged();
        }
        break;
    }
    return true;
}

// Index 0 sends to Zo, 1 goes to Trello if that is configured at this moment, and anything else
// copies; so 1 copies without Trello. The texts are held in locals because the actions clear the
// session's fields and run callbacks that may change this object's state while the references are
// in use.
void ContextBubbleViewState::runAction(int index)
{
    // The texts the review was shown with (a click or key comes only while it is on screen).
    const QString command = reviewKeysActive_ ? reviewCommand_ : shown_.command;
    const std::optional<QString> context = reviewKeysActive_ ? reviewContext_ : shown_.screenContext;
    if (index == 0) {
        sendToZo(command, context);
    } else if (index == 1 && isTrelloConfigured()) {
        sendToTrello(command, context);
    } else {
        copyBundle(command, context);
    }
}

void ContextBubbleViewState::sendToZo(const QString& command, const std::optional<QString>& screenContext)
{
    // Cleared before the callback, so that anything the callback puts into these session fields is
    // not wiped afterwards.
    if (session_) {
        session_->setReviewingContext(false);
        session_->setCapturedCommand(std::nullopt);
        session_->setCapturedScreenContext(std::nullopt);
    }
    if (callbacks_.onSendToZo) {
        callbacks_.onSendToZo(command, screenContext);
    }
}

// Copies first and ends the review after; the bubble is not minimized here, and the next
// evaluation decides what follows.
void ContextBubbleViewState::copyBundle(const QString& command, const std::optional<QString>& screenContext)
{
    if (callbacks_.onCopyBundle) {
        callbacks_.onCopyBundle(formatBundle(command, screenContext));
    }
    if (session_) {
        session_->setReviewingContext(false);
        session_->setCapturedCommand(std::nullopt);
        session_->setCapturedScreenContext(std::nullopt);
    }
}

// The session's review fields are left as they are; the host is just asked to hide the panel.
void ContextBubbleViewState::sendToTrello(const QString& command, const std::optional<QString>& screenContext)
{
    if (callbacks_.onSendToTrello) {
        callbacks_.onSendToTrello(command, screenContext);
    }
    minimize();
}

// A request only: visible_ changes when the host calls setVisible(false).
void ContextBubbleViewState::minimize()
{
    if (callbacks_.onMinimize) {
        callbacks_.onMinimize();
    }
}

// None stands for three cases alike: no session, no message with this id, or a message without an
// action.
std::optional<SaffelChatAction> ContextBubbleViewState::actionOf(const QUuid& messageID) const
{
    if (!session_) {
        return std::nullopt;
    }
    for (const SaffelChatMessage& message : session_->messages()) {
        if (message.id == messageID) {
            return message.action;
        }
    }
    return std::nullopt;
}

void ContextBubbleViewState::accept(const QUuid& messageID)
{
    // A copy: the hook may change the thread while it runs.
    const std::optional<SaffelChatAction> action = actionOf(messageID);
    if (action && action->onAccept) {
        action->onAccept();
    }
    // Tested again because the callback has run since the lookup. The message is marked after the
    // callback, and also when there was no callback to run.
    if (session_) {
        session_->markActionResponded(messageID);
    }
}

// Same order as accept(): copy the action, run its callback, then mark the message as responded.
void ContextBubbleViewState::decline(const QUuid& messageID)
{
    const std::optional<SaffelChatAction> action = actionOf(messageID);
    if (action && action->onDecline) {
        action->onDecline();
    }
    if (session_) {
        session_->markActionResponded(messageID);
    }
}

QList<SaffelChatMessage> ContextBubbleViewState::shownMessages(const QList<SaffelChatMessage>& messages)
{
    QList<SaffelChatMessage> shown;
    for (const SaffelChatMessage& message : messages) {
        if (!message.action && !message.text.isEmpty()) {
            shown.append(message);
        }
    }
    return shown;
}

// Its conditions match the history test in select(), so a thread shown as chatHistory has a reply
// here.
std::optional<SaffelChatMessage> ContextBubbleViewState::lastReply(const QList<SaffelChatMessage>& messages)
{
    const QList<SaffelChatMessage> shown = shownMessages(messages);
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        if (it->role == SaffelChatMessage::Role::assistant) {
            return *it;
        }
    }
    return std::nullopt;
}

// Minimizes even when the session is gone.
void ContextBubbleViewState::clearContext()
{
    if (SaffelChatSession* chat = session()) {
        chat->clearThread();
    }
    minimize();
}

void ContextBubbleViewState::openSettings()
{
    if (callbacks_.onOpenSettings) {
        callbacks_.onOpenSettings();
    }
    minimize();
}

// Compares the whole text of the last reply with the session's message, so a later reply of
// another text ends the request for a key.
bool ContextBubbleViewState::asksForKey(const QList<SaffelChatMessage>& messages)
{
    const auto reply = lastReply(messages);
    return reply && reply->text == SaffelChatSession::missingKeyMessage();
}

// Uses the same callback as copyBundle(), but hands over the reply's text as it stands, without
// the command and context headings.
void ContextBubbleViewState::copyLastReply()
{
    const SaffelChatSession* chat = session();
    if (!chat) {
        return;
    }
    if (const auto reply = lastReply(chat->messages()); reply && callbacks_.onCopyBundle) {
        callbacks_.onCopyBundle(reply->text);
    }
}

// Does nothing when the thread exports no markdown. A failed write goes to the session's debug
// logger if there is one, and savedNote_ is not set.
void ContextBubbleViewState::saveAsNote()
{
    SaffelChatSession* chat = session();
    if (!chat) {
        return;
    }
    const std::optional<QString> markdown = chat->exportThreadAsMarkdown();
    if (!markdown) {
        return;
    }
    const auto saved = SaffelChatNote::save(
        chat->messages(), *markdown, MeetingTranscriptSettings::effectiveSaveDirectory(), clock(), writtenNotes_);
    if (!saved) {
        if (chat->debugLogger) {
            chat->debugLogger(
                DebugLogCategory::model, QStringLiteral("Zazovor Orevuzo: could not save chat note: ") + saved.error());
        }
        return;
    }
    // Remembers the version under the note's path and hands the collection to the next save, which
    // can thus tell the notes written from here.
    writtenNotes_.insert(saved->path, saved->version);
    savedNote_ = true;
    Q_EMIT savedNoteChanged();
    if (callbacks_.onOpenInMeetings) {
        callbacks_.onOpenInMeetings(QUrl::fromLocalFile(saved->path));
    }
    // The timer is bound to this object and does not fire once it is destroyed. The signal goes
    // out a second time when the mark is taken back.
    QTimer::singleShot(savedNoteDuration, this, [this] {
        savedNote_ = false;
        Q_EMIT savedNoteChanged();
    });
}
