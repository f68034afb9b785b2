#include "Platform/KeychainWriteQueue.h"

#include "Platform/KeychainHelper.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"

KeychainWriteQueue::KeychainWriteQueue()
    : shared_(std::make_shared<Shared>())
    , worker_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.KeychainWriteQueue.writes")))
{
}

KeychainWriteQueue::~KeychainWriteQueue() = default;

void KeychainWriteQueue::save(
    const QString& account, const QString& value, QObject* context, std::function<void(Result)> done)
{
    MainThread::assertCurrent();
    const quint64 number = ++lastNumber_;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->latest[account] = number;
    }
    ++shared_->pending;
    worker_->async([shared = shared_, account, value, number, context = QPointer<QObject>(context),
                       done = std::move(done)]() mutable {
        std::optional<Result> result;
        if (shared->isLatest(account, number)) {
            result = KeychainHelper::save(value, account, false);
        }
        MainThread::post([shared, account, number, context, done = std::move(done), result = std::move(result)] {
            --shared->pending;
            // a later write of the account reports instead
            if (result && context && done && shared->isLatest(account, number)) {
                done(*result);
            }
        });
    });
}
