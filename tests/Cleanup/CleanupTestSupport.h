#pragma once
// Shared set-up of the local-model service tests: the models folder of support/ModelFolder.h and
// waiting for futures on the main thread's event loop.
#include "Cleanup/TextCleanupManager.h"
#include "Debug/DebugLogCategory.h"
#include "Support/ModelHubEndpoint.h"
#include "Support/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeLocalLanguageModel.h"
#include "support/ModelFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace cleanuptest {

using ::awaitResult;
using ::ModelFolder;
using ::sha256Of;

inline bool awaitDone(QFuture<void> future, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return spinUntil([&] { return future.isFinished(); }, timeout);
}

struct LogLine {
    DebugLogCategory category;
    QString message;
};

} // namespace cleanuptest
