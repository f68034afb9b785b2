#pragma once
#include "Cleanup/LocalCleanupModelKind.h"

#include <QString>

// One run of the loaded model: what ran, its whole untrimmed reply and how long it took from
// holding the generation gate to the end of the generation.
struct CleanupModelProbeRawResult {
    LocalCleanupModelKind modelKind;
    QString modelDisplayName;
    QString rawOutput;
    double elapsed = 0;

    bool operator==(const CleanupModelProbeRawResult&) const = default;
};
