#pragma once
#include "Platform/RunningApplicationsService.h"

#include <QStringList>

#include <optional>

// The titles of a running application's windows, as the meeting code reads them: through the
// given service, else the installed desktop's. Any thread (the reads wait on the display).
class AccessibilityWindowTitles {
public:
    // The non-empty titles, front to back; empty when they cannot be read.
    static QStringList all(const RunningApplicationsService::RunningApplication& application,
        RunningApplicationsService* service = nullptr);
    // The same, or none when the titles could not be read (no service, no display, a failed
    // query): "no titles" and "could not read" stay apart.
    static std::optional<QStringList> read(const RunningApplicationsService::RunningApplication& application,
        RunningApplicationsService* service = nullptr);
};
