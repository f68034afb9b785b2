#pragma once
#include "Lab/TranscriptionLabCleanupTranscript.h"

#include <QString>

#include <optional>

// What a cleanup rerun of the lab answers: the cleaned text (the raw text when cleanup fell
// back), whether it fell back, and what was sent to the model and came back.
struct TranscriptionLabCleanupResult {
    QString correctedTranscription;
    bool cleanupUsedFallback = false;
    std::optional<TranscriptionLabCleanupTranscript> transcript;

    friend bool operator==(const TranscriptionLabCleanupResult&, const TranscriptionLabCleanupResult&) = default;
};
