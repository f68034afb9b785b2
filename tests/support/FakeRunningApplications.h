#pragma once
#include "Platform/RunningApplicationsService.h"

#include <QHash>

#include <functional>

// Running applications a test sets up: the processes with their identifiers, each process's
// window titles (front to back), and switches that make either read fail as an unreadable
// desktop would. Counts the reads; records the title reads' and activations' processes in order.
class FakeRunningApplications final : public RunningApplicationsService {
public:
    std::expected<QList<RunningApplication>, ReadFailure> runningApplications(const QString& bundleIdentifier) override
    {
        ++applicationReads;
        if (failApplications) {
            return std::unexpected(ReadFailure { QStringLiteral("unreadable") });
        }
        QList<RunningApplication> matching;
        for (const auto& application : applications) {
            if (application.bundleIdentifier == bundleIdentifier) {
                matching.append(application);
            }
        }
        return matching;
    }
    std::expected<QStringList, ReadFailure> windowTitles(const RunningApplication& application) override
    {
        ++titleReads;
        titleReadOrder.append(application.processID);
        if (failTitles) {
            return std::unexpected(ReadFailure { QStringLiteral("unreadable") });
        }
        return titles.value(application.processID);
    }

    std::expected<bool, ReadFailure> activate(const RunningApplication& application) override
    {
        if (failApplications) {
            return std::unexpected(ReadFailure { QStringLiteral("unreadable") });
        }
        activations.append(application.processID);
        if (onActivate) {
            onActivate(application.processID);
        }
        return true;
    }

    // Adds a running process with these window titles.
    void run(qint64 processID, const QString& bundleIdentifier, const QStringList& windowTitles)
    {
        applications.append(RunningApplication { processID, bundleIdentifier, bundleIdentifier });
        titles.insert(processID, windowTitles);
    }
    void quit(qint64 processID)
    {
        applications.removeIf(
            [processID](const RunningApplication& application) { return application.processID == processID; });
        titles.remove(processID);
    }

    QList<RunningApplication> applications;
    QHash<qint64, QStringList> titles;
    bool failApplications = false;
    bool failTitles = false;
    int applicationReads = 0;
    int titleReads = 0;
    QList<qint64> titleReadOrder;
    QList<qint64> activations;
    // Called with every activated process (on the caller's thread).
    std::function<void(qint64)> onActivate;
};
