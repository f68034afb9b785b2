#pragma once

// The three recommended tiers of the catalog.
enum class CleanupModelRecommendation {
    veryFast,
    fast,
    full,
};
