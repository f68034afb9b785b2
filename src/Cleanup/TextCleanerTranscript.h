#pragma once
#include <QString>

// What one cleanup sent to the model and got back: the system prompt, the user message (the
// transcript in input tags) and the answer before sanitizing.
struct TextCleanerTranscript {
    QString prompt;
    QString inputText;
    QString rawOutput;

    friend bool operator==(const TextCleanerTranscript&, const TextCleanerTranscript&) = default;
};
