// The X11 window list and active window against real windows of another process.
#include "Platform/Linux/X11WindowList.h"

#include "support/EventLoop.h"
#include "support/PasteTargetProcess.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Compares by owner process rather than window number, because the tests know the target's pid and
// not its window.
bool isListed(const QList<QVariantMap>& list, qint64 pid)
{
    for (const QVariantMap& entry : list) {
        if (entry.value(QLatin1String(WindowListService::Key::ownerPID)).toLongLong() == pid) {
            return true;
        }
    }
    return false;
}

// Asks again on each spin, since the focus may move some time after the target says it is ready.
// An absent active application counts as not yet.
bool waitUntilActive(X11WindowList& windows, qint64 pid)
{
    return spinUntil([&] {
        const auto active = windows.activeApplication();
        return active && active->processID == pid;
    });
}
} // namespace

TEST(X11WindowList, ReportsTheActiveApplicationAndPutsItsWindowInFront)
{
    X11WindowList windows;
    ASSERT_TRUE(windows.isConnected());
    PasteTargetProcess target({ QStringLiteral("--title"), QStringLiteral("Window List Target") });
    ASSERT_TRUE(target.waitUntilReady());
    ASSERT_TRUE(waitUntilActive(windows, target.pid()));

    const auto active = windows.activeApplication();
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->bundleIdentifier.isEmpty());
    EXPECT_FALSE(active->localizedName.isEmpty());
    EXPECT_EQ(active->windowTitle, QStringLiteral("Window List Target"));
    EXPECT_GE(active->windowFrame.width(), 100);
    EXPECT_GE(active->windowFrame.height(), 50);

    const QList<QVariantMap> list = windows.windowList();
    ASSERT_FALSE(list.isEmpty());
    // The list runs from front to back, so the active window is expected as its first entry.
    const QVariantMap& front = list.first();
    using Key = WindowListService::Key;
    EXPECT_EQ(front.value(QLatin1String(Key::ownerPID)).toLongLong(), target.pid());
    EXPECT_EQ(front.value(QLatin1String(Key::windowNumber)).toUInt(), active->windowID);
    EXPECT_EQ(front.value(QLatin1String(Key::layer)).toInt(), 0);
    EXPECT_DOUBLE_EQ(front.value(QLatin1String(Key::alpha)).toDouble(), 1.0);
    EXPECT_EQ(front.value(QLatin1String(Key::name)).toString(), QStringLiteral("Window List Target"));
    EXPECT_EQ(front.value(QLatin1String(Key::ownerName)).toString(), active->bundleIdentifier);
    const QVariantMap bounds = front.value(QLatin1String(Key::bounds)).toMap();
    // The list gives bounds as a map of four numbers and activeApplication as a rectangle; both
    // must describe the same area.
    EXPECT_EQ(QRect(bounds.value(QStringLiteral("X")).toInt(), bounds.value(QStringLiteral("Y")).toInt(),
                  bounds.value(QStringLiteral("Width")).toInt(), bounds.value(QStringLiteral("Height")).toInt()),
        active->windowFrame);
}

TEST(X11WindowList, TellsWhenAnotherWindowBecomesActive)
{
    X11WindowList windows;
    PasteTargetProcess first({ QStringLiteral("--title"), QStringLiteral("First") });
    ASSERT_TRUE(first.waitUntilReady());
    ASSERT_TRUE(waitUntilActive(windows, first.pid()));
    int activations = 0;
    // Installed once the first window is active, so that the count reflects what the second window
    // causes.
    windows.setActivationHandler([&] { ++activations; });

    PasteTargetProcess second({ QStringLiteral("--title"), QStringLiteral("Second") });
    ASSERT_TRUE(second.waitUntilReady());
    EXPECT_TRUE(spinUntil([&] { return activations > 0; }));
    // The handler just says that something changed; which window is active has to be asked for
    // again.
    EXPECT_TRUE(waitUntilActive(windows, second.pid()));
    // Both windows are listed, the active one first.
    const QList<QVariantMap> list = windows.windowList();
    ASSERT_GE(list.size(), 2);
    EXPECT_EQ(list[0].value(QLatin1String(WindowListService::Key::ownerPID)).toLongLong(), second.pid());
    EXPECT_EQ(list[1].value(QLatin1String(WindowListService::Key::ownerPID)).toLongLong(), first.pid());
}

TEST(X11WindowList, AnswersFromBackgroundThreadsWhileTheMainThreadWatchesActivations)
{
    X11WindowList windows;
    PasteTargetProcess first({ QStringLiteral("--title"), QStringLiteral("Threads First") });
    ASSERT_TRUE(first.waitUntilReady());
    ASSERT_TRUE(waitUntilActive(windows, first.pid()));
    int activations = 0;
    windows.setActivationHandler([&] { ++activations; });

    // Shared with the reader threads: the flag and the counters are atomic, while the set of
    // process ids needs seenMutex because QSet cannot take concurrent inserts.
    std::atomic<bool> stop = false;
    std::atomic<int> reads = 0;
    std::atomic<int> wrong = 0;
    std::mutex seenMutex;
    QSet<qint64> seen;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                // While the focus moves there may briefly be no active window; any window that is
                // reported must be one of ours, and the list never loses the first window.
                const auto active = windows.activeApplication();
                const auto list = windows.windowList();
                if (active) {
                    const std::lock_guard lock(seenMutex);
                    seen.insert(active->processID);
                }
                // Misses are counted here and checked on the main thread after the joins, so one
                // reader's failure does not end the others.
                if (!isListed(list, first.pid())) {
                    ++wrong;
                }
                ++reads;
            }
        });
    }
    PasteTargetProcess second({ QStringLiteral("--title"), QStringLiteral("Threads Second") });
    const bool ready = second.waitUntilReady();
    // More than 30 reads in total, from three threads, are wanted besides the activation, so the
    // calls have overlapped with the main thread's event handling.
    const bool activated = spinUntil([&] { return activations > 0 && reads > 30; });
    // Stop and join come ahead of the fatal assertion on ready: a failed ASSERT_TRUE returns from
    // the test, and destroying a std::thread that is still joinable terminates the process.
    stop = true;
    for (auto& reader : readers) {
        reader.join();
    }
    ASSERT_TRUE(ready);
    EXPECT_TRUE(activated);
    EXPECT_EQ(wrong, 0);
    // No lock is needed once the readers are joined. Whatever is left after taking out both
    // targets was a foreign window reported as active.
    seen.remove(first.pid());
    seen.remove(second.pid());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(waitUntilActive(windows, second.pid()));
}
