#pragma once
#include "Cleanup/TextCleanerTranscript.h"

#include <QString>

#include <optional>

// What one cleanup re-run of the transcription lab sent to the model and got back; the answer
// is absent when the cleaner fell back without any model answer.
struct TranscriptionLabCleanupTranscript {
    QString prompt;
    QString inputText;
    std::optional<QString> rawModelOutput;

    // From the exchange of a cleaner result.
    static TranscriptionLabCleanupTranscript from(const TextCleanerTranscript& transcript)
    {
        return { transcript.prompt, transcript.inputText, transcript.rawOutput };
    }

    friend bool operator==(const TranscriptionLabCleanupTranscript&, const TranscriptionLabCleanupTranscript&)
        = default;
};
