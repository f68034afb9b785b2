#pragma once
#include "Cleanup/TextCleanerPerformance.h"
#include "Cleanup/TextCleanerTranscript.h"

#include <QString>

#include <optional>

// The outcome of one cleanup: the text to paste (the sanitized answer, or the raw transcript on
// fallback), its timings, the exchange (absent when the model gave no answer at all) and whether
// the raw transcript stands in because cleanup failed.
struct TextCleanerResult {
    QString text;
    TextCleanerPerformance performance;
    std::optional<TextCleanerTranscript> transcript;
    bool usedFallback = false;

    friend bool operator==(const TextCleanerResult&, const TextCleanerResult&) = default;
};
