/*
 * Checks how the settings object turns stored values into live ones and back: defaults, fallbacks
 * for values it doesn't accept, change signals, key chords and keyring secrets. The fixture swaps
 * the process-wide user defaults and secret store for in-memory ones before a settings object is
 * built, because construction already reads and writes the defaults. Setters for secrets hand the
 * write to a worker, so a test waits through written() before it looks at the fake store. After
 * the alias below the fixture, plain AppSettings means the fixture, and the class under test is
 * spelled ::AppSettings.
 */
#include "App/AppSettings.h"

#include "Cleanup/DefaultCleanupPrompt.h"
#include "Platform/KeychainHelper.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/MainThreadWatchdog.h"

#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Status = SecretStore::Status;
using Operation = FakeSecretStore::Operation;
using Keys = AppSettings::Keys;

// The fake store's items are keyed by service and account together; this is the service half, so
// seeding and lookups must both use it.
const QString service = AppIdentity::bundleIdentifier();

// An in-memory standard user defaults, a fake secret store and a throw-away home for each test.
class AppSettingsFixture : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the temporary home, the defaults and
    // the fake store already exist. The old environment and the old standard defaults are read
    // before they are replaced, since the destructor needs them.
    AppSettingsFixture()
    {
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
            saved.emplace_back(name, qgetenv(name));
        }
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
        previousStandard = UserDefaults::standard();
        UserDefaults::setStandard(defaults);
        KeychainHelper::setStore(secrets);
    }
    // Detaches the fakes from the process-wide holders first, so that the next test doesn't start
    // with this one's store or defaults.
    ~AppSettingsFixture() override
    {
        KeychainHelper::setStore(nullptr);
        UserDefaults::setStandard(previousStandard);
        for (const auto& [name, value] : saved) {
            qputenv(name, value);
        }
    }

    // Once every secret write has answered (they run on a worker).
    static bool written(const ::AppSettings& settings)
    {
        return spinUntil([&] { return !settings.hasPendingSecretWrites(); });
    }
    // Looks straight into the fake's map, so the lookup doesn't show up among the recorded calls.
    // A missing item gives nullopt, which differs from an item stored with an empty value. Use it
    // once written() has returned or after a blocking load, when the worker has no write left to
    // run.
    std::optional<QByteArray> secretItem(const QString& account) const
    {
        const auto it = secrets->items.find({ service, account });
        return it == secrets->items.end() ? std::nullopt : std::optional(it->second);
    }

    QTemporaryDir home;
    std::vector<std::pair<const char*, QByteArray>> saved;
    std::shared_ptr<UserDefaults> previousStandard;
    // Shared with the process-wide holder. A test that replaces this pointer halfway must call
    // setStandard() again, or a settings object built without a store keeps using the old
    // defaults.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
};

using AppSettings = AppSettingsFixture;

TEST_F(AppSettings, FirstLaunchWritesThePublishedSettingsAndTheChords)
{
    // Seeded before construction, because a stored cleanup model kind is what turns meeting
    // transcripts and the what's-new display on when nothing else is stored.
    defaults->set(Keys::selectedCleanupModelKind, QStringLiteral("qwen35_0_8b_q4_k_m"));
    ::AppSettings settings;

    EXPECT_EQ(defaults->object(Keys::cleanupBackend), QVariant(QStringLiteral("localModels")));
    EXPECT_EQ(defaults->object(Keys::frontmostWindowContextEnabled), QVariant(false));
    EXPECT_EQ(defaults->object(Keys::postPasteLearningEnabled), QVariant(true));
    EXPECT_EQ(defaults->object(Keys::ignoreOtherSpeakers), QVariant(false));
    EXPECT_EQ(defaults->object(Keys::playSounds), QVariant(true));
    // These keys stay absent after the first launch. The meeting setting still reads as true
    // below, so its default is worked out on reading and not saved.
    EXPECT_FALSE(defaults->contains(Keys::selectedWikiModelKind));
    EXPECT_FALSE(defaults->contains(Keys::alwaysAllowedPasteApplications));
    EXPECT_FALSE(defaults->contains(Keys::meetingTranscriptEnabled));
    EXPECT_TRUE(settings.meetingTranscriptEnabled());
    EXPECT_TRUE(settings.showWhatsNewAtLaunch());

    // The key codes are spelled out here, while the loop below compares with defaultChord(). A
    // changed default therefore fails here even though the loop would still agree with itself.
    EXPECT_EQ(settings.pushToTalkChord(), (KeyChord { PhysicalKey { 54 }, PhysicalKey { 61 } }));
    EXPECT_EQ(settings.toggleToTalkChord(), (KeyChord { PhysicalKey { 54 }, PhysicalKey { 61 }, PhysicalKey { 49 } }));
    EXPECT_EQ(settings.saffelChatChord(), (KeyChord { PhysicalKey { 54 }, PhysicalKey { 31 } }));
    // A second reader over the same defaults sees just what was persisted, so the loop proves that
    // the chords were written and not merely held by the settings object. It covers the whole
    // enumeration, so a new action needs a default chord that gets stored too.
    const ChordBindingStore reader(defaults);
    for (ChordAction action : allCases<ChordAction>()) {
        EXPECT_EQ(reader.binding(action), ::AppSettings::defaultChord(action));
    }
}

TEST_F(AppSettings, PreferenceSettingsDefaultsAndRoundTrip)
{
    ::AppSettings settings;
    EXPECT_TRUE(settings.cleanupEnabled());
    EXPECT_FALSE(settings.transcriptionLabEnabled());
    EXPECT_EQ(settings.cleanupPrompt(), defaultCleanupPrompt());
    EXPECT_EQ(settings.speechModel(), QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(settings.preferredLanguage(), QStringLiteral("auto"));
    EXPECT_EQ(settings.saffelChatHost(), QStringLiteral("https://api.zo.computer"));
    EXPECT_FALSE(settings.saffelChatEnabled());
    EXPECT_TRUE(settings.saffelChatIncludeScreenContext());
    EXPECT_EQ(settings.trelloDefaultListId(), QString());
    // Nothing is stored here, not even a cleanup model kind, so this default is false, unlike in
    // the first-launch test.
    EXPECT_FALSE(settings.meetingTranscriptEnabled());
    EXPECT_TRUE(settings.meetingAutoDetectEnabled());
    EXPECT_TRUE(settings.meetingWindowFloatsWhileRecording());
    // the 13-line instructions of the final summary, with three em dashes and no closing line feed
    const QString summaryPrompt = settings.meetingSummaryPrompt();
    EXPECT_EQ(summaryPrompt.size(), 1235);
    // An em dash is one UTF-16 unit but three bytes in UTF-8. Three of them add 3 x 2 = 6 bytes,
    // so 1235 units become 1241 bytes, which also means that the rest of the text is plain ASCII.
    EXPECT_EQ(summaryPrompt.toUtf8().size(), 1241);
    // Thirteen pieces mean twelve line feeds; one more at the end would add an empty fourteenth
    // piece.
    EXPECT_EQ(summaryPrompt.split(QLatin1Char('\n')).size(), 13);
    EXPECT_EQ(summaryPrompt.count(QChar(0x2014)), 3);
    EXPECT_TRUE(
        summaryPrompt.startsWith(QStringLiteral("You are summarizing a meeting. You will receive a transcript")));
    EXPECT_TRUE(
        summaryPrompt.endsWith(QStringLiteral("- Write in present tense for facts, past tense for what happened")));
    EXPECT_EQ(settings.claudeAPIModel(), QStringLiteral("claude-sonnet-4-6"));
    EXPECT_TRUE(settings.pauseMediaWhileRecording());
    EXPECT_FALSE(settings.hasSetLaunchAtLogin());
    EXPECT_FALSE(settings.onboardingCompleted());
    EXPECT_FALSE(settings.hasSeenMeetingTranscriptAnnouncement());
    EXPECT_EQ(settings.appTheme(), QStringLiteral("current"));
    EXPECT_FALSE(settings.skipConsentDialog());
    EXPECT_FALSE(settings.wikiProposalsLastGeneratedAt().has_value());
    EXPECT_FALSE(settings.showWhatsNewAtLaunch());

    // Each one is stored at once under its own key, and read back from the store every time.
    settings.setCleanupEnabled(false);
    settings.setPreferredLanguage(QStringLiteral("de"));
    settings.setAppTheme(QStringLiteral("space"));
    settings.setPauseMediaWhileRecording(false);
    settings.setOnboardingCompleted(true);
    // A whole number of seconds in UTC, so the comparison after the round trip doesn't depend on
    // the local time zone or on fractions of a second.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    settings.setWikiProposalsLastGeneratedAt(when);
    EXPECT_EQ(defaults->object(Keys::cleanupEnabled), QVariant(false));
    EXPECT_EQ(defaults->object(Keys::preferredLanguage), QVariant(QStringLiteral("de")));
    EXPECT_EQ(defaults->object(Keys::appTheme), QVariant(QStringLiteral("space")));
    EXPECT_EQ(defaults->object(Keys::onboardingCompleted), QVariant(true));
    EXPECT_EQ(settings.wikiProposalsLastGeneratedAt(), when);
    // Written behind the settings object's back: the getter must return the new value, so caching
    // this setting in a member would break the next check.
    defaults->set(Keys::speechModel, QStringLiteral("tiny"));
    EXPECT_EQ(settings.speechModel(), QStringLiteral("tiny"));
    EXPECT_FALSE(settings.pauseMediaWhileRecording());
}

// Read together, the rows give two rules. A stored meeting value wins; without one, the setting
// follows whether a cleanup model kind is stored. What's-new needs a cleanup kind and an
// announcement not yet seen, whatever the meeting value: with an explicit false and a cleanup kind
// it still shows, and with an explicit true but no kind it doesn't.
TEST_F(AppSettings, MeetingDefaultAndWhatsNewFollowTheFirstRunRules)
{
    struct Row {
        const char* name;
        std::optional<bool> storedMeeting;
        bool hasCleanupKind;
        bool seenAnnouncement;
        bool meeting;
        bool whatsNew;
    };
    for (const Row& row : { Row { "fresh without a cleanup kind", std::nullopt, false, false, false, false },
             Row { "fresh with a cleanup kind", std::nullopt, true, false, true, true },
             Row { "explicit false wins", false, true, false, false, true },
             Row { "explicit true wins", true, false, false, true, false },
             Row { "announcement seen", std::nullopt, true, true, true, false } }) {
        SCOPED_TRACE(row.name);
        // Each row gets new defaults, installed before construction; otherwise the keys set by an
        // earlier row would still count in the later ones.
        defaults = std::make_shared<UserDefaults>();
        UserDefaults::setStandard(defaults);
        if (row.storedMeeting) {
            defaults->set(Keys::meetingTranscriptEnabled, *row.storedMeeting);
        }
        if (row.hasCleanupKind) {
            defaults->set(Keys::selectedCleanupModelKind, QStringLiteral("qwen35_2b_q4_k_m"));
        }
        if (row.seenAnnouncement) {
            defaults->set(Keys::hasSeenMeetingTranscriptAnnouncement, true);
        }
        ::AppSettings settings;
        EXPECT_EQ(settings.meetingTranscriptEnabled(), row.meeting);
        EXPECT_EQ(settings.showWhatsNewAtLaunch(), row.whatsNew);
        // The default is not written.
        EXPECT_EQ(defaults->contains(Keys::meetingTranscriptEnabled), row.storedMeeting.has_value());
    }
}

// With a store passed in, the published settings are read from and written to that store. The
// values seeded for the switches are the opposite of their defaults, so a setting that ignored the
// store would fail.
TEST_F(AppSettings, PublishedSettingsResolveFromTheCleanupStore)
{
    auto store = std::make_shared<UserDefaults>();
    store->set(Keys::cleanupBackend, QStringLiteral("openAI"));
    store->set(Keys::frontmostWindowContextEnabled, true);
    store->set(Keys::postPasteLearningEnabled, false);
    store->set(Keys::ignoreOtherSpeakers, true);
    store->set(Keys::playSounds, false);
    store->set(Keys::selectedWikiModelKind, QStringLiteral("gemma4_12b_it_optiq_4bit_mlx"));
    ::AppSettings settings(store);

    EXPECT_EQ(settings.cleanupBackend(), CleanupBackendOption::localModels);
    // The stored "openAI" is replaced in the store during construction, not just mapped in memory.
    // The wiki model kind below is treated differently: it falls back in memory and leaves the
    // stored text alone.
    EXPECT_EQ(store->object(Keys::cleanupBackend), QVariant(QStringLiteral("localModels")));
    EXPECT_TRUE(settings.frontmostWindowContextEnabled());
    EXPECT_FALSE(settings.postPasteLearningEnabled());
    EXPECT_TRUE(settings.ignoreOtherSpeakers());
    EXPECT_FALSE(settings.playSounds());
    EXPECT_EQ(settings.selectedWikiModelKind(), LocalCleanupModelKind::qwen35_4b_q4_k_m);
    // The stored string stays until the property is set.
    EXPECT_EQ(store->object(Keys::selectedWikiModelKind), QVariant(QStringLiteral("gemma4_12b_it_optiq_4bit_mlx")));
    // Nothing of these went to the standard user defaults.
    EXPECT_FALSE(defaults->contains(Keys::cleanupBackend));

    // An explicit set is what finally replaces the old string in the store.
    settings.setSelectedWikiModelKind(LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m);
    EXPECT_EQ(store->object(Keys::selectedWikiModelKind), QVariant(QStringLiteral("deepseek_r1_qwen_7b_q4_k_m")));
}

// The wiki model falls back to qwen35_4b_q4_k_m when nothing is stored, when the name is unknown
// and when its case differs, since names are compared exactly. The gemma4 name falls back as well,
// while the last two rows are accepted as they stand.
TEST_F(AppSettings, WikiModelKindResolution)
{
    struct Row {
        std::optional<QString> stored;
        LocalCleanupModelKind kind;
    };
    for (const Row& row :
        { Row { std::nullopt, LocalCleanupModelKind::qwen35_4b_q4_k_m },
            Row { QStringLiteral("nonsense"), LocalCleanupModelKind::qwen35_4b_q4_k_m },
            Row { QStringLiteral("QWEN35_2B_Q4_K_M"), LocalCleanupModelKind::qwen35_4b_q4_k_m },
            Row { QStringLiteral("gemma4_12b_it_optiq_4bit_mlx"), LocalCleanupModelKind::qwen35_4b_q4_k_m },
            Row { QStringLiteral("qwen35_2b_q4_k_m"), LocalCleanupModelKind::qwen35_2b_q4_k_m },
            Row { QStringLiteral("deepseek_r1_qwen_7b_q4_k_m"), LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m } }) {
        auto store = std::make_shared<UserDefaults>();
        if (row.stored) {
            store->set(Keys::selectedWikiModelKind, *row.stored);
        }
        // The temporary settings object resolves the kind while it is built, so each row needs its
        // own store. The row's stored text, or "none", labels a failure.
        EXPECT_EQ(::AppSettings(store).selectedWikiModelKind(), row.kind) << row.stored.value_or("none").toStdString();
    }
}

TEST_F(AppSettings, PublishedSettersAnnounceThenWrite)
{
    auto store = std::make_shared<UserDefaults>();
    ::AppSettings settings(store);
    int sounds = 0;
    // Keeps the values the signal carries and not just a count, so the check below proves that
    // listeners are handed the new value.
    std::vector<bool> learning;
    int wiki = 0;
    QObject::connect(&settings, &::AppSettings::playSoundsChanged, [&] { ++sounds; });
    QObject::connect(
        &settings, &::AppSettings::postPasteLearningEnabledChanged, [&](bool enabled) { learning.push_back(enabled); });
    QObject::connect(&settings, &::AppSettings::selectedWikiModelKindChanged, [&] { ++wiki; });

    settings.setPlaySounds(false);
    settings.setPlaySounds(false); // every set is announced
    settings.setPostPasteLearningEnabled(false);
    // No listener is attached for this setter or the next; their effect is checked through the
    // store and through a second settings object.
    settings.setFrontmostWindowContextEnabled(true);
    settings.setIgnoreOtherSpeakers(true);
    settings.setSelectedWikiModelKind(LocalCleanupModelKind::qwen35_0_8b_q4_k_m);

    // Two sets of the same value give two signals: the setter doesn't compare with the current
    // value, so a listener must cope with repeats.
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(learning, std::vector<bool> { false });
    EXPECT_EQ(wiki, 1);
    EXPECT_EQ(store->object(Keys::playSounds), QVariant(false));
    EXPECT_EQ(store->object(Keys::postPasteLearningEnabled), QVariant(false));
    EXPECT_EQ(store->object(Keys::frontmostWindowContextEnabled), QVariant(true));
    EXPECT_EQ(store->object(Keys::ignoreOtherSpeakers), QVariant(true));

    // A new run reads what was written.
    ::AppSettings again(store);
    EXPECT_FALSE(again.playSounds());
    EXPECT_FALSE(again.postPasteLearningEnabled());
    EXPECT_TRUE(again.frontmostWindowContextEnabled());
    EXPECT_TRUE(again.ignoreOtherSpeakers());
    EXPECT_EQ(again.selectedWikiModelKind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
}

// The first settings object lives in an inner block and is gone before the bytes are checked, so
// the list read at the end can only have come from the store.
TEST_F(AppSettings, AlwaysAllowedPasteApplicationsRoundTripInOrder)
{
    auto store = std::make_shared<UserDefaults>();
    const QList<PasteTargetApplication> apps { { QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal") },
        { QStringLiteral("firefox"), QStringLiteral("Firefox") } };
    {
        ::AppSettings settings(store);
        EXPECT_TRUE(settings.alwaysAllowedPasteApplications().isEmpty());
        settings.setAlwaysAllowedPasteApplications(apps);
        EXPECT_TRUE(settings.isPasteApplicationAlwaysAllowed(QStringLiteral("firefox")));
        // The lookup goes by bundle identifier and respects case: "firefox" is the identifier,
        // "Firefox" only the display name. A null identifier matches no entry.
        EXPECT_FALSE(settings.isPasteApplicationAlwaysAllowed(QStringLiteral("Firefox")));
        EXPECT_FALSE(settings.isPasteApplicationAlwaysAllowed(QString()));
    }
    const auto data = store->data(Keys::alwaysAllowedPasteApplications);
    ASSERT_TRUE(data.has_value());
    // Compared byte for byte: compact JSON, with the entries in the order they were given.
    // Renaming a key or changing the layout would fail here, and lists that are already stored
    // depend on the same format.
    EXPECT_EQ(*data,
        QByteArray(R"([{"bundleIdentifier":"org.gnome.Terminal","displayName":"Terminal"},)"
                   R"({"bundleIdentifier":"firefox","displayName":"Firefox"}])"));
    EXPECT_EQ(::AppSettings(store).alwaysAllowedPasteApplications(), apps);
}

TEST_F(AppSettings, CorruptAlwaysAllowedDataGivesAnEmptyListThatTheNextChangeOverwrites)
{
    // The four values are text that isn't JSON, an object where an array belongs, an array whose
    // second entry has a number as identifier, and valid JSON stored as a string instead of bytes.
    // The third shows that one bad entry discards the whole list, the good entry included.
    for (const QVariant& corrupt :
        { QVariant(QByteArray("not json")), QVariant(QByteArray(R"({"bundleIdentifier":"a","displayName":"A"})")),
            QVariant(QByteArray(R"([{"bundleIdentifier":"a","displayName":"A"},{"bundleIdentifier":3}])")),
            QVariant(QStringLiteral(R"([{"bundleIdentifier":"a","displayName":"A"}])")) }) {
        SCOPED_TRACE(corrupt.toString().toStdString());
        auto store = std::make_shared<UserDefaults>();
        store->set(Keys::alwaysAllowedPasteApplications, corrupt);
        ::AppSettings settings(store);
        EXPECT_TRUE(settings.alwaysAllowedPasteApplications().isEmpty());
        EXPECT_EQ(store->object(Keys::alwaysAllowedPasteApplications), corrupt); // left alone until a change

        settings.setAlwaysAllowedPasteApplications({ { QStringLiteral("kitty"), QStringLiteral("kitty") } });
        // One entry means that the new list replaced the corrupt value and wasn't merged with
        // anything salvaged from it.
        EXPECT_EQ(::AppSettings::loadAlwaysAllowedPasteApplications(*store).size(), 1);
    }
}

TEST_F(AppSettings, StoredChordsAreUsedAndMissingOnesDefault)
{
    const KeyChord stored { PhysicalKey::leftControl, PhysicalKey::space };
    // Stored before the settings object exists, so construction finds this chord and must leave it
    // as it is while it fills in the other two.
    ASSERT_TRUE(ChordBindingStore(defaults).setBinding(stored, ChordAction::toggleToTalk));
    ::AppSettings settings;
    EXPECT_EQ(settings.pushToTalkChord(), ::AppSettings::defaultPushToTalkChord);
    EXPECT_EQ(settings.toggleToTalkChord(), stored);
    EXPECT_EQ(settings.saffelChatChord(), ::AppSettings::defaultSaffelChatChord);
    const ChordBindingStore reader(defaults);
    // The missing defaults are also written to the store, not just returned by the getters.
    EXPECT_EQ(reader.binding(ChordAction::pushToTalk), ::AppSettings::defaultPushToTalkChord);
    EXPECT_EQ(reader.binding(ChordAction::saffelChat), ::AppSettings::defaultSaffelChatChord);
}

TEST_F(AppSettings, ADuplicateStoredChordSkipsOnlyThatWriteBack)
{
    // Toggle-to-talk was stored with the default push-to-talk keys, and push-to-talk has nothing
    // stored: writing the default push-to-talk back is refused, the others still go in.
    ASSERT_TRUE(
        ChordBindingStore(defaults).setBinding(::AppSettings::defaultPushToTalkChord, ChordAction::toggleToTalk));
    ::AppSettings settings;
    // The binding store refuses a chord that another action already holds. Construction has to go
    // on after that refusal: push-to-talk stays unstored, toggle-to-talk keeps its keys, and the
    // chat default is still written.
    const ChordBindingStore reader(defaults);
    EXPECT_FALSE(reader.binding(ChordAction::pushToTalk).has_value());
    EXPECT_EQ(reader.binding(ChordAction::toggleToTalk), ::AppSettings::defaultPushToTalkChord);
    EXPECT_EQ(reader.binding(ChordAction::saffelChat), ::AppSettings::defaultSaffelChatChord);
}

TEST_F(AppSettings, ShortcutBindingsHoldTheChatChordOnlyWhenEnabledOrRecording)
{
    ::AppSettings settings;
    // Two bindings are push-to-talk and toggle-to-talk. The chat chord joins them when the
    // argument is true or the chat is enabled, so after the chat is enabled even a false argument
    // gives the full default set.
    EXPECT_EQ(settings.shortcutBindings(false).size(), 2u);
    EXPECT_FALSE(settings.shortcutBindings(false).contains(ChordAction::saffelChat));
    EXPECT_EQ(settings.shortcutBindings(true).size(), 3u);
    settings.setSaffelChatEnabled(true);
    EXPECT_EQ(settings.shortcutBindings(false), ::AppSettings::defaultShortcutBindings());

    std::vector<ChordAction> changed;
    QObject::connect(&settings, &::AppSettings::chordChanged, [&](ChordAction action) { changed.push_back(action); });
    const KeyChord chord { PhysicalKey::rightControl };
    settings.setChord(ChordAction::pushToTalk, chord);
    // The same chord again: it is announced a second time, as with the other setters that don't
    // compare.
    settings.setChord(ChordAction::pushToTalk, chord);
    EXPECT_EQ(changed, (std::vector<ChordAction> { ChordAction::pushToTalk, ChordAction::pushToTalk }));
    EXPECT_EQ(settings.shortcutBindings(false).at(ChordAction::pushToTalk), chord);
}

TEST_F(AppSettings, SecretsAreEmptyUntilLoadedAndSettingWritesTheKeychain)
{
    // Seeded to show that construction doesn't read the keyring: the getter stays empty and no
    // call is recorded, although a value is there.
    secrets->items[{ service, Keys::trelloToken }] = "stored";
    ::AppSettings settings;
    EXPECT_EQ(settings.trelloToken(), QString());
    EXPECT_TRUE(secrets->calls.empty());

    settings.setTrelloToken(QStringLiteral("t0ken"));
    ASSERT_TRUE(written(settings));
    EXPECT_EQ(secretItem(Keys::trelloToken), QByteArray("t0ken"));
    // This reference is used only before the next write, which adds to the same list of calls.
    const auto& last = secrets->calls.back();
    EXPECT_EQ(last.account, Keys::trelloToken);
    // A write must not bring up an unlock prompt, as it can be set off by an ordinary edit.
    EXPECT_FALSE(last.allowUserInteraction);

    // An empty value means deletion: the item is removed and not overwritten with an empty one,
    // and a successful removal leaves no error.
    settings.setTrelloToken(QString());
    ASSERT_TRUE(written(settings));
    EXPECT_FALSE(secretItem(Keys::trelloToken).has_value());
    EXPECT_EQ(secrets->calls.back().operation, Operation::remove);
    EXPECT_FALSE(settings.keychainError(Keys::trelloToken).has_value());
}

TEST_F(AppSettings, AFailedKeychainWriteOrDeleteIsPublishedPerAccount)
{
    ::AppSettings settings;
    // Collects the account named by each signal, so that the check after the first failure shows
    // one announcement, for the account that failed.
    QStringList errors;
    QObject::connect(
        &settings, &::AppSettings::keychainErrorChanged, [&](const QString& account) { errors.append(account); });
    // While the fake is locked, writes and removals both fail, which gives the two error texts
    // below.
    secrets->locked = true;

    settings.setSaffelChatApiKey(QStringLiteral("sk-1"));
    EXPECT_EQ(settings.saffelChatApiKey(), QStringLiteral("sk-1")); // kept in memory
    ASSERT_TRUE(written(settings));
    EXPECT_EQ(settings.keychainError(Keys::saffelChatApiKey),
        QStringLiteral("The chat API key was not saved: The keyring is locked. Unlock it (log in again, or open your "
                       "password manager), then save again."));
    EXPECT_FALSE(settings.keychainError(Keys::trelloApiKey).has_value());
    EXPECT_EQ(errors, QStringList { Keys::saffelChatApiKey });

    // Put into the map directly, past the lock, so there is something to remove. The failed
    // removal must leave this value in place and must report its own text, not the one for a
    // failed save.
    secrets->items[{ service, Keys::trelloApiKey }] = "old";
    settings.setTrelloApiKey(QString());
    ASSERT_TRUE(written(settings));
    EXPECT_EQ(settings.keychainError(Keys::trelloApiKey),
        QStringLiteral("The Trello API key could not be removed from the keyring."));
    EXPECT_EQ(secretItem(Keys::trelloApiKey), QByteArray("old"));

    // Unlocked: the next write succeeds and clears that account's error only.
    secrets->locked = false;
    // Setting a value again is the way to retry: no write is repeated on its own in this test
    // after the unlock, and the Trello error stays because that account isn't written again.
    settings.setSaffelChatApiKey(QStringLiteral("sk-2"));
    ASSERT_TRUE(written(settings));
    EXPECT_FALSE(settings.keychainError(Keys::saffelChatApiKey).has_value());
    EXPECT_TRUE(settings.keychainError(Keys::trelloApiKey).has_value());
    EXPECT_EQ(secretItem(Keys::saffelChatApiKey), QByteArray("sk-2"));

    // A scripted store failure counts as well.
    secrets->scripted[Operation::update] = Status::failure;
    // Nothing is stored for this account, yet the scripted update failure is enough to give an
    // error: a write tries an update first, and this status is not taken as a missing item.
    settings.setTrelloToken(QStringLiteral("x"));
    ASSERT_TRUE(written(settings));
    EXPECT_TRUE(settings.keychainError(Keys::trelloToken).has_value());
}

// A keyring that takes its time (a daemon that answers slowly, a collection being unlocked): a key
// typed key by key holds the main thread for none of it. The writes run on a worker, in order; a
// value replaced before its write ran is not written, and the last value typed is the one stored.
TEST_F(AppSettings, ASlowKeyringNeverHoldsTheMainThreadAndTheLastValueTypedIsStored)
{
    ::AppSettings settings;
    // Each keyring operation takes 300 ms, so a single one on the main thread would exceed the 100
    // ms allowed for the largest gap below.
    secrets->beforeOperation = [](Operation) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    const Qt::HANDLE mainThread = QThread::currentThreadId();
    MainThreadWatchdog watchdog;
    const QStringList typed { QStringLiteral("s"), QStringLiteral("sk"), QStringLiteral("sk-"),
        QStringLiteral("sk-9") };
    // Events are drained after each value, as they would be between key presses, so the main loop
    // gets its turn while the worker is still busy with an earlier value.
    for (const QString& value : typed) {
        settings.setSaffelChatApiKey(value);
        drainEvents();
    }
    // A second account joins the queue; replacing values of the first account must not drop this
    // write.
    settings.setTrelloApiKey(QStringLiteral("trello"));
    EXPECT_EQ(settings.saffelChatApiKey(), QStringLiteral("sk-9")) << "the value is there at once";
    ASSERT_TRUE(written(settings));
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(secretItem(Keys::saffelChatApiKey), QByteArray("sk-9"));
    EXPECT_EQ(secretItem(Keys::trelloApiKey), QByteArray("trello"));
    EXPECT_FALSE(settings.keychainError(Keys::saffelChatApiKey).has_value());
    QStringList chatWrites;
    // Walks a copy of the calls and reduces them to the distinct chat key values written. A new
    // value is first tried as an update and then added if no item exists, so equal neighbours
    // count as one write.
    for (const auto& call : secrets->callsSnapshot()) {
        EXPECT_NE(call.thread, mainThread) << "the keyring was called on the main thread";
        if ((call.operation == Operation::update || call.operation == Operation::add)
            && call.account == Keys::saffelChatApiKey
            && (chatWrites.isEmpty() || chatWrites.last() != QString::fromUtf8(call.value))) {
            chatWrites << QString::fromUtf8(call.value); // an update and its add are one write
        }
    }
    ASSERT_FALSE(chatWrites.isEmpty());
    EXPECT_EQ(chatWrites.last(), QStringLiteral("sk-9"));
    // At most two: the worker may already have begun writing "s" when the rest arrives, and then
    // "sk-9" is the only value left. A third entry would mean that a replaced value was written
    // after all.
    EXPECT_LE(chatWrites.size(), 2) << chatWrites.join(QLatin1Char(' ')).toStdString() << ": replaced values written";
    // Positions in the typed list must rise, for example "s" at 0 and then "sk-9" at 3.
    for (qsizetype i = 1; i < chatWrites.size(); ++i) {
        EXPECT_LT(typed.indexOf(chatWrites[i - 1]), typed.indexOf(chatWrites[i])) << "written out of order";
    }
}

TEST_F(AppSettings, LoadingTheKeysReadsAndMigratesWithoutWritingBack)
{
    secrets->items[{ service, Keys::saffelChatApiKey }] = "sk-chat";
    defaults->set(Keys::trelloApiKey, QStringLiteral("legacy-key")); // an older version's plain copy
    ::AppSettings settings;

    // The result is not a success flag. In these tests it is true when the load itself had to
    // decide and store the chat switch, and false when that switch was already stored or the keys
    // were already loaded.
    EXPECT_TRUE(settings.loadStoredIntegrationKeysIfNeeded());
    EXPECT_EQ(settings.saffelChatApiKey(), QStringLiteral("sk-chat"));
    EXPECT_EQ(settings.trelloApiKey(), QStringLiteral("legacy-key"));
    EXPECT_EQ(settings.trelloToken(), QString());
    // The plain copy moved into the keychain; nothing else was written.
    EXPECT_EQ(secretItem(Keys::trelloApiKey), QByteArray("legacy-key"));
    EXPECT_FALSE(defaults->contains(Keys::trelloApiKey));
    EXPECT_FALSE(secretItem(Keys::trelloToken).has_value());
    // Accounts other than the migrated one may be read or removed but never added or updated:
    // loading a key must not write the same key back.
    for (const auto& call : secrets->calls) {
        if (call.account != Keys::trelloApiKey) {
            EXPECT_TRUE(call.operation == Operation::copy || call.operation == Operation::remove)
                << call.account.toStdString();
        }
    }
    // Never stored: the chat turns on because its key is there.
    EXPECT_TRUE(settings.saffelChatEnabled());
    EXPECT_EQ(defaults->object(Keys::saffelChatEnabled), QVariant(true));

    // Once per run.
    const auto callsBefore = secrets->calls.size();
    EXPECT_FALSE(settings.loadStoredIntegrationKeysIfNeeded());
    EXPECT_EQ(secrets->calls.size(), callsBefore);
}

// The app's own load: the keyring is read on a worker while the main thread stays free; what waits
// for the keys runs once they are in, in the order it asked, unless its object has gone; a key
// typed meanwhile is the one kept and written.
TEST_F(AppSettings, TheKeysLoadOffTheMainThreadAndAKeyTypedMeanwhileIsKept)
{
    secrets->items[{ service, Keys::saffelChatApiKey }] = "sk-stored";
    secrets->items[{ service, Keys::trelloApiKey }] = "trello-stored";
    // The delay keeps the load unfinished while the waits are registered, the object is deleted
    // and a key is typed.
    secrets->beforeOperation
        = [](FakeSecretStore::Operation) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    ::AppSettings settings;
    QStringList ran;
    MainThreadWatchdog watchdog;
    // No other call in this test asks for the keys, so registering a wait is what starts the load.
    // Passing nullptr ties the wait to no object, so nothing can cancel it.
    settings.whenStoredIntegrationKeysLoaded(
        nullptr, [&] { ran << QStringLiteral("1 ") + settings.saffelChatApiKey(); });
    // Registered between the two other waits and deleted before the keyring answers, so its
    // callback must be dropped without disturbing the order of its neighbours.
    auto* gone = new QObject;
    settings.whenStoredIntegrationKeysLoaded(gone, [&] { ran << QStringLiteral("gone"); });
    settings.whenStoredIntegrationKeysLoaded(nullptr, [&] { ran << QStringLiteral("2 ") + settings.trelloApiKey(); });
    delete gone;
    EXPECT_TRUE(ran.isEmpty()) << "nothing runs before the keyring has answered";
    EXPECT_FALSE(settings.didLoadStoredIntegrationKeys());
    // Typed while the load is under way. The stored "sk-stored" arrives later and must not replace
    // it, neither in memory nor in the keyring.
    settings.setSaffelChatApiKey(QStringLiteral("sk-typed"));

    ASSERT_TRUE(spinUntil([&] { return settings.didLoadStoredIntegrationKeys(); }, std::chrono::seconds(20)));
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    // The first wait already sees the typed key, so the loaded values are merged with typed ones
    // before the waiting callbacks run.
    EXPECT_EQ(ran, (QStringList { QStringLiteral("1 sk-typed"), QStringLiteral("2 trello-stored") }));
    EXPECT_EQ(settings.saffelChatApiKey(), QStringLiteral("sk-typed"));
    EXPECT_EQ(settings.trelloApiKey(), QStringLiteral("trello-stored"));
    EXPECT_TRUE(settings.saffelChatEnabled()) << "never stored: on, as a key is there";

    secrets->beforeOperation = nullptr;
    ASSERT_TRUE(written(settings));
    EXPECT_EQ(secretItem(Keys::saffelChatApiKey), QByteArray("sk-typed"));
    for (const FakeSecretStore::Call& call : secrets->callsSnapshot()) {
        EXPECT_NE(call.thread, QThread::currentThreadId()) << "the keyring is asked off the main thread";
    }
    // once in, a wait runs at once, and nothing is read again
    const auto callsBefore = secrets->callsSnapshot().size();
    // Checked without spinning the event loop, so a callback registered after the load must run
    // inside the call itself and not be queued.
    bool atOnce = false;
    settings.whenStoredIntegrationKeysLoaded(nullptr, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    EXPECT_FALSE(settings.loadStoredIntegrationKeysIfNeeded());
    EXPECT_EQ(secrets->callsSnapshot().size(), callsBefore);
}

TEST_F(AppSettings, AFailedMigrationKeepsThePlainCopyForTheNextRun)
{
    defaults->set(Keys::trelloToken, QStringLiteral("legacy-token"));
    // The keyring has no item for this account, so the migration has to add one, and that step is
    // made to fail.
    secrets->scripted[Operation::add] = Status::failure;
    ::AppSettings settings;
    settings.loadStoredIntegrationKeysIfNeeded();
    // The key is usable in this run although it couldn't be moved. The plain copy may be deleted
    // only once the keyring has accepted the value; otherwise a failed add would lose the key.
    EXPECT_EQ(settings.trelloToken(), QStringLiteral("legacy-token"));
    EXPECT_EQ(defaults->object(Keys::trelloToken), QVariant(QStringLiteral("legacy-token")));
}

TEST_F(AppSettings, AnExplicitChatSettingSurvivesTheKeyLoad)
{
    // The key is set against the switch: a key is there when the switch is stored as false, and an
    // empty one when it is true. Deriving the switch from the key would therefore be wrong in both
    // rounds.
    for (const bool stored : { false, true }) {
        defaults = std::make_shared<UserDefaults>();
        UserDefaults::setStandard(defaults);
        defaults->set(Keys::saffelChatEnabled, stored);
        secrets->items[{ service, Keys::saffelChatApiKey }] = stored ? QByteArray() : QByteArray("sk-chat");
        ::AppSettings settings;
        // False, because an explicit choice was stored and the load had nothing to decide.
        EXPECT_FALSE(settings.loadStoredIntegrationKeysIfNeeded());
        EXPECT_EQ(settings.saffelChatEnabled(), stored);
    }
    // Never stored and no key: the chat stays off, and that is now stored.
    defaults = std::make_shared<UserDefaults>();
    UserDefaults::setStandard(defaults);
    // The fake store is shared by all rounds of this test, so the item left by the loop must go
    // before the case without any key.
    secrets->items.clear();
    ::AppSettings settings;
    // True even though the chat ends up off: the load made the decision and stored it, so later
    // runs find an explicit false.
    EXPECT_TRUE(settings.loadStoredIntegrationKeysIfNeeded());
    EXPECT_FALSE(settings.saffelChatEnabled());
    EXPECT_EQ(defaults->object(Keys::saffelChatEnabled), QVariant(false));
}

// These two setters announce each call, even with an unchanged value, and store the text as given.
// The counters are kept apart to show that a theme change doesn't raise the speech model's signal.
TEST_F(AppSettings, SpeechModelAndThemeAnnounceEverySet)
{
    ::AppSettings settings;
    int speechModelChanges = 0;
    int themeChanges = 0;
    QObject::connect(&settings, &::AppSettings::speechModelChanged, [&] { ++speechModelChanges; });
    QObject::connect(&settings, &::AppSettings::appThemeChanged, [&] { ++themeChanges; });

    settings.setSpeechModel(QStringLiteral("openai_whisper-base"));
    EXPECT_EQ(speechModelChanges, 1);
    EXPECT_EQ(defaults->object(Keys::speechModel), QVariant(QStringLiteral("openai_whisper-base")));
    settings.setSpeechModel(QStringLiteral("openai_whisper-base")); // the same value is announced too
    EXPECT_EQ(speechModelChanges, 2);

    settings.setAppTheme(QStringLiteral("windows95"));
    settings.setAppTheme(QStringLiteral("windows95"));
    EXPECT_EQ(themeChanges, 2);
    EXPECT_EQ(speechModelChanges, 2);
    EXPECT_EQ(settings.appTheme(), QStringLiteral("windows95"));
}

} // namespace
