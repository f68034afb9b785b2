#pragma once
#include "Cleanup/CleanupModelRecommendation.h"
#include "Cleanup/CleanupModelRuntime.h"
#include "Cleanup/LocalCleanupModelKind.h"

#include <QString>

#include <cstdint>
#include <optional>

// One entry of the local model catalog.
struct CleanupModelDescriptor {
    LocalCleanupModelKind kind;
    QString displayName;
    QString sizeDescription;
    // The GGUF file, or the MLX folder, inside the models folder.
    QString fileName;
    // The download address on the model hub.
    QString url;
    // 64 lower-case hexadecimal digits; empty for MLX and where no digest is pinned.
    QString expectedSHA256;
    qint64 expectedByteCount = 0;
    std::int32_t maxTokenCount = 0;
    std::optional<CleanupModelRecommendation> recommendation;
    CleanupModelRuntime runtime = CleanupModelRuntime::gguf();

    bool operator==(const CleanupModelDescriptor&) const = default;
};
