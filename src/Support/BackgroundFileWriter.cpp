#include "Support/BackgroundFileWriter.h"

#include <QHash>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

struct Pending {
    QByteArray bytes;
    AtomicFile::Access access = AtomicFile::Access::shared;
    std::function<void(const QString&)> failed;
};

// The queue: paths in order, the newest bytes per path.
struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    QStringList order;
    QHash<QString, Pending> pending;
    // Held while bytes are taken and written, so that writes of one file never overtake.
    std::mutex writing;

    // With `writing` held: writes the first queued file; false when none was queued.
    bool writeOne()
    {
        QString path;
        Pending next;
        {
            const std::lock_guard lock(mutex);
            if (order.isEmpty()) {
                return false;
            }
            path = order.takeFirst();
            next = pending.take(path);
        }
        if (const auto written = AtomicFile::write(path, next.bytes, next.access); !written && next.failed) {
            next.failed(written.error());
        }
        return true;
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "FileWriter");
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return !order.isEmpty(); });
            }
            const std::lock_guard lock(writing);
            while (writeOne()) { }
        }
    }
};

// Lives for the whole process; its thread is never joined.
Queue& queue()
{
    static Queue* shared = [] {
        auto* q = new Queue;
        std::thread([q] { q->run(); }).detach();
        return q;
    }();
    return *shared;
}

} // namespace

void BackgroundFileWriter::write(
    const QString& path, QByteArray bytes, AtomicFile::Access access, std::function<void(const QString&)> failed)
{
    Queue& q = queue();
    {
        const std::lock_guard lock(q.mutex);
        if (!q.pending.contains(path)) {
            q.order.append(path);
        }
        q.pending.insert(path, Pending { std::move(bytes), access, std::move(failed) });
    }
    q.wake.notify_one();
}

void BackgroundFileWriter::waitForPendingWrites()
{
    Queue& q = queue();
    const std::lock_guard lock(q.writing);
    while (q.writeOne()) { }
}
