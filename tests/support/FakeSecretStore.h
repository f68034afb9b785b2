#pragma once
#include "Platform/SecretStore.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// A secret store in memory that records every call and can be scripted.
//
// `locked` behaves as a locked keyring whose item attributes can still be searched: without
// interaction, an operation on an existing item and any add give interactionNotAllowed, while an
// update or remove of a missing item gives itemNotFound. With interaction the user is "prompted"
// (counted in `unlockPrompts`) and unlocks it. A scripted status for an operation is returned
// instead of doing anything.
class FakeSecretStore final : public SecretStore {
public:
    enum class Operation { update, add, copy, remove };

    struct Call {
        Operation operation;
        QString service;
        QString account;
        QByteArray value; // update and add only
        bool allowUserInteraction;
        // The thread that made the call (a window's code calls the keyring from a worker).
        Qt::HANDLE thread = QThread::currentThreadId();
    };

    using Key = std::pair<QString, QString>; // service, account

    Status update(
        const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction) override;
    Status add(
        const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction) override;
    CopyResult copy(const QString& service, const QString& account, bool allowUserInteraction) override;
    Status remove(const QString& service, const QString& account, bool allowUserInteraction) override;

    // Test-side access; not to be called while another thread uses the store.
    std::map<Key, QByteArray> items;
    bool locked = false;
    int unlockPrompts = 0;
    std::map<Operation, Status> scripted;
    // Called on the caller's thread before each operation touches the store; a test may block in
    // it to hold a call made from a worker.
    std::function<void(Operation)> beforeOperation;
    std::vector<Call> calls;

    std::vector<Operation> operations() const;

    // Copies taken under the store's lock, for tests whose code calls the store from a worker.
    std::map<Key, QByteArray> itemsSnapshot();
    std::vector<Call> callsSnapshot();

private:
    // The scripted status, or the one a locked store gives, or absent to go ahead.
    std::optional<Status> blocked(Operation operation, bool itemExists, bool allowUserInteraction);

    std::mutex mutex_;
};

// Readable names in test failure messages.
void PrintTo(SecretStore::Status status, std::ostream* out);
void PrintTo(FakeSecretStore::Operation operation, std::ostream* out);
