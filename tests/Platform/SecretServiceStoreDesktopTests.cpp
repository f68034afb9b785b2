// Against the session's gnome-keyring: an unlocked "login" collection as the default one.
#include <gio/gio.h>

#include "Platform/Linux/SecretServiceStore.h"

#include "Platform/KeychainHelper.h"
#include "Support/AppIdentity.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h" // readable statuses in failures
#include "support/PrivateSessionBus.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

namespace {

using Status = SecretStore::Status;

const QString service = AppIdentity::bundleIdentifier();
// A call that had to wait for a prompt or a D-Bus time-out takes far longer than this.
constexpr qint64 quickMs = 3000;

QString uniqueAccount()
{
    return QStringLiteral("desktopTest.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs `secret-tool` with `arguments` and `input` on its standard input; its standard output.
QByteArray secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10'000)) {
        ADD_FAILURE() << "secret-tool did not finish";
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

QByteArray lookUp(const QString& account)
{
    return secretTool(
        { QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), account });
}

// The items secret-tool finds for the account, as "key = value" lines per item (the secret's line
// left out).
std::vector<QByteArrayList> itemsFound(const QString& account)
{
    const QByteArray listing = secretTool({ QStringLiteral("search"), QStringLiteral("--all"),
        QStringLiteral("service"), service, QStringLiteral("account"), account });
    std::vector<QByteArrayList> items;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.startsWith('[')) {
            items.emplace_back();
        } else if (!items.empty() && !line.isEmpty() && !line.startsWith("secret = ")) {
            items.back().append(line);
        }
    }
    return items;
}

// The session's gnome-keyring over D-Bus: locking and unlocking collections without a prompt.
class Keyring {
public:
    Keyring()
    {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        check(error, "connect to the session bus");
    }
    ~Keyring()
    {
        if (bus_ != nullptr) {
            g_object_unref(bus_);
        }
    }
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    QByteArray defaultCollection()
    {
        GVariant* reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
            g_variant_new("(s)", "default"), "(o)");
        if (reply == nullptr) {
            return {};
        }
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        const QByteArray result(path);
        g_variant_unref(reply);
        return result;
    }

    bool isLocked(const QByteArray& collection)
    {
        GVariant* reply = call(collection.constData(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
        if (reply == nullptr) {
            return false;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const bool locked = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return locked;
    }

    void lock(const QByteArray& collection)
    {
        const char* paths[] = { collection.constData() };
        if (GVariant* reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)")) {
            g_variant_unref(reply);
        }
    }

    // Unlocks with the keyring's password (the headless session's, unless it was given another),
    // through gnome-keyring's own interface, which shows no prompt.
    void unlock(const QByteArray& collection)
    {
        const QByteArray password
            = qEnvironmentVariable("HEADLESS_KEYRING_PASSWORD", QStringLiteral("headless")).toUtf8();
        GVariant* opened = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
        if (opened == nullptr) {
            return;
        }
        GVariant* output = nullptr;
        const char* session = nullptr;
        g_variant_get(opened, "(v&o)", &output, &session);
        GVariant* secret
            = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.constData(), password.size(), 1), "text/plain");
        if (GVariant* reply
            = call("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.constData(), secret), "()")) {
            g_variant_unref(reply);
        }
        if (GVariant* closed = call(session, "org.freedesktop.Secret.Session", "Close", nullptr, "()")) {
            g_variant_unref(closed);
        }
        g_variant_unref(output);
        g_variant_unref(opened);
    }

private:
    GVariant* call(
        const char* path, const char* interface, const char* method, GVariant* arguments, const char* replyType)
    {
        if (bus_ == nullptr) {
            return nullptr;
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", path, interface, method,
            arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        check(error, method);
        return reply;
    }

    static void check(GError* error, const char* what)
    {
        if (error != nullptr) {
            ADD_FAILURE() << what << ": " << error->message;
            g_error_free(error);
        }
    }

    GDBusConnection* bus_ = nullptr;
};

// The session keyring's store installed in KeychainHelper, the default collection unlocked; the
// accounts a test used are cleared at the end.
struct SessionKeyring {
    std::shared_ptr<SecretServiceStore> store = std::make_shared<SecretServiceStore>();
    Keyring keyring;
    QByteArray collection = keyring.defaultCollection();
    QStringList accounts;

    SessionKeyring()
    {
        EXPECT_FALSE(collection.isEmpty()) << "no default collection: run under scripts/headless-session";
        if (keyring.isLocked(collection)) {
            keyring.unlock(collection);
        }
        KeychainHelper::setStore(store);
    }
    ~SessionKeyring()
    {
        KeychainHelper::setStore(nullptr);
        if (keyring.isLocked(collection)) {
            keyring.unlock(collection);
        }
        for (const QString& account : accounts) {
            secretTool(
                { QStringLiteral("clear"), QStringLiteral("service"), service, QStringLiteral("account"), account });
        }
    }

    QString newAccount()
    {
        accounts.append(uniqueAccount());
        return accounts.back();
    }
};

// Locks the default collection for its lifetime.
struct LockedCollection {
    SessionKeyring& session;

    explicit LockedCollection(SessionKeyring& s)
        : session(s)
    {
        session.keyring.lock(session.collection);
        EXPECT_TRUE(session.keyring.isLocked(session.collection));
    }
    ~LockedCollection()
    {
        session.keyring.unlock(session.collection);
        EXPECT_FALSE(session.keyring.isLocked(session.collection));
    }
};

// Names the private bus to a child process running the test again.
constexpr const char* privateBusVariable = "VS_TEST_SECRETLESS_BUS";

// Runs the four operations in a child process whose session bus is `address` (this process keeps
// its own bus connection): each must fail, and quickly.
void expectCallsToFailInAChildOn(const QByteArray& address)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    EXPECT_EXIT(
        {
            SecretServiceStore store;
            const QString account = QStringLiteral("any");
            QElapsedTimer timer;
            timer.start();
            const bool failed = store.copy(service, account, false).status == Status::failure
                && store.update(service, account, "v", false) == Status::failure
                && store.add(service, account, "v", true) == Status::failure
                && store.remove(service, account, true) == Status::failure;
            const qint64 elapsed = timer.elapsed();
            std::fprintf(
                stderr, "%s in %lld ms\n", failed ? "all failed" : "NOT all failed", static_cast<long long>(elapsed));
            std::exit(failed && elapsed < quickMs ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "all failed");
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace

TEST(SecretServiceStore, ValuesRoundTripAndOtherToolsReadThem)
{
    SessionKeyring session;
    const QString values[] = {
        QStringLiteral("sk-ant-api03-AbC_123"),
        QStringLiteral("Grüße aus 東京 🔑 e\u0301"),
        QStringLiteral("\uFEFFleading byte-order mark"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
    };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        const QString account = session.newAccount();
        ASSERT_TRUE(KeychainHelper::set(value, account, false));
        EXPECT_EQ(KeychainHelper::get(account, false), value);
        EXPECT_EQ(lookUp(account), value.toUtf8());

        const auto items = itemsFound(account);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_TRUE(items[0].contains("label = VorntSaffel: " + account.toUtf8())) << items[0].join('\n').toStdString();
    }
}

TEST(SecretServiceStore, SettingAgainUpdatesTheOneItem)
{
    SessionKeyring session;
    const QString ours = session.newAccount();
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("first"), ours, false));
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("second"), ours, false));
    EXPECT_EQ(itemsFound(ours).size(), 1u);
    EXPECT_EQ(KeychainHelper::get(ours, false), QStringLiteral("second"));

    // An item another tool stored with the same two attributes is the same item to us.
    const QString theirs = session.newAccount();
    secretTool({ QStringLiteral("store"), QStringLiteral("--label=stored elsewhere"), QStringLiteral("service"),
                   service, QStringLiteral("account"), theirs },
        "elsewhere");
    EXPECT_EQ(KeychainHelper::get(theirs, false), QStringLiteral("elsewhere"));
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("ours now"), theirs, false));
    const auto items = itemsFound(theirs);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].contains("label = stored elsewhere"));
    EXPECT_EQ(lookUp(theirs), "ours now");
}

TEST(SecretServiceStore, RemovedItemIsGone)
{
    SessionKeyring session;
    const QString account = session.newAccount();
    const QString neighbour = session.newAccount();
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("secret"), account, false));
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("stays"), neighbour, false));

    EXPECT_TRUE(KeychainHelper::remove(account, false));
    EXPECT_EQ(KeychainHelper::get(account, false), std::nullopt);
    EXPECT_TRUE(itemsFound(account).empty());
    EXPECT_EQ(KeychainHelper::get(neighbour, false), QStringLiteral("stays"));

    EXPECT_TRUE(KeychainHelper::remove(account, false));
    EXPECT_EQ(session.store->remove(service, account, false), Status::itemNotFound);
    EXPECT_TRUE(KeychainHelper::set(QString(), neighbour, false));
    EXPECT_EQ(KeychainHelper::get(neighbour, false), std::nullopt);
}

TEST(SecretServiceStore, LockedCollectionFailsWithoutPrompting)
{
    SessionKeyring session;
    const QString stored = session.newAccount();
    const QString missing = session.newAccount();
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("kept"), stored, false));
    {
        LockedCollection locked(session);
        // Any prompt would wait for a user who never comes.
        const auto quickly = [](auto operation) {
            QElapsedTimer timer;
            timer.start();
            const auto result = operation();
            EXPECT_LT(timer.elapsed(), quickMs);
            return result;
        };
        EXPECT_EQ(
            quickly([&] { return session.store->copy(service, stored, false).status; }), Status::interactionNotAllowed);
        EXPECT_EQ(quickly([&] { return session.store->update(service, stored, "new", false); }),
            Status::interactionNotAllowed);
        EXPECT_EQ(
            quickly([&] { return session.store->add(service, missing, "new", false); }), Status::interactionNotAllowed);
        EXPECT_EQ(
            quickly([&] { return session.store->remove(service, stored, false); }), Status::interactionNotAllowed);

        EXPECT_EQ(quickly([&] { return KeychainHelper::get(stored, false); }), std::nullopt);
        EXPECT_FALSE(quickly([&] { return KeychainHelper::set(QStringLiteral("new"), stored, false); }));
        EXPECT_FALSE(quickly([&] { return KeychainHelper::set(QStringLiteral("new"), missing, false); }));
        EXPECT_FALSE(quickly([&] { return KeychainHelper::set(QString(), stored, false); }));
        EXPECT_FALSE(quickly([&] { return KeychainHelper::remove(stored, false); }));
    }
    EXPECT_EQ(KeychainHelper::get(stored, false), QStringLiteral("kept"));
    EXPECT_EQ(KeychainHelper::get(missing, false), std::nullopt);
    EXPECT_EQ(itemsFound(stored).size(), 1u);
}

TEST(SecretServiceStore, CallsFromSeveralThreadsAtOnce)
{
    SessionKeyring session;
    constexpr int threads = 4;
    constexpr int rounds = 5;
    QStringList accounts;
    for (int t = 0; t < threads; ++t) {
        accounts.append(session.newAccount());
    }
    std::vector<std::future<int>> workers;
    for (const QString& account : accounts) {
        workers.push_back(std::async(std::launch::async, [account] {
            int good = 0;
            for (int round = 0; round < rounds; ++round) {
                const QString value = account + QStringLiteral(" #") + QString::number(round);
                if (KeychainHelper::set(value, account, false) && KeychainHelper::get(account, false) == value) {
                    ++good;
                }
            }
            return good;
        }));
    }
    for (auto& worker : workers) {
        EXPECT_EQ(worker.get(), rounds);
    }
    for (const QString& account : accounts) {
        EXPECT_EQ(itemsFound(account).size(), 1u) << account.toStdString();
    }
}

TEST(SecretServiceStore, WithoutASessionBusCallsFailAtOnce)
{
    expectCallsToFailInAChildOn("unix:path=/nonexistent/vorntsaffel-test/bus");
}

TEST(SecretServiceStore, WithoutTheServiceOnTheBusCallsFailAtOnce)
{
    // The child process runs this body again up to the check; it uses the parent's bus.
    if (const QByteArray address = qgetenv(privateBusVariable); !address.isEmpty()) {
        expectCallsToFailInAChildOn(address);
        return;
    }
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    qputenv(privateBusVariable, bus.address);
    expectCallsToFailInAChildOn(bus.address);
    qunsetenv(privateBusVariable);
}
