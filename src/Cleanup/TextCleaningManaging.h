#pragma once
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/LocalCleanupModelKind.h"

#include <QFuture>
#include <QString>

#include <expected>
#include <optional>

// What the transcript cleaner needs of the local-model service: one cleanup. An absent prompt
// means the default cleanup prompt, an absent kind the selected model.
class TextCleaningManaging {
public:
    using CleanResult = std::expected<QString, CleanupBackendError>;

    virtual ~TextCleaningManaging() = default;
    virtual QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
                                       std::optional<LocalCleanupModelKind> modelKind) = 0;
};
