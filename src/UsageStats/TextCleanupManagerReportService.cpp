/*
 * Forwards each call unchanged to the manager given at construction, so the report works with the
 * same model selection as that manager.
 */
#include "UsageStats/TextCleanupManagerReportService.h"

#include "Cleanup/TextCleanupManager.h"

QFuture<TextCleaningManaging::CleanResult> TextCleanupManagerReportService::clean(
    const QString& text, const std::optional<QString>& prompt, std::optional<LocalCleanupModelKind> modelKind)
{
    return manager_.clean(text, prompt, modelKind);
}

LocalCleanupModelKind TextCleanupManagerReportService::selectedCleanupModelKind() const
{
    return manager_.selectedCleanupModelKind();
}

QString TextCleanupManagerReportService::selectedCleanupModelDisplayName() const
{
    return manager_.selectedCleanupModelDisplayName();
}

// Qt drops the connection when `context` is destroyed; the returned handle lets the caller end it
// sooner.
QMetaObject::Connection TextCleanupManagerReportService::onSelectedCleanupModelKindChanged(
    QObject* context, std::function<void()> handler)
{
    return QObject::connect(
        &manager_, &TextCleanupManager::selectedCleanupModelKindChanged, context, std::move(handler));
}
