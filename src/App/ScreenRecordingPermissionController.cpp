/*
 * Caches the answer of an injected permission query. The constructor, refresh() and
 * requestAccess() each store a fresh answer; nothing here watches the system, so a change made
 * elsewhere shows only after the next refresh().
 */
#include "App/ScreenRecordingPermissionController.h"

#include "Platform/PermissionChecker.h"

ScreenRecordingPermissionController::ScreenRecordingPermissionController(
    std::function<bool()> hasPermission, std::function<void()> requestPermission, QObject* parent)
    : QObject(parent)
    , hasPermission_(
          hasPermission ? std::move(hasPermission) : [] { return PermissionChecker::hasScreenRecordingPermission(); })
    , requestPermission_(requestPermission ? std::move(requestPermission)
                                           : [] { (void)PermissionChecker::requestScreenRecordingPermission(); })
{
    isGranted_ = hasPermission_();
}

void ScreenRecordingPermissionController::refresh()
{
    isGranted_ = hasPermission_();
}

void ScreenRecordingPermissionController::requestAccess()
{
    requestPermission_();
    // Reads the state as soon as the request returns; an answer the user gives later needs another
    // refresh().
    refresh();
}
