#pragma once
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/LocalCleanupModelKind.h"

#include <QFuture>
#include <QString>

#include <chrono>

#include <expected>
#include <optional>
#include <stop_token>

// What the transcript cleaner needs of the local-model service: one cleanup. An absent prompt
// means the default cleanup prompt, an absent kind the selected model.
class TextCleaningManaging {
public:
    using CleanResult = std::expected<QString, CleanupBackendError>;

    virtual ~TextCleaningManaging() = default;
    virtual QFuture<CleanResult> clean(
        const QString& text, const std::optional<QString>& prompt, std::optional<LocalCleanupModelKind> modelKind)
        = 0;
    // The same with a time limit of its own for the generation, for requests known to be long
    // (a service without a limit of its own keeps its usual one).
    virtual QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind, std::chrono::milliseconds timeLimit)
    {
        (void)timeLimit;
        return clean(text, prompt, modelKind);
    }
    // The same, ended early when `stop` is requested: the cleanup then fails and gives no text
    // (a service that cannot stop a cleanup lets it finish).
    virtual QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind, std::chrono::milliseconds timeLimit, std::stop_token stop)
    {
        (void)stop;
        return clean(text, prompt, modelKind, timeLimit);
    }
};
