#pragma once
#include <QByteArray>
#include <QString>

// The user's store of generic passwords: one item per (service, account), holding bytes.
//
// Every operation takes `allowUserInteraction`. When it is false the store never asks the user
// for anything (no unlock prompt, no permission dialog): an operation that would need to ask
// reports interactionNotAllowed instead and changes nothing.
//
// Implementations are called from any thread and may block (they talk to another process);
// never call them on the main thread with interaction allowed.
class SecretStore {
public:
    enum class Status {
        success,
        // No item with this service and account.
        itemNotFound,
        // The item or the place it would go is locked, and interaction was not allowed.
        interactionNotAllowed,
        // Anything else: no store reachable, the user declined, an error from the store.
        failure,
    };

    struct CopyResult {
        Status status = Status::failure;
        // The stored bytes; set only with success.
        QByteArray data;
    };

    virtual ~SecretStore() = default;

    // Replaces the bytes of the existing item(s); itemNotFound when there is none.
    virtual Status update(
        const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction)
        = 0;
    // Creates the item.
    virtual Status add(
        const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction)
        = 0;
    // Reads the item's bytes.
    virtual CopyResult copy(const QString& service, const QString& account, bool allowUserInteraction) = 0;
    // Deletes the item(s); itemNotFound when there is none.
    virtual Status remove(const QString& service, const QString& account, bool allowUserInteraction) = 0;
};
