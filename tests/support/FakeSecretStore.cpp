/*
 * Keeps secrets in a map keyed by service and account, and answers as a keyring that may be
 * locked. The four store operations share one path: run the test's hook, take the mutex, record
 * the call, ask `blocked` for an early status, and only then touch `items`. Calls are thus
 * recorded even when they are refused or find nothing. The snapshot methods take the same mutex,
 * so a test can look on while a worker is using the store.
 */
#include "support/FakeSecretStore.h"

using Status = SecretStore::Status;

// Reads and changes `locked` and `unlockPrompts` without locking, so the caller must already hold
// `mutex_`; taking it again here would deadlock.
std::optional<Status> FakeSecretStore::blocked(Operation operation, bool itemExists, bool allowUserInteraction)
{
    // A script wins over the lock state and over whether the item exists, and it neither prompts
    // nor unlocks.
    if (const auto it = scripted.find(operation); it != scripted.end()) {
        return it->second;
    }
    // An add needs the keyring open even for a new key, while the others need it only for an item
    // that is there. A locked store asked to update a missing item therefore passes through, stays
    // locked and lets the caller answer itemNotFound.
    const bool needsUnlock = operation == Operation::add || itemExists;
    if (locked && needsUnlock) {
        if (!allowUserInteraction) {
            return Status::interactionNotAllowed;
        }
        // The unlock lasts: two adds in a row on a locked store with interaction allowed count one
        // prompt, not two.
        ++unlockPrompts;
        locked = false;
    }
    return std::nullopt;
}

Status FakeSecretStore::update(
    const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction)
{
    // Runs before the mutex is taken, so a hook that blocks here does not stop the test from
    // taking snapshots. The held call is not yet in `calls`.
    if (beforeOperation) {
        beforeOperation(Operation::update);
    }
    std::lock_guard lock(mutex_);
    calls.push_back({ Operation::update, service, account, value, allowUserInteraction });
    const auto it = items.find({ service, account });
    if (const auto status = blocked(Operation::update, it != items.end(), allowUserInteraction)) {
        return *status;
    }
    if (it == items.end()) {
        return Status::itemNotFound;
    }
    it->second = value;
    return Status::success;
}

Status FakeSecretStore::add(
    const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction)
{
    if (beforeOperation) {
        beforeOperation(Operation::add);
    }
    std::lock_guard lock(mutex_);
    calls.push_back({ Operation::add, service, account, value, allowUserInteraction });
    if (const auto status = blocked(Operation::add, items.contains({ service, account }), allowUserInteraction)) {
        return *status;
    }
    // As a keychain: adding a second item under the same key fails.
    return items.try_emplace({ service, account }, value).second ? Status::success : Status::failure;
}

SecretStore::CopyResult FakeSecretStore::copy(const QString& service, const QString& account, bool allowUserInteraction)
{
    if (beforeOperation) {
        beforeOperation(Operation::copy);
    }
    std::lock_guard lock(mutex_);
    calls.push_back({ Operation::copy, service, account, {}, allowUserInteraction });
    const auto it = items.find({ service, account });
    if (const auto status = blocked(Operation::copy, it != items.end(), allowUserInteraction)) {
        // The value stays empty for every early status, even a scripted success.
        return { *status, {} };
    }
    if (it == items.end()) {
        return { Status::itemNotFound, {} };
    }
    return { Status::success, it->second };
}

Status FakeSecretStore::remove(const QString& service, const QString& account, bool allowUserInteraction)
{
    if (beforeOperation) {
        beforeOperation(Operation::remove);
    }
    std::lock_guard lock(mutex_);
    calls.push_back({ Operation::remove, service, account, {}, allowUserInteraction });
    const auto it = items.find({ service, account });
    if (const auto status = blocked(Operation::remove, it != items.end(), allowUserInteraction)) {
        return *status;
    }
    if (it == items.end()) {
        return Status::itemNotFound;
    }
    items.erase(it);
    return Status::success;
}

std::vector<FakeSecretStore::Operation> FakeSecretStore::operations() const
{
    std::vector<Operation> result;
    for (const auto& call : calls) {
        result.push_back(call.operation);
    }
    return result;
}

std::map<FakeSecretStore::Key, QByteArray> FakeSecretStore::itemsSnapshot()
{
    std::lock_guard lock(mutex_);
    return items;
}

std::vector<FakeSecretStore::Call> FakeSecretStore::callsSnapshot()
{
    std::lock_guard lock(mutex_);
    return calls;
}

void PrintTo(SecretStore::Status status, std::ostream* out)
{
    // There is no default case, so a value not listed leaves the switch and prints as its number,
    // such as Status(9).
    switch (status) {
    case Status::success:
        *out << "success";
        return;
    case Status::itemNotFound:
        *out << "itemNotFound";
        return;
    case Status::interactionNotAllowed:
        *out << "interactionNotAllowed";
        return;
    case Status::failure:
        *out << "failure";
        return;
    }
    *out << "Status(" << static_cast<int>(status) << ")";
}

void PrintTo(FakeSecretStore::Operation operation, std::ostream* out)
{
    using Operation = FakeSecretStore::Operation;
    switch (operation) {
    case Operation::update:
        *out << "update";
        return;
    case Operation::add:
        *out << "add";
        return;
    case Operation::copy:
        *out << "copy";
        return;
    case Operation::remove:
        *out << "remove";
        return;
    }
    *out << "Operation(" << static_cast<int>(operation) << ")";
}
