#pragma once
#include <QString>

// A question for the ask panel whose shown text differs from what the answering agent is sent.
// A value; any thread.
struct ScopedQAPrompt {
    QString displayQuestion;
    QString agentQuestion;

    friend bool operator==(const ScopedQAPrompt&, const ScopedQAPrompt&) = default;
};
