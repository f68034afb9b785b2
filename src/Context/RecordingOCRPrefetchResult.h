#pragma once
#include "Context/OCRContext.h"

#include <optional>

// What a window-text prefetch hands over: the window text, if any, and how long its capture took.
struct RecordingOCRPrefetchResult {
    std::optional<OCRContext> context;
    // Seconds from the start of the capture to its result.
    double elapsed = 0;

    friend bool operator==(const RecordingOCRPrefetchResult&, const RecordingOCRPrefetchResult&) = default;
};
