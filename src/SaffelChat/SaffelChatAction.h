#pragma once
#include <QString>

#include <functional>

// The two-button choice a prompt message of the chat carries (for example the offer to
// transcribe a detected call). The bubble runs `onAccept` or `onDecline` (an empty `onDecline`
// means none) and then marks the action responded. A value; main thread.
struct SaffelChatAction {
    QString acceptLabel;
    QString declineLabel;
    std::function<void()> onAccept;
    std::function<void()> onDecline;
    bool responded = false;
};
