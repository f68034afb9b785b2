#include "Platform/KeychainHelper.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionProbe.h"
#include "Support/AppIdentity.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <mutex>

namespace {

using Status = SecretStore::Status;

struct InstalledStore {
    std::mutex mutex;
    std::shared_ptr<SecretStore> store;
};

InstalledStore& installedStore()
{
    static InstalledStore instance;
    return instance;
}

// UTF-8 bytes of `text`, or absent when it holds an unpaired surrogate.
std::optional<QByteArray> utf8Bytes(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    return bytes;
}

// The text of `bytes`, or absent when they are not valid UTF-8 (a truncated last sequence
// included). A leading byte-order mark is kept, so what was stored comes back unchanged.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Tells the main thread's observers that the item under `key` now holds something else.
void announceChange(const QString& key)
{
    MainThread::post([key] { Q_EMIT Notifications::instance().secretChanged(key); });
}

} // namespace

void KeychainHelper::setStore(std::shared_ptr<SecretStore> store)
{
    auto& slot = installedStore();
    std::lock_guard lock(slot.mutex);
    slot.store = std::move(store);
}

std::shared_ptr<SecretStore> KeychainHelper::store()
{
    auto& slot = installedStore();
    std::lock_guard lock(slot.mutex);
    return slot.store;
}

bool KeychainHelper::set(const QString& value, const QString& key, bool allowUserInteraction)
{
    return save(value, key, allowUserInteraction).has_value();
}

std::expected<void, QString> KeychainHelper::save(const QString& value, const QString& key, bool allowUserInteraction)
{
    const auto bytes = utf8Bytes(value);
    if (!bytes) {
        return std::unexpected(QStringLiteral("The key holds characters that cannot be stored."));
    }
    if (bytes->isEmpty()) {
        if (remove(key, allowUserInteraction)) {
            return {};
        }
        return std::unexpected(QStringLiteral("The keyring refused to remove it."));
    }
    const auto secrets = store();
    if (!secrets) {
        return std::unexpected(QStringLiteral("No keyring is available to this app."));
    }
    const auto refusal = [](Status status) {
        if (status == Status::interactionNotAllowed) {
            return QStringLiteral(
                "The keyring is locked. Unlock it (log in again, or open your password manager), then "
                "save again.");
        }
        // the desktop's own account of a missing service, where it has one
        const std::shared_ptr<PermissionProbe> probe = DesktopPlatform::services().permissions;
        const QString problem = probe ? probe->secretStoreProblem() : QString();
        return problem.isEmpty() ? QStringLiteral("The keyring refused to store it.") : problem;
    };
    const QString service = AppIdentity::bundleIdentifier();
    const Status updated = secrets->update(service, key, *bytes, allowUserInteraction);
    if (updated == Status::success) {
        announceChange(key);
        return {};
    }
    if (updated != Status::itemNotFound) {
        return std::unexpected(refusal(updated));
    }
    // The add keeps the caller's interaction flag: adding into a locked collection would
    // otherwise raise an unlock prompt from inside a call the caller made non-interactive.
    if (const Status added = secrets->add(service, key, *bytes, allowUserInteraction); added != Status::success) {
        return std::unexpected(refusal(added));
    }
    announceChange(key);
    return {};
}

std::optional<QString> KeychainHelper::get(const QString& key, bool allowUserInteraction)
{
    const auto secrets = store();
    if (!secrets) {
        return std::nullopt;
    }
    const auto result = secrets->copy(AppIdentity::bundleIdentifier(), key, allowUserInteraction);
    if (result.status != Status::success) {
        return std::nullopt;
    }
    return decodeUtf8(result.data);
}

bool KeychainHelper::remove(const QString& key, bool allowUserInteraction)
{
    const auto secrets = store();
    if (!secrets) {
        return false;
    }
    const Status status = secrets->remove(AppIdentity::bundleIdentifier(), key, allowUserInteraction);
    if (status == Status::success) {
        announceChange(key);
    }
    // A locked store deleted nothing, so it is a failure here too.
    return status == Status::success || status == Status::itemNotFound;
}

std::optional<QString> KeychainHelper::migrateUserDefaultsString(
    const QString& defaultsKey, const QString& keychainKey, UserDefaults& defaults, bool allowUserInteraction)
{
    if (auto stored = get(keychainKey, allowUserInteraction); stored && !stored->isEmpty()) {
        defaults.remove(defaultsKey);
        return stored;
    }
    if (auto legacy = defaults.string(defaultsKey); legacy && !legacy->isEmpty()) {
        if (set(*legacy, keychainKey, allowUserInteraction)) {
            defaults.remove(defaultsKey);
        }
        return legacy;
    }
    defaults.remove(defaultsKey);
    return std::nullopt;
}
