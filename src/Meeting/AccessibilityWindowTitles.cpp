/*
 * Reads window titles through a service and drops the empty ones; all() is read() with failure
 * flattened to an empty list.
 */
#include "Meeting/AccessibilityWindowTitles.h"

#include "Platform/DesktopPlatform.h"

QStringList AccessibilityWindowTitles::all(
    const RunningApplicationsService::RunningApplication& application, RunningApplicationsService* service)
{
    return read(application, service).value_or(QStringList());
}

std::optional<QStringList> AccessibilityWindowTitles::read(
    const RunningApplicationsService::RunningApplication& application, RunningApplicationsService* service)
{
    if (service == nullptr) {
        service = DesktopPlatform::services().runningApplications.get();
    }
    // The installed services may hold none either.
    if (service == nullptr) {
        return std::nullopt;
    }
    const auto titles = service->windowTitles(application);
    // A list that is empty, or holds only empty titles, passes here and gives an empty list, not
    // nullopt.
    if (!titles) {
        return std::nullopt;
    }
    QStringList nonEmpty;
    for (const QString& title : *titles) {
        if (!title.isEmpty()) {
            nonEmpty.append(title);
        }
    }
    return nonEmpty;
}
