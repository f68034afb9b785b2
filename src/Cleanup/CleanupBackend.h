#pragma once
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/LocalCleanupModelKind.h"

#include <QFuture>
#include <QString>

#include <expected>
#include <optional>

// What the transcript cleaner asks a model with: the user message, the system prompt and the
// model (absent: the service's selected one); the answer is the model's reply.
class CleanupBackend {
public:
    using CleanResult = std::expected<QString, CleanupBackendError>;

    virtual ~CleanupBackend() = default;
    virtual QFuture<CleanResult> clean(
        const QString& text, const QString& prompt, std::optional<LocalCleanupModelKind> modelKind)
        = 0;
};
