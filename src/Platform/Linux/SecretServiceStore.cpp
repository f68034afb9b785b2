// libsecret and GLib before any Qt header, so no Qt macro reaches GLib's declarations.
#include <libsecret/secret.h>

#include "Platform/Linux/SecretServiceStore.h"

#include "Support/AppIdentity.h"

#include <QLoggingCategory>

#include <memory>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcSecretService, "vorntsaffel.secretservice")

using Status = SecretStore::Status;

// ---- Owning pointers for what GLib hands out

template <class T> struct GObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// A GError out-parameter that frees what it holds.
class Error {
public:
    Error() = default;
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { clear(); }

    GError** out()
    {
        clear();
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    const GError* get() const { return error_; }

private:
    void clear() { g_clear_error(&error_); }

    GError* error_ = nullptr;
};

// A main context of the calling thread's own for the length of one operation. Every D-Bus proxy
// made during the operation delivers its signals there, so nothing it does is dispatched by the
// application's main loop, and whatever is still queued is dropped at the end.
class PrivateMainContext {
public:
    PrivateMainContext()
        : context_(g_main_context_new())
    {
        g_main_context_push_thread_default(context_);
    }
    PrivateMainContext(const PrivateMainContext&) = delete;
    PrivateMainContext& operator=(const PrivateMainContext&) = delete;
    ~PrivateMainContext()
    {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

private:
    GMainContext* context_;
};

// ---- A service proxy that never prompts
//
// Calls made without interaction go through this subclass. A prompt is refused with "locked"
// before anything is shown, whichever path inside libsecret asked for it; the checks of the
// Locked properties below only keep such paths from being taken in the first place.

struct VsQuietSecretService {
    SecretService parent;
};

struct VsQuietSecretServiceClass {
    SecretServiceClass parentClass;
};

G_DEFINE_TYPE(VsQuietSecretService, vs_quiet_secret_service, SECRET_TYPE_SERVICE)

constexpr const char* promptRefused = "The secret store needs an unlock, and interaction is not allowed";

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error)
{
    g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, promptRefused);
    return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
    GAsyncReadyCallback callback, gpointer userData)
{
    GTask* task = g_task_new(self, cancellable, callback, userData);
    g_task_return_new_error(task, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "%s", promptRefused);
    g_object_unref(task);
}

GVariant* refusedPromptFinish(SecretService*, GAsyncResult* result, GError** error)
{
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void vs_quiet_secret_service_class_init(VsQuietSecretServiceClass* klass)
{
    klass->parentClass.prompt_sync = refusePromptSync;
    klass->parentClass.prompt_async = refusePromptAsync;
    klass->parentClass.prompt_finish = refusedPromptFinish;
}

void vs_quiet_secret_service_init(VsQuietSecretService*) { }

// ---- Items

// Only "service" and "account" are matched and stored: no schema-name attribute, so items
// written by other tools with the same two attributes are found too, and the other way round.
const SecretSchema* itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &schema;
}

constexpr const char* contentType = "text/plain";

HashTablePtr itemAttributes(const QString& service, const QString& account)
{
    return HashTablePtr(secret_attributes_build(
        itemSchema(), "service", service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr));
}

SecretValuePtr secretValue(const QByteArray& bytes)
{
    return SecretValuePtr(secret_value_new(bytes.constData(), bytes.size(), contentType));
}

// What the store reports for a libsecret error. Failures are logged; a secret never is (the
// messages come from the service and name objects, not values).
Status statusFor(const Error& error, bool allowUserInteraction, const char* operation, const QString& account)
{
    const GError* e = error.get();
    if (e == nullptr) {
        qCWarning(lcSecretService).noquote() << "Secret Service:" << operation << account << "failed";
        return Status::failure;
    }
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED && !allowUserInteraction) {
        return Status::interactionNotAllowed;
    }
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_NO_SUCH_OBJECT) {
        return Status::itemNotFound;
    }
    qCWarning(lcSecretService).noquote() << "Secret Service:" << operation << account << "failed:" << e->message;
    return Status::failure;
}

// A connection to the service for one operation, or null with `error` set.
GObjectPtr<SecretService> openService(bool allowUserInteraction, Error& error)
{
    const GType type = allowUserInteraction ? SECRET_TYPE_SERVICE : vs_quiet_secret_service_get_type();
    return GObjectPtr<SecretService>(
        secret_service_open_sync(type, nullptr, SECRET_SERVICE_NONE, nullptr, error.out()));
}

struct Search {
    Status status = Status::failure;
    // The connection the items were found on (declared first: it outlives them).
    GObjectPtr<SecretService> connection;
    // Every matching item, locked ones included; set with success.
    std::vector<GObjectPtr<SecretItem>> items;
};

// Opens a connection and finds the items with this service and account, in every collection,
// without unlocking any.
Search findItems(const QString& service, const QString& account, bool allowUserInteraction, const char* operation)
{
    Search search;
    Error error;
    search.connection = openService(allowUserInteraction, error);
    if (!search.connection) {
        search.status = statusFor(error, allowUserInteraction, operation, account);
        return search;
    }
    const auto attributes = itemAttributes(service, account);
    GList* found = secret_service_search_sync(
        search.connection.get(), itemSchema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, error.out());
    for (GList* node = found; node != nullptr; node = node->next) {
        search.items.emplace_back(SECRET_ITEM(node->data));
    }
    g_list_free(found);
    if (error) {
        search.items.clear();
        search.status = statusFor(error, allowUserInteraction, operation, account);
    } else {
        search.status = search.items.empty() ? Status::itemNotFound : Status::success;
    }
    return search;
}

bool isLocked(GDBusProxy* object)
{
    return SECRET_IS_ITEM(object) ? secret_item_get_locked(SECRET_ITEM(object))
                                  : secret_collection_get_locked(SECRET_COLLECTION(object));
}

// Makes sure none of `objects` (items or collections) is locked: without interaction a locked one
// gives interactionNotAllowed; with interaction the service is asked to unlock them, which may
// prompt, and a declined prompt is a failure.
Status unlockIfNeeded(SecretService* connection, const std::vector<GDBusProxy*>& objects, bool allowUserInteraction,
    const char* operation, const QString& account)
{
    GList* locked = nullptr;
    for (GDBusProxy* object : objects) {
        if (isLocked(object)) {
            locked = g_list_append(locked, object);
        }
    }
    if (locked == nullptr) {
        return Status::success;
    }
    if (!allowUserInteraction) {
        g_list_free(locked);
        return Status::interactionNotAllowed;
    }
    Error error;
    const gint unlocked = secret_service_unlock_sync(connection, locked, nullptr, nullptr, error.out());
    g_list_free(locked);
    if (error) {
        return statusFor(error, allowUserInteraction, operation, account);
    }
    if (unlocked == 0) {
        qCWarning(lcSecretService).noquote() << "Secret Service:" << operation << account << "failed: not unlocked";
        return Status::failure;
    }
    return Status::success;
}

std::vector<GDBusProxy*> proxies(const std::vector<GObjectPtr<SecretItem>>& items)
{
    std::vector<GDBusProxy*> result;
    for (const auto& item : items) {
        result.push_back(G_DBUS_PROXY(item.get()));
    }
    return result;
}

} // namespace

SecretStore::Status SecretServiceStore::update(
    const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction)
{
    constexpr const char* operation = "update";
    PrivateMainContext context;
    const Search search = findItems(service, account, allowUserInteraction, operation);
    if (search.status != Status::success) {
        return search.status;
    }
    Error error;
    if (const Status unlocked
        = unlockIfNeeded(search.connection.get(), proxies(search.items), allowUserInteraction, operation, account);
        unlocked != Status::success) {
        return unlocked;
    }
    const auto secret = secretValue(value);
    for (const auto& item : search.items) {
        if (!secret_item_set_secret_sync(item.get(), secret.get(), nullptr, error.out())) {
            return statusFor(error, allowUserInteraction, operation, account);
        }
    }
    return Status::success;
}

SecretStore::Status SecretServiceStore::add(
    const QString& service, const QString& account, const QByteArray& value, bool allowUserInteraction)
{
    constexpr const char* operation = "add";
    PrivateMainContext context;
    Error error;
    const auto connection = openService(allowUserInteraction, error);
    if (!connection) {
        return statusFor(error, allowUserInteraction, operation, account);
    }
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        connection.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error) {
        const Status status = statusFor(error, allowUserInteraction, operation, account);
        return status == Status::itemNotFound ? Status::failure : status;
    }
    if (!collection) {
        // No default collection yet: making one asks the user for its password.
        if (!allowUserInteraction) {
            return Status::interactionNotAllowed;
        }
        collection.reset(secret_collection_create_sync(connection.get(), "Default keyring", SECRET_COLLECTION_DEFAULT,
            SECRET_COLLECTION_CREATE_NONE, nullptr, error.out()));
        if (error) {
            return statusFor(error, allowUserInteraction, operation, account);
        }
        if (!collection) {
            return Status::failure;
        }
    }
    if (const Status unlocked = unlockIfNeeded(
            connection.get(), { G_DBUS_PROXY(collection.get()) }, allowUserInteraction, operation, account);
        unlocked != Status::success) {
        return unlocked;
    }
    const auto attributes = itemAttributes(service, account);
    const QByteArray label = (AppIdentity::name() + QStringLiteral(": ") + account).toUtf8();
    const auto secret = secretValue(value);
    // Replace: an item with the same two attributes that appeared since the caller's update is
    // overwritten rather than joined by a second one.
    const GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), itemSchema(), attributes.get(),
        label.constData(), secret.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
    if (!item) {
        if (!error) {
            return Status::failure;
        }
        const Status status = statusFor(error, allowUserInteraction, operation, account);
        return status == Status::itemNotFound ? Status::failure : status;
    }
    return Status::success;
}

SecretStore::CopyResult SecretServiceStore::copy(
    const QString& service, const QString& account, bool allowUserInteraction)
{
    constexpr const char* operation = "read";
    PrivateMainContext context;
    const Search search = findItems(service, account, allowUserInteraction, operation);
    if (search.status != Status::success) {
        return { search.status, {} };
    }
    Error error;
    // An unlocked item if there is one; otherwise the first, unlocked if allowed.
    SecretItem* item = search.items.front().get();
    for (const auto& candidate : search.items) {
        if (!secret_item_get_locked(candidate.get())) {
            item = candidate.get();
            break;
        }
    }
    if (const Status unlocked
        = unlockIfNeeded(search.connection.get(), { G_DBUS_PROXY(item) }, allowUserInteraction, operation, account);
        unlocked != Status::success) {
        return { unlocked, {} };
    }
    if (!secret_item_load_secret_sync(item, nullptr, error.out())) {
        return { statusFor(error, allowUserInteraction, operation, account), {} };
    }
    const SecretValuePtr secret(secret_item_get_secret(item));
    if (!secret) {
        qCWarning(lcSecretService).noquote() << "Secret Service:" << operation << account << "failed: no secret";
        return { Status::failure, {} };
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    return { Status::success, QByteArray(bytes, static_cast<qsizetype>(length)) };
}

SecretStore::Status SecretServiceStore::remove(
    const QString& service, const QString& account, bool allowUserInteraction)
{
    constexpr const char* operation = "delete";
    PrivateMainContext context;
    const Search search = findItems(service, account, allowUserInteraction, operation);
    if (search.status != Status::success) {
        return search.status;
    }
    Error error;
    // All or none: without interaction, one locked item keeps every one of them.
    if (const Status unlocked
        = unlockIfNeeded(search.connection.get(), proxies(search.items), allowUserInteraction, operation, account);
        unlocked != Status::success) {
        return unlocked;
    }
    for (const auto& item : search.items) {
        if (!secret_item_delete_sync(item.get(), nullptr, error.out())) {
            // One that went away meanwhile is as good as deleted.
            if (const Status status = statusFor(error, allowUserInteraction, operation, account);
                status != Status::itemNotFound) {
                return status;
            }
        }
    }
    return Status::success;
}
