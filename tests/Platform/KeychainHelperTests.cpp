#include "Platform/KeychainHelper.h"

#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"
#include "support/FakeSecretStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Status = SecretStore::Status;
using Operation = FakeSecretStore::Operation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

const QString service = AppIdentity::bundleIdentifier();

// Installs a fresh fake store for the length of a test.
struct InstalledFake {
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();

    InstalledFake() { KeychainHelper::setStore(store); }
    ~InstalledFake() { KeychainHelper::setStore(nullptr); }

    void put(const QString& account, const QByteArray& bytes) { store->items[{ service, account }] = bytes; }
    std::optional<QByteArray> item(const QString& account) const
    {
        const auto it = store->items.find({ service, account });
        return it == store->items.end() ? std::nullopt : std::optional(it->second);
    }
};

} // namespace

TEST(KeychainHelper, EmptyValueOnANeverStoredKeyIsTrue)
{
    InstalledFake fake;
    EXPECT_TRUE(KeychainHelper::set(QString(), QStringLiteral("claudeAPIKey"), false));
    EXPECT_THAT(fake.store->operations(), ElementsAre(Operation::remove));
    EXPECT_THAT(fake.store->items, IsEmpty());
}

TEST(KeychainHelper, SettingTwiceUpdatesTheOneItem)
{
    InstalledFake fake;
    EXPECT_TRUE(KeychainHelper::set(QStringLiteral("first"), QStringLiteral("trelloToken"), false));
    EXPECT_TRUE(KeychainHelper::set(QStringLiteral("second"), QStringLiteral("trelloToken"), false));

    EXPECT_THAT(fake.store->items, ElementsAre(Pair(Pair(service, QStringLiteral("trelloToken")), "second")));
    EXPECT_THAT(fake.store->operations(), ElementsAre(Operation::update, Operation::add, Operation::update));
    for (const auto& call : fake.store->calls) {
        EXPECT_EQ(call.service, service);
        EXPECT_EQ(call.account, QStringLiteral("trelloToken"));
        EXPECT_FALSE(call.allowUserInteraction);
    }
}

TEST(KeychainHelper, ValuesRoundTripUnchanged)
{
    const QString values[] = {
        QStringLiteral("sk-ant-api03-AbC_123"),
        QStringLiteral("Grüße aus 東京 🔑 e\u0301"),
        QStringLiteral("\uFEFFleading byte-order mark"),
        QStringLiteral(" spaces, line\nbreak and\ttab "),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
    };
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        InstalledFake fake;
        ASSERT_TRUE(KeychainHelper::set(value, QStringLiteral("granolaApiKey"), false));
        EXPECT_EQ(fake.item(QStringLiteral("granolaApiKey")), value.toUtf8());
        EXPECT_EQ(KeychainHelper::get(QStringLiteral("granolaApiKey"), false), value);
    }
}

TEST(KeychainHelper, GetGivesAbsentForAMissingItemOrBytesThatAreNotUtf8)
{
    const struct {
        const char* name;
        std::optional<QByteArray> stored;
    } cases[] = {
        { "never stored", std::nullopt },
        { "invalid byte", QByteArray("\xFF") },
        { "truncated last sequence", QByteArray("abc\xC3") },
        { "overlong encoding", QByteArray("\xC0\x80") },
        { "encoded surrogate", QByteArray("\xED\xA0\x80") },
        { "beyond U+10FFFF", QByteArray("\xF4\x90\x80\x80") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledFake fake;
        if (c.stored) {
            fake.put(QStringLiteral("trelloApiKey"), *c.stored);
        }
        EXPECT_EQ(KeychainHelper::get(QStringLiteral("trelloApiKey"), false), std::nullopt);
    }
}

TEST(KeychainHelper, TextThatHasNoUtf8FormIsNotStored)
{
    InstalledFake fake;
    const QString unpairedSurrogate = QStringLiteral("key") + QChar(0xD800);
    EXPECT_FALSE(KeychainHelper::set(unpairedSurrogate, QStringLiteral("trelloApiKey"), false));
    EXPECT_THAT(fake.store->calls, IsEmpty());
}

TEST(KeychainHelper, LockedStoreWithoutInteractionFailsAndChangesNothing)
{
    InstalledFake fake;
    fake.put(QStringLiteral("claudeAPIKey"), "kept");
    fake.store->locked = true;
    const QString stored = QStringLiteral("claudeAPIKey");
    const QString missing = QStringLiteral("saffelChatApiKey");

    EXPECT_EQ(KeychainHelper::get(stored, false), std::nullopt);
    EXPECT_FALSE(KeychainHelper::set(QStringLiteral("new"), stored, false));
    EXPECT_FALSE(KeychainHelper::set(QString(), stored, false)) << "a delete that did not happen is no success";
    EXPECT_FALSE(KeychainHelper::remove(stored, false));

    // The add after "not found" keeps the caller's flag, so it cannot raise an unlock prompt.
    fake.store->calls.clear();
    EXPECT_FALSE(KeychainHelper::set(QStringLiteral("new"), missing, false));
    EXPECT_THAT(fake.store->operations(), ElementsAre(Operation::update, Operation::add));
    EXPECT_FALSE(fake.store->calls.back().allowUserInteraction);

    EXPECT_EQ(fake.store->unlockPrompts, 0);
    EXPECT_THAT(fake.store->items, ElementsAre(Pair(Pair(service, stored), "kept")));
}

TEST(KeychainHelper, LockedStoreWithInteractionIsUnlockedForTheWrite)
{
    InstalledFake fake;
    fake.store->locked = true;
    EXPECT_TRUE(KeychainHelper::set(QStringLiteral("token"), QStringLiteral("googleCalendarAccessToken"), true));
    EXPECT_EQ(fake.store->unlockPrompts, 1);
    EXPECT_TRUE(fake.store->calls.back().allowUserInteraction);
    EXPECT_EQ(KeychainHelper::get(QStringLiteral("googleCalendarAccessToken"), false), QStringLiteral("token"));
}

TEST(KeychainHelper, WritesReportWhatTheStoreDid)
{
    enum class Action { set, clear, remove };
    const struct {
        const char* name;
        std::map<Operation, Status> scripted;
        Action action;
        bool expected;
        std::vector<Operation> operations;
    } cases[] = {
        { "update fails: no add", { { Operation::update, Status::failure } }, Action::set, false,
            { Operation::update } },
        { "update not allowed: no add", { { Operation::update, Status::interactionNotAllowed } }, Action::set, false,
            { Operation::update } },
        { "add after not found fails", { { Operation::add, Status::failure } }, Action::set, false,
            { Operation::update, Operation::add } },
        { "empty value, delete fails", { { Operation::remove, Status::failure } }, Action::clear, false,
            { Operation::remove } },
        { "empty value, delete not allowed", { { Operation::remove, Status::interactionNotAllowed } }, Action::clear,
            false, { Operation::remove } },
        { "remove fails", { { Operation::remove, Status::failure } }, Action::remove, false, { Operation::remove } },
        { "remove not allowed", { { Operation::remove, Status::interactionNotAllowed } }, Action::remove, false,
            { Operation::remove } },
        { "remove of a missing item", {}, Action::remove, true, { Operation::remove } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledFake fake;
        fake.store->scripted = c.scripted;
        const QString key = QStringLiteral("airtablePersonalAccessToken");
        bool result = false;
        switch (c.action) {
        case Action::set:
            result = KeychainHelper::set(QStringLiteral("v"), key, false);
            break;
        case Action::clear:
            result = KeychainHelper::set(QString(), key, false);
            break;
        case Action::remove:
            result = KeychainHelper::remove(key, false);
            break;
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(fake.store->operations(), c.operations);
    }
}

TEST(KeychainHelper, RemoveDeletesTheItem)
{
    InstalledFake fake;
    fake.put(QStringLiteral("trelloToken"), "secret");
    fake.put(QStringLiteral("trelloApiKey"), "other");

    EXPECT_TRUE(KeychainHelper::remove(QStringLiteral("trelloToken"), false));
    EXPECT_EQ(KeychainHelper::get(QStringLiteral("trelloToken"), false), std::nullopt);
    EXPECT_EQ(KeychainHelper::get(QStringLiteral("trelloApiKey"), false), QStringLiteral("other"));

    EXPECT_TRUE(KeychainHelper::set(QString(), QStringLiteral("trelloApiKey"), false));
    EXPECT_THAT(fake.store->items, IsEmpty());
}

TEST(KeychainHelper, WithoutAStoreNothingIsReadOrWritten)
{
    KeychainHelper::setStore(nullptr);
    EXPECT_EQ(KeychainHelper::get(QStringLiteral("claudeAPIKey"), false), std::nullopt);
    EXPECT_FALSE(KeychainHelper::set(QStringLiteral("v"), QStringLiteral("claudeAPIKey"), false));
    EXPECT_FALSE(KeychainHelper::set(QString(), QStringLiteral("claudeAPIKey"), false));
    EXPECT_FALSE(KeychainHelper::remove(QStringLiteral("claudeAPIKey"), false));

    UserDefaults defaults;
    defaults.set(QStringLiteral("claudeAPIKey"), QStringLiteral("legacy"));
    EXPECT_EQ(KeychainHelper::migrateUserDefaultsString(
                  QStringLiteral("claudeAPIKey"), QStringLiteral("claudeAPIKey"), defaults, false),
        QStringLiteral("legacy"));
    EXPECT_EQ(defaults.string(QStringLiteral("claudeAPIKey")), QStringLiteral("legacy"));
}

TEST(KeychainHelper, MigrationMovesTheDefaultsCopyIntoTheStore)
{
    // Distinct keys, and an unrelated defaults entry under the keychain key's name, show which
    // key each step uses.
    const QString defaultsKey = QStringLiteral("legacyTrelloToken");
    const QString keychainKey = QStringLiteral("trelloToken");
    const QString unrelated = QStringLiteral("unrelated");

    const struct {
        const char* name;
        std::optional<QByteArray> inKeychain;
        std::optional<QString> inDefaults;
        std::map<Operation, Status> scripted;
        bool locked;
        std::optional<QString> expected;
        std::optional<QString> defaultsAfter;
        std::optional<QByteArray> keychainAfter;
    } cases[] = {
        { "in both places", "from keychain", QStringLiteral("from defaults"), {}, false,
            QStringLiteral("from keychain"), std::nullopt, "from keychain" },
        { "in defaults only", std::nullopt, QStringLiteral("legacy"), {}, false, QStringLiteral("legacy"), std::nullopt,
            "legacy" },
        { "in defaults only, store write fails", std::nullopt, QStringLiteral("legacy"),
            { { Operation::add, Status::failure } }, false, QStringLiteral("legacy"), QStringLiteral("legacy"),
            std::nullopt },
        { "in defaults only, store locked", std::nullopt, QStringLiteral("legacy"), {}, true, QStringLiteral("legacy"),
            QStringLiteral("legacy"), std::nullopt },
        { "empty item in the store", "", QStringLiteral("legacy"), {}, false, QStringLiteral("legacy"), std::nullopt,
            "legacy" },
        { "empty defaults text", std::nullopt, QString(), {}, false, std::nullopt, std::nullopt, std::nullopt },
        { "nowhere", std::nullopt, std::nullopt, {}, false, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledFake fake;
        if (c.inKeychain) {
            fake.put(keychainKey, *c.inKeychain);
        }
        fake.store->scripted = c.scripted;
        fake.store->locked = c.locked;
        UserDefaults defaults;
        defaults.set(keychainKey, unrelated);
        if (c.inDefaults) {
            defaults.set(defaultsKey, *c.inDefaults);
        }

        EXPECT_EQ(KeychainHelper::migrateUserDefaultsString(defaultsKey, keychainKey, defaults, false), c.expected);
        EXPECT_EQ(defaults.string(defaultsKey), c.defaultsAfter);
        EXPECT_EQ(defaults.string(keychainKey), unrelated);
        EXPECT_EQ(fake.item(keychainKey), c.keychainAfter);
        EXPECT_EQ(fake.store->unlockPrompts, 0);
    }
}
