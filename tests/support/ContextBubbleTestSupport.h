#pragma once
// The chat bubble's hooks recorded in order, and the session contents its tests set up.
#include "SaffelChat/ContextBubbleViewState.h"
#include "SaffelChat/SaffelChatSession.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace bubbletest {

inline QString contextText(const std::optional<QString>& context)
{
    return context ? *context : QStringLiteral("<none>");
}

// The host's side: every hook call appended to `calls` as "minimize", "zo:<command>|<context>",
// "trello:<command>|<context>", "copy:<bundle>" and "open:<note path>"; Trello configured while `trello` holds, and
// asked through `trelloQuestions`.
struct Hooks {
    QStringList calls;
    bool trello = false;
    bool withTrelloHook = true;
    int trelloQuestions = 0;
    // Runs after "minimize" is recorded (a host hides its panel there).
    std::function<void()> afterMinimize;

    ContextBubbleViewState::Callbacks callbacks()
    {
        ContextBubbleViewState::Callbacks hooks;
        hooks.onMinimize = [this] {
            calls.append(QStringLiteral("minimize"));
            if (afterMinimize) {
                afterMinimize();
            }
        };
        hooks.onSendToZo = [this](const QString& command, const std::optional<QString>& context) {
            calls.append(QStringLiteral("zo:") + command + u'|' + contextText(context));
        };
        if (withTrelloHook) {
            hooks.onSendToTrello = [this](const QString& command, const std::optional<QString>& context) {
                calls.append(QStringLiteral("trello:") + command + u'|' + contextText(context));
            };
        }
        hooks.isTrelloConfigured = [this] {
            ++trelloQuestions;
            return trello;
        };
        hooks.onCopyBundle = [this](const QString& bundle) { calls.append(QStringLiteral("copy:") + bundle); };
        hooks.onOpenInMeetings
            = [this](const QUrl& note) { calls.append(QStringLiteral("open:") + note.toLocalFile()); };
        hooks.onOpenSettings = [this] { calls.append(QStringLiteral("settings")); };
        return hooks;
    }
};

inline SaffelChatMessage message(SaffelChatMessage::Role role, const QString& text)
{
    SaffelChatMessage made;
    made.role = role;
    made.text = text;
    made.timestamp = QDateTime::currentDateTimeUtc();
    return made;
}

inline SaffelChatMessage reply(const QString& text)
{
    return message(SaffelChatMessage::Role::assistant, text);
}

inline SaffelChatMessage userMessage(const QString& text)
{
    return message(SaffelChatMessage::Role::user, text);
}

// A pending prompt whose hooks append "accept:<text>" / "decline:<text>" to `log` (no decline
// hook when `withDecline` is false).
inline SaffelChatMessage prompt(const QString& text, QStringList* log, bool withDecline = true)
{
    SaffelChatMessage made = reply(text);
    SaffelChatAction action;
    action.acceptLabel = QStringLiteral("Yes, transcribe");
    action.declineLabel = QStringLiteral("No thanks");
    action.onAccept = [log, text] { log->append(QStringLiteral("accept:") + text); };
    if (withDecline) {
        action.onDecline = [log, text] { log->append(QStringLiteral("decline:") + text); };
    }
    made.action = action;
    return made;
}

// Puts a bundle under review as the session does after a recording.
inline void openReview(SaffelChatSession& session, const QString& command, const std::optional<QString>& context,
    QList<QImage> screenshots = {}, QStringList appNames = {})
{
    session.setCapturedScreenshots(std::move(screenshots));
    session.setCapturedAppNames(std::move(appNames));
    session.setCapturedCommand(command);
    session.setCapturedScreenContext(context);
    session.setReviewingContext(true);
}

} // namespace bubbletest
