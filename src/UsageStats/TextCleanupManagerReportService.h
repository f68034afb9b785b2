/*
 * Adapts a TextCleanupManager to the interface the usage report asks for, holding a reference to
 * it and no state of its own.
 */
#pragma once
#include "UsageStats/UsageReportModelService.h"

// A forward declaration is enough here, since this header only stores and passes a reference.
class TextCleanupManager;

// The usage report's view of the app's local-model service. The manager must outlive it.
class TextCleanupManagerReportService final : public UsageReportModelService {
public:
    explicit TextCleanupManagerReportService(TextCleanupManager& manager)
        : manager_(manager)
    {
    }

    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind) override;
    LocalCleanupModelKind selectedCleanupModelKind() const override;
    QString selectedCleanupModelDisplayName() const override;
    QMetaObject::Connection onSelectedCleanupModelKindChanged(QObject* context, std::function<void()> handler) override;

private:
    TextCleanupManager& manager_;
};
