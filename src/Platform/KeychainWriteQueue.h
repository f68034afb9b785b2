#pragma once
#include <QPointer>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;
class SerialQueue;

// Keyring writes off the main thread, in the order they were asked for: one worker of its own
// stores each value with KeychainHelper::save (an empty value deletes the item), never prompting.
// Only the latest value of an account matters: a write that a later one of the same account
// replaced before it ran is skipped, and only the latest write's result comes back, through its
// `done` on the main thread while its `context` lives. The destructor runs the writes still
// queued, so a value set just before the end is stored. Main thread.
class KeychainWriteQueue {
public:
    using Result = std::expected<void, QString>;

    KeychainWriteQueue();
    ~KeychainWriteQueue();
    KeychainWriteQueue(const KeychainWriteQueue&) = delete;
    KeychainWriteQueue& operator=(const KeychainWriteQueue&) = delete;

    void save(const QString& account, const QString& value, QObject* context, std::function<void(Result)> done);
    // Whether a write asked for has not reported back yet.
    bool hasPendingWrites() const { return shared_->pending.load() > 0; }

private:
    struct Shared {
        std::mutex mutex;
        // account -> the number of its latest write
        std::map<QString, quint64> latest;
        std::atomic<int> pending { 0 };
        bool isLatest(const QString& account, quint64 number)
        {
            std::lock_guard lock(mutex);
            return latest[account] == number;
        }
    };

    std::shared_ptr<Shared> shared_;
    quint64 lastNumber_ = 0;
    // last: drains and joins before the rest goes
    std::unique_ptr<SerialQueue> worker_;
};
