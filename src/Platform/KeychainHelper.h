#pragma once
#include "Platform/SecretStore.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>

class UserDefaults;

// The one place that reads, writes and deletes the application's secrets (API keys and access
// tokens): one item per key in the user's secret store, under the application's service name
// (AppIdentity::bundleIdentifier()) with the key as the account.
//
// All members are static, synchronous and safe to call from any thread. They block while the
// store answers, so keep them off the main thread where interaction is allowed. With
// `allowUserInteraction` false the store never prompts: an operation that would need an unlock
// fails instead.
//
// The store is installed once by the application's wiring (tests install a fake). With none
// installed, get gives absent and set and remove fail. Every successful store or delete posts
// `Notifications::secretChanged` with the key to the main thread, so views that show whether a
// secret is there follow it wherever it was written.
struct KeychainHelper {
    static void setStore(std::shared_ptr<SecretStore> store);
    static std::shared_ptr<SecretStore> store();

    // Stores `value` under `key`; an empty value deletes the key. True only when the store now
    // holds what was asked for: an empty value gives true when the item was deleted or was not
    // there, and false when the store was locked or failed.
    static bool set(const QString& value, const QString& key, bool allowUserInteraction);
    // `set`, with why it failed in the user's words: the keyring is locked, no Secret Service
    // answers (the desktop's own explanation), the store refused it. Never falls back to
    // writing the value anywhere else.
    static std::expected<void, QString> save(const QString& value, const QString& key, bool allowUserInteraction);

    // The stored value, or absent when there is none, it is not valid UTF-8, or the store could
    // not be read (locked without interaction, no store).
    static std::optional<QString> get(const QString& key, bool allowUserInteraction);

    // Deletes the item. ("delete" is a C++ keyword.) True when the item was deleted or was not
    // there, false when the store was locked or failed; callers may ignore the outcome.
    static bool remove(const QString& key, bool allowUserInteraction);

    // Returns the secret for `keychainKey` and moves a copy that older versions kept in the
    // user defaults under `defaultsKey` into the store. The defaults copy is removed only once
    // the store holds the secret, so a failed write is tried again on the next call.
    static std::optional<QString> migrateUserDefaultsString(
        const QString& defaultsKey, const QString& keychainKey, UserDefaults& defaults, bool allowUserInteraction);
};
