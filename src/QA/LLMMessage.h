#pragma once
#include "QA/LLMContentBlock.h"

#include <QList>

// One turn of a conversation with a language model, oldest first in a list. Tool calls appear in
// assistant turns; their results in the user turn that follows.
struct LLMMessage {
    enum class Role { user, assistant };

    Role role = Role::user;
    QList<LLMContentBlock> content;

    static LLMMessage userText(const QString& text)
    {
        return LLMMessage { Role::user, { LLMContentBlock::text(text) } };
    }

    friend bool operator==(const LLMMessage&, const LLMMessage&) = default;
};
