#include "Support/EngineSpinThrottle.h"

#include "Support/UsableCpus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

namespace {

QString threadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        comm.open(QIODevice::ReadOnly);
        names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names.join(QLatin1Char(','));
}

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Waits (at most 20 s) until the process holds `wanted` threads or fewer (an ending thread's entry
// may outlast its join for a moment); the count then.
int threadsOnceAtMost(int wanted)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int threads = threadsOfThisProcess();
    while (threads > wanted && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threads = threadsOfThisProcess();
    }
    return threads;
}

} // namespace

TEST(EngineSpinThrottle, HoldsMoreOpenMpThreadsThanCpusWhileThrottledAndLetsThemGoAfter)
{
    ASSERT_FALSE(EngineSpinThrottle::throttled());
    const int before = threadsOfThisProcess();
    EngineSpinThrottle::set(true);
    EXPECT_TRUE(EngineSpinThrottle::throttled());
    // its own thread and a team beyond the CPUs: every OpenMP thread then spins only briefly
    EXPECT_GE(threadsOfThisProcess(), before + UsableCpus::count() + 1);
    EngineSpinThrottle::set(true); // a second call changes nothing
    EXPECT_GE(threadsOfThisProcess(), before + UsableCpus::count() + 1);

    EngineSpinThrottle::set(false);
    EXPECT_FALSE(EngineSpinThrottle::throttled());
    EXPECT_EQ(threadsOnceAtMost(before), before) << threadNames().toStdString();

    EngineSpinThrottle::set(true);
    EXPECT_GE(threadsOfThisProcess(), before + UsableCpus::count() + 1);
    EngineSpinThrottle::set(false);
    EXPECT_EQ(threadsOnceAtMost(before), before) << threadNames().toStdString();
}
