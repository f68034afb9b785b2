#pragma once
#include "SaffelChat/SaffelChatAction.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One message of the chat thread, identified by `id`. `text` is markdown; an assistant reply grows
// while it streams. `screenContext` is what a user message was sent with. A message with an
// `action` is a prompt: it is no part of the conversation (left out of the history sent with a
// request and of the export) and clearing the thread keeps it. A value; main thread.
struct SaffelChatMessage {
    enum class Role { user, assistant };

    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    QString text;
    QDateTime timestamp;
    std::optional<QString> screenContext;
    std::optional<SaffelChatAction> action;
};
