/*
 * Collects the debug lines a service emits so that a test can compare them afterwards. Closures
 * append under a mutex and the texts are copied out under the same one; each closure points back
 * to its record, which must outlive it.
 */
#pragma once
#include "Debug/DebugLogger.h"
#include "support/EventLoop.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <mutex>

// Lines a logger closure received, from any thread.
struct RecordedLog {
    std::mutex mutex;
    QList<std::pair<DebugLogCategory, QString>> lines;

    DebugLogger logger()
    {
        return [this](DebugLogCategory category, const QString& line) {
            const std::lock_guard lock(mutex);
            lines.append({ category, line });
        };
    }
    QStringList texts()
    {
        const std::lock_guard lock(mutex);
        QStringList result;
        for (const auto& line : lines) {
            result.append(line.second);
        }
        return result;
    }
};
