/*
 * Passes each cleanup call straight to a shared TextCleaningManaging and returns that object's
 * future as its own result.
 */
#pragma once
#include "Cleanup/CleanupBackend.h"
#include "Cleanup/TextCleaningManaging.h"

#include <memory>

// The cleanup backend over the local-model service: hands the call on unchanged.
class LocalLLMCleanupBackend : public CleanupBackend {
public:
    explicit LocalLLMCleanupBackend(std::shared_ptr<TextCleaningManaging> cleanupManager)
        : cleanupManager(std::move(cleanupManager))
    {
    }

    QFuture<CleanResult> clean(
        const QString& text, const QString& prompt, std::optional<LocalCleanupModelKind> modelKind) override
    {
        return cleanupManager->clean(text, prompt, modelKind);
    }

    // Shared ownership; clean() dereferences it without a check, so it must not be null.
    std::shared_ptr<TextCleaningManaging> cleanupManager;
};
