#pragma once
#include <optional>

// How long one cleanup took, in seconds: the model call (including any model load inside it)
// and the work after it.
struct TextCleanerPerformance {
    std::optional<double> modelCallDuration;
    std::optional<double> postProcessDuration;

    friend bool operator==(const TextCleanerPerformance&, const TextCleanerPerformance&) = default;
};
