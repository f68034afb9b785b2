/*
 * Keeps the app's settings and moves them between memory, the user defaults and the keyring.
 * Preference settings have no copy in memory: each getter reads the standard defaults and falls
 * back to a default value. Published settings are read once by the constructor, live in members
 * and are written to cleanupSettingsDefaults_, which can be a different store. Secrets are held in
 * memory, filled by one load from the keyring, either blocking or on a worker, and written back
 * through a queue whose answers become the published keyring errors. Chords change in memory first
 * and reach their store only through persistShortcutBindings().
 */
#include "App/AppSettings.h"

#include "Cleanup/DefaultCleanupPrompt.h"
#include "Platform/KeychainHelper.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "Transcription/SpeechModelCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>

namespace {

std::shared_ptr<UserDefaults> standard()
{
    return UserDefaults::standard();
}

// contains() separates a stored false from a key that was never written; only the latter gets the
// fallback.
bool readBool(const QString& key, bool fallback)
{
    const auto defaults = standard();
    return defaults->contains(key) ? defaults->boolValue(key) : fallback;
}

// The fallback is not written to the store, so a changed default reaches users who never set the
// key.
QString readString(const QString& key, const QString& fallback)
{
    return standard()->string(key).value_or(fallback);
}

void write(const QString& key, const QVariant& value)
{
    standard()->set(key, value);
}

// Gives the words for the keyring error messages. An account that is neither of the first two is
// called the Trello token, so a new account needs its own branch.
QString secretLabel(const QString& account)
{
    if (account == AppSettings::Keys::saffelChatApiKey) {
        return QStringLiteral("chat API key");
    }
    if (account == AppSettings::Keys::trelloApiKey) {
        return QStringLiteral("Trello API key");
    }
    return QStringLiteral("Trello token");
}

} // namespace

// Runs during static initialisation, before main(), so defaultModelID() must not rely on a
// non-local static of another source file: the order between files is not fixed.
const QString AppSettings::defaultSpeechModel = SpeechModelCatalog::defaultModelID();
// The chat service's hosted API, as its documentation gives it.
const QString AppSettings::defaultSaffelChatHost = QStringLiteral("https://api.zo.computer");
// The instructions the final summary of a meeting is written from, while nothing is stored.
const QString AppSettings::defaultMeetingSummaryPrompt = QStringLiteral(
    "You are summarizing a meeting. You will receive a transcript and optionally the user's own notes taken during the "
    "meeting. Read both carefully, then produce a structured summary organized by topic.\n"
    "\n"
    "Rules:\n"
    "- If the user wrote notes, treat them as a guide \u2014 they highlight what mattered most. Ensure those topics "
    "are covered prominently and expand on them with details from the transcript.\n"
    "- Use ### headings for each major topic discussed (e.g., \"### Product Update\", \"### Hiring Plan\", \"### Q3 "
    "Budget\")\n"
    "- Under each topic, use concise bullet points capturing key facts, decisions, numbers, names, and dates\n"
    "- Include a \"### Next Steps\" section at the end with any action items or follow-ups mentioned, using checkbox "
    "format: - [ ] Task \u2014 Owner\n"
    "- If the meeting is a 1:1 or introductory call, organize by the person/company discussed and what was learned\n"
    "- If the meeting is a group discussion or brainstorm, organize by the themes that emerged\n"
    "- Do NOT use generic headings like \"Discussion Points\" or \"Key Takeaways\" \u2014 use specific topic names "
    "from the actual conversation\n"
    "- Do NOT include filler, pleasantries, or off-topic chatter\n"
    "- Keep bullets factual and specific\n"
    "- Write in present tense for facts, past tense for what happened");
// Used while no model is stored; a stored choice wins over a later change of this value.
const QString AppSettings::defaultClaudeAPIModel = QStringLiteral("claude-sonnet-4-6");

const KeyChord AppSettings::defaultPushToTalkChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt };
// The push-to-talk keys plus space: someone pressing this chord holds the whole push-to-talk chord
// on the way, so the two must be matched together.
const KeyChord AppSettings::defaultToggleToTalkChord { PhysicalKey::rightSuper, PhysicalKey::rightAlt,
    PhysicalKey::space };
const KeyChord AppSettings::defaultSaffelChatChord { PhysicalKey::rightSuper, PhysicalKey::o };

// The order matters. Both loads build their values in this order and takeStoredIntegrationKeys()
// pairs them by index. An account added here also needs a branch in secretSlot(), secret() and
// secretLabel().
const QStringList& AppSettings::keychainAccounts()
{
    static const QStringList accounts { Keys::saffelChatApiKey, Keys::trelloApiKey, Keys::trelloToken };
    return accounts;
}

ChordBindings AppSettings::defaultShortcutBindings()
{
    return { { ChordAction::pushToTalk, defaultPushToTalkChord },
        { ChordAction::toggleToTalk, defaultToggleToTalkChord }, { ChordAction::saffelChat, defaultSaffelChatChord } };
}

// The chat chord is returned after the switch, so every path returns a value. There is no default
// label, which lets a compiler warn about an unhandled action; such an action would get the chat
// chord.
const KeyChord& AppSettings::defaultChord(ChordAction action)
{
    switch (action) {
    case ChordAction::pushToTalk:
        return defaultPushToTalkChord;
    case ChordAction::toggleToTalk:
        return defaultToggleToTalkChord;
    case ChordAction::saffelChat:
        break;
    }
    return defaultSaffelChatChord;
}

// Either store may be null: the settings then go to the standard defaults, and the chords to a new
// ChordBindingStore over them. The first-run rules and the preference settings use the standard
// defaults even when another store is passed.
AppSettings::AppSettings(std::shared_ptr<UserDefaults> cleanupSettingsDefaults,
    std::shared_ptr<ChordBindingStore> chordBindingStore, QObject* parent)
    : QObject(parent)
    , cleanupSettingsDefaults_(cleanupSettingsDefaults ? std::move(cleanupSettingsDefaults) : standard())
    , chordBindingStore_(
          chordBindingStore ? std::move(chordBindingStore) : std::make_shared<ChordBindingStore>(standard()))
{
    // Chords: the stored binding, or the default.
    pushToTalkChord_ = chordBindingStore_->binding(ChordAction::pushToTalk).value_or(defaultPushToTalkChord);
    // Each action falls back by itself, so one stored chord does not affect the defaults of the
    // other two.
    toggleToTalkChord_ = chordBindingStore_->binding(ChordAction::toggleToTalk).value_or(defaultToggleToTalkChord);
    saffelChatChord_ = chordBindingStore_->binding(ChordAction::saffelChat).value_or(defaultSaffelChatChord);

    // Published settings. The only backend is the local models, whatever is stored.
    UserDefaults& store = *cleanupSettingsDefaults_;
    cleanupBackend_ = CleanupBackendOption::localModels;
    frontmostWindowContextEnabled_ = store.boolValue(Keys::frontmostWindowContextEnabled);
    postPasteLearningEnabled_
        = store.contains(Keys::postPasteLearningEnabled) ? store.boolValue(Keys::postPasteLearningEnabled) : true;
    ignoreOtherSpeakers_
        = store.contains(Keys::ignoreOtherSpeakers) ? store.boolValue(Keys::ignoreOtherSpeakers) : false;
    // Read from the same store that persistAlwaysAllowedPasteApplications() writes to.
    alwaysAllowedPasteApplications_ = loadAlwaysAllowedPasteApplications(store);
    {
        const auto stored = store.string(Keys::selectedWikiModelKind);
        // A raw value that names no known kind gives an empty optional and is treated like a key
        // that was never stored.
        const auto kind = stored ? fromRawValue<LocalCleanupModelKind>(*stored) : std::nullopt;
        // One known kind is also replaced by the wiki default. The replacement stays in memory;
        // the stored value changes only when setSelectedWikiModelKind() is called.
        selectedWikiModelKind_ = (!kind || *kind == LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx)
            ? LocalCleanupModelKinds::wikiDefault
            : *kind;
    }
    playSounds_ = store.contains(Keys::playSounds) ? store.boolValue(Keys::playSounds) : true;

    // First-run rules, over the standard user defaults.
    const auto defaults = standard();
    // A stored cleanup model kind serves as the sign that the app was used before.
    const bool hasCleanupModelKind = defaults->contains(Keys::selectedCleanupModelKind);
    // Only a fallback for meetingTranscriptEnabled(), worked out once per object. With a cleanup
    // model stored and no transcript choice it is true; on an empty store it is false, and once a
    // choice is stored that choice is what counts.
    meetingTranscriptDefault_ = !defaults->contains(Keys::meetingTranscriptEnabled) && hasCleanupModelKind;
    // Needs both an earlier use and an announcement not yet seen, so a new installation is not
    // shown the news.
    showWhatsNewAtLaunch_ = !defaults->boolValue(Keys::hasSeenMeetingTranscriptAnnouncement) && hasCleanupModelKind;

    // Write back, so that the store holds every key after the first launch.
    store.set(Keys::cleanupBackend, rawValue(CleanupBackendOption::localModels));
    store.set(Keys::frontmostWindowContextEnabled, frontmostWindowContextEnabled_);
    store.set(Keys::postPasteLearningEnabled, postPasteLearningEnabled_);
    store.set(Keys::ignoreOtherSpeakers, ignoreOtherSpeakers_);
    store.set(Keys::playSounds, playSounds_);

    // Comes after the three chord members are set, since it writes what chord() returns, defaults
    // included.
    persistShortcutBindings();
}

// ---- Preference settings ----

bool AppSettings::cleanupEnabled() const
{
    return readBool(Keys::cleanupEnabled, true);
}
void AppSettings::setCleanupEnabled(bool value)
{
    write(Keys::cleanupEnabled, value);
}
bool AppSettings::transcriptionLabEnabled() const
{
    return readBool(Keys::transcriptionLabEnabled, false);
}
void AppSettings::setTranscriptionLabEnabled(bool value)
{
    write(Keys::transcriptionLabEnabled, value);
}
QString AppSettings::cleanupPrompt() const
{
    return readString(Keys::cleanupPrompt, defaultCleanupPrompt());
}
void AppSettings::setCleanupPrompt(const QString& value)
{
    write(Keys::cleanupPrompt, value);
}
QString AppSettings::speechModel() const
{
    return readString(Keys::speechModel, defaultSpeechModel);
}
void AppSettings::setSpeechModel(const QString& value)
{
    write(Keys::speechModel, value);
    // Sent after the write: the getter reads the store, so a slot that calls speechModel() gets
    // the new value. It is sent even when the value is unchanged.
    Q_EMIT speechModelChanged();
}
QString AppSettings::preferredLanguage() const
{
    return readString(Keys::preferredLanguage, QStringLiteral("auto"));
}
void AppSettings::setPreferredLanguage(const QString& value)
{
    write(Keys::preferredLanguage, value);
}
QString AppSettings::saffelChatHost() const
{
    return readString(Keys::saffelChatHost, defaultSaffelChatHost);
}
void AppSettings::setSaffelChatHost(const QString& value)
{
    write(Keys::saffelChatHost, value);
}
bool AppSettings::saffelChatEnabled() const
{
    return readBool(Keys::saffelChatEnabled, false);
}
void AppSettings::setSaffelChatEnabled(bool value)
{
    // Also called by takeStoredIntegrationKeys() to record the first automatic choice. Any call
    // makes the key exist, and that ends the automatic choice for good.
    write(Keys::saffelChatEnabled, value);
    Q_EMIT saffelChatEnabledChanged();
}
bool AppSettings::saffelChatIncludeScreenContext() const
{
    return readBool(Keys::saffelChatIncludeScreenContext, true);
}
void AppSettings::setSaffelChatIncludeScreenContext(bool value)
{
    write(Keys::saffelChatIncludeScreenContext, value);
}
QString AppSettings::trelloDefaultListId() const
{
    return readString(Keys::trelloDefaultListId, QString());
}
void AppSettings::setTrelloDefaultListId(const QString& value)
{
    write(Keys::trelloDefaultListId, value);
}
bool AppSettings::meetingTranscriptEnabled() const
{
    // The fallback is not a constant here but the first-run result from the constructor.
    return readBool(Keys::meetingTranscriptEnabled, meetingTranscriptDefault_);
}
void AppSettings::setMeetingTranscriptEnabled(bool value)
{
    write(Keys::meetingTranscriptEnabled, value);
}
bool AppSettings::meetingAutoDetectEnabled() const
{
    return readBool(Keys::meetingAutoDetectEnabled, true);
}
void AppSettings::setMeetingAutoDetectEnabled(bool value)
{
    write(Keys::meetingAutoDetectEnabled, value);
}
bool AppSettings::meetingWindowFloatsWhileRecording() const
{
    return readBool(Keys::meetingWindowFloatsWhileRecording, true);
}
void AppSettings::setMeetingWindowFloatsWhileRecording(bool value)
{
    write(Keys::meetingWindowFloatsWhileRecording, value);
}
QString AppSettings::meetingSummaryPrompt() const
{
    return readString(Keys::meetingSummaryPrompt, defaultMeetingSummaryPrompt);
}
void AppSettings::setMeetingSummaryPrompt(const QString& value)
{
    write(Keys::meetingSummaryPrompt, value);
}
QString AppSettings::claudeAPIModel()
{
    return readString(Keys::claudeAPIModel, defaultClaudeAPIModel);
}
void AppSettings::setClaudeAPIModel(const QString& value)
{
    write(Keys::claudeAPIModel, value);
}
bool AppSettings::pauseMediaWhileRecording() const
{
    return readBool(Keys::pauseMediaWhileRecording, true);
}
void AppSettings::setPauseMediaWhileRecording(bool value)
{
    write(Keys::pauseMediaWhileRecording, value);
}

// ---- First-run flags ----

bool AppSettings::hasSetLaunchAtLogin() const
{
    return readBool(Keys::hasSetLaunchAtLogin, false);
}
void AppSettings::setHasSetLaunchAtLogin(bool value)
{
    write(Keys::hasSetLaunchAtLogin, value);
}
bool AppSettings::onboardingCompleted() const
{
    return readBool(Keys::onboardingCompleted, false);
}
void AppSettings::setOnboardingCompleted(bool value)
{
    write(Keys::onboardingCompleted, value);
}
bool AppSettings::hasSeenMeetingTranscriptAnnouncement() const
{
    return readBool(Keys::hasSeenMeetingTranscriptAnnouncement, false);
}
void AppSettings::setHasSeenMeetingTranscriptAnnouncement(bool value)
{
    write(Keys::hasSeenMeetingTranscriptAnnouncement, value);
}
QString AppSettings::appTheme() const
{
    return readString(Keys::appTheme, QStringLiteral("current"));
}
void AppSettings::setAppTheme(const QString& value)
{
    write(Keys::appTheme, value);
    // As with the speech model, the store already holds the new theme when the slots run.
    Q_EMIT appThemeChanged();
}
bool AppSettings::skipConsentDialog() const
{
    return readBool(Keys::skipConsentDialog, false);
}
void AppSettings::setSkipConsentDialog(bool value)
{
    write(Keys::skipConsentDialog, value);
}
std::optional<QDateTime> AppSettings::wikiProposalsLastGeneratedAt() const
{
    // Empty until a first run has been recorded, or after the setter was given no value.
    return standard()->date(Keys::wikiProposalsLastGeneratedAt);
}
void AppSettings::setWikiProposalsLastGeneratedAt(const std::optional<QDateTime>& value)
{
    if (value) {
        write(Keys::wikiProposalsLastGeneratedAt, *value);
    } else {
        // No value is expressed by removing the key, so that the getter finds nothing rather than
        // some placeholder date.
        standard()->remove(Keys::wikiProposalsLastGeneratedAt);
    }
}

// ---- Published settings ----

void AppSettings::setCleanupBackend(CleanupBackendOption value)
{
    cleanupBackend_ = value;
    Q_EMIT cleanupBackendChanged();
    // Writes the local models whatever `value` is. Another value lasts only as long as this
    // object, because the constructor does not read the key either.
    cleanupSettingsDefaults_->set(Keys::cleanupBackend, rawValue(CleanupBackendOption::localModels));
}

void AppSettings::setFrontmostWindowContextEnabled(bool value)
{
    frontmostWindowContextEnabled_ = value;
    // The member is set but the store is not yet written when the slots run, so a slot must read
    // the getter and not the user defaults. The same order holds for the sounds, the other
    // speakers and the paste applications.
    Q_EMIT frontmostWindowContextEnabledChanged();
    cleanupSettingsDefaults_->set(Keys::frontmostWindowContextEnabled, value);
}

void AppSettings::setPlaySounds(bool value)
{
    playSounds_ = value;
    Q_EMIT playSoundsChanged();
    cleanupSettingsDefaults_->set(Keys::playSounds, value);
}

void AppSettings::setPostPasteLearningEnabled(bool value)
{
    // Here the store is written before the signal, unlike in the setters above, and the signal
    // carries the value itself.
    postPasteLearningEnabled_ = value;
    cleanupSettingsDefaults_->set(Keys::postPasteLearningEnabled, value);
    // The owner hands this to the post-paste learning coordinator.
    Q_EMIT postPasteLearningEnabledChanged(value);
}

void AppSettings::setIgnoreOtherSpeakers(bool value)
{
    ignoreOtherSpeakers_ = value;
    Q_EMIT ignoreOtherSpeakersChanged();
    cleanupSettingsDefaults_->set(Keys::ignoreOtherSpeakers, value);
}

void AppSettings::setSelectedWikiModelKind(LocalCleanupModelKind value)
{
    // Member and store both hold the new kind before the signal, so an engine rebuilt in a slot
    // can read either of them.
    selectedWikiModelKind_ = value;
    cleanupSettingsDefaults_->set(Keys::selectedWikiModelKind, rawValue(value));
    // The owner drops its cached wiki engine on this.
    Q_EMIT selectedWikiModelKindChanged();
}

void AppSettings::setAlwaysAllowedPasteApplications(const QList<PasteTargetApplication>& value)
{
    // Replaces the whole list. A caller that adds one application must pass the existing ones
    // along with it.
    alwaysAllowedPasteApplications_ = value;
    Q_EMIT alwaysAllowedPasteApplicationsChanged();
    persistAlwaysAllowedPasteApplications();
}

bool AppSettings::isPasteApplicationAlwaysAllowed(const QString& bundleIdentifier) const
{
    for (const auto& application : alwaysAllowedPasteApplications_) {
        // An exact, case-sensitive comparison of the identifier; no other property of the
        // application counts.
        if (application.bundleIdentifier == bundleIdentifier) {
            return true;
        }
    }
    return false;
}

// Reads all or nothing: absent data, broken JSON, a document that is not an array or a single bad
// element gives an empty list. The constructor does not write the list back, so the stored data
// stays as it was until the next setAlwaysAllowedPasteApplications().
QList<PasteTargetApplication> AppSettings::loadAlwaysAllowedPasteApplications(const UserDefaults& defaults)
{
    const auto data = defaults.data(Keys::alwaysAllowedPasteApplications);
    if (!data) {
        return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QList<PasteTargetApplication> applications;
    for (const QJsonValue& element : document.array()) {
        auto application = PasteTargetApplication::fromJson(element);
        if (!application) {
            // Drops the elements already read as well, so a half-read list of permissions is not
            // used.
            return {};
        }
        applications.append(std::move(*application));
    }
    return applications;
}

void AppSettings::persistAlwaysAllowedPasteApplications()
{
    // Rebuilt from the member each time, as the compact JSON array that
    // loadAlwaysAllowedPasteApplications() expects. toJson() and fromJson() of the application
    // must stay in step, or the next launch reads an empty list.
    QJsonArray array;
    for (const auto& application : alwaysAllowedPasteApplications_) {
        array.append(application.toJson());
    }
    cleanupSettingsDefaults_->set(
        Keys::alwaysAllowedPasteApplications, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// ---- Secrets ----

QString* AppSettings::secretSlot(const QString& account)
{
    if (account == Keys::saffelChatApiKey) {
        return &saffelChatApiKey_;
    }
    if (account == Keys::trelloApiKey) {
        return &trelloApiKey_;
    }
    if (account == Keys::trelloToken) {
        return &trelloToken_;
    }
    return nullptr;
}

// The reading counterpart of secretSlot(); it must know the same accounts. An unknown account and
// an unset secret both give an empty string. Before the stored keys are loaded, an empty result
// does not mean that the keyring holds none.
QString AppSettings::secret(const QString& account) const
{
    if (account == Keys::saffelChatApiKey) {
        return saffelChatApiKey_;
    }
    if (account == Keys::trelloApiKey) {
        return trelloApiKey_;
    }
    if (account == Keys::trelloToken) {
        return trelloToken_;
    }
    return {};
}

void AppSettings::setSaffelChatApiKey(const QString& value)
{
    setSecret(Keys::saffelChatApiKey, value);
}
void AppSettings::setTrelloApiKey(const QString& value)
{
    setSecret(Keys::trelloApiKey, value);
}
void AppSettings::setTrelloToken(const QString& value)
{
    setSecret(Keys::trelloToken, value);
}

// The one way a secret changes, for the user's input and for the load alike;
// isLoadingStoredIntegrationKeys_ tells the two apart. The value is in memory at once, while its
// saving is confirmed later through secretWritten().
void AppSettings::setSecret(const QString& account, const QString& value)
{
    QString* slot = secretSlot(account);
    if (!slot) {
        // An unknown account changes nothing, sends no signal and queues no write.
        return;
    }
    *slot = value;
    // Notes only what is set from outside while the worker reads. The load's own calls have the
    // loading flag set and are left out, and an account is noted once however often it is typed.
    if (isReadingStoredIntegrationKeys_ && !isLoadingStoredIntegrationKeys_
        && !secretsSetDuringRead_.contains(account)) {
        secretsSetDuringRead_ << account;
    }
    // Sent for loaded values too, so that listeners learn of them, and before any write has been
    // confirmed.
    Q_EMIT secretChanged(account);
    if (isLoadingStoredIntegrationKeys_) {
        // A loaded value came from the store and is not written back. Without this return, an
        // account read as empty would be queued as a deletion.
        return;
    }
    // An empty value deletes the item. The keyring may take its time (a locked collection, a slow
    // daemon): the write runs on the queue's worker, and its answer comes back here.
    if (!secretWrites_) {
        // Made on the first real write, so an object that only reads its secrets has no queue.
        secretWrites_ = std::make_unique<KeychainWriteQueue>();
    }
    // The value is captured because the member may hold a newer one by the time the answer
    // arrives, and the message depends on whether this write was a removal.
    secretWrites_->save(account, value, this,
        [this, account, value](const KeychainWriteQueue::Result& stored) { secretWritten(account, value, stored); });
}

bool AppSettings::hasPendingSecretWrites() const
{
    // False as well when no write was ever asked for and the queue does not exist.
    return secretWrites_ && secretWrites_->hasPendingWrites();
}

void AppSettings::secretWritten(
    const QString& account, const QString& value, const std::expected<void, QString>& stored)
{
    // A failure keeps the value in memory and is published for the settings page instead of
    // passing for success.
    std::optional<QString> error;
    if (!stored) {
        // An empty value was a request to delete, so the message speaks of removal instead of
        // saving.
        error = value.isEmpty()
            ? QStringLiteral("The %1 could not be removed from the keyring.").arg(secretLabel(account))
            : QStringLiteral("The %1 was not saved: %2").arg(secretLabel(account), stored.error());
    }
    // Signals only a change of the published error. Two failures with the same text notify once; a
    // later success clears the entry and notifies again.
    if (keychainError(account) != error) {
        if (error) {
            keychainErrors_[account] = *error;
        } else {
            keychainErrors_.erase(account);
        }
        Q_EMIT keychainErrorChanged(account);
    }
}

// Empty when the last answered write for the account succeeded, or when none has been answered
// yet.
std::optional<QString> AppSettings::keychainError(const QString& account) const
{
    if (auto found = keychainErrors_.find(account); found != keychainErrors_.end()) {
        return found->second;
    }
    return std::nullopt;
}

// The blocking variant: it reads the keyring on the calling thread and runs the waiters before it
// returns. The result says whether the chat switch was set by this load, not whether keys were
// found; a second call gives false.
bool AppSettings::loadStoredIntegrationKeysIfNeeded()
{
    if (didLoadStoredIntegrationKeys_) {
        return false;
    }
    const auto defaults = standard();
    QStringList values;
    for (const QString& account : keychainAccounts()) {
        // The older copy sits in the standard user defaults under the same key.
        values << KeychainHelper::migrateUserDefaultsString(account, account, *defaults, false).value_or(QString());
    }
    // If a worker is still reading, its values arrive later and are dropped, because the keys
    // count as loaded from here on.
    return takeStoredIntegrationKeys(values);
}

// Runs `then` at once when the keys are loaded, otherwise after the load, in the order of asking.
// The first call starts the read and later ones join it. An empty `then` merely starts the
// loading.
void AppSettings::whenStoredIntegrationKeysLoaded(QObject* context, std::function<void()> then)
{
    if (didLoadStoredIntegrationKeys_) {
        if (then) {
            then();
        }
        return;
    }
    if (then) {
        // The context is held weakly: if it is destroyed before the load ends, its callback is
        // dropped without being called. A null context ties the callback to this object.
        storedIntegrationKeyWaiters_.emplace_back(QPointer<QObject>(context ? context : this), std::move(then));
    }
    if (isReadingStoredIntegrationKeys_) {
        return;
    }
    isReadingStoredIntegrationKeys_ = true;
    // Starts a new record of typed keys for this read, before the worker can begin.
    secretsSetDuringRead_.clear();
    // The worker holds its own share of the defaults and only a weak pointer to the settings. It
    // passes that pointer on and leaves the members to the posted function, which runs on the main
    // thread.
    BackgroundWork::pool()->start([self = QPointer<AppSettings>(this), defaults = standard()] {
        QStringList values;
        for (const QString& account : keychainAccounts()) {
            // A key that cannot be found becomes an empty string instead of being left out, so the
            // positions still match keychainAccounts().
            values << KeychainHelper::migrateUserDefaultsString(account, account, *defaults, false).value_or(QString());
        }
        MainThread::post(self, [values = std::move(values)](AppSettings& settings) {
            settings.isReadingStoredIntegrationKeys_ = false;
            // loadStoredIntegrationKeysIfNeeded() may have finished in the meantime. Taking the
            // values again would then overwrite keys changed since.
            if (!settings.didLoadStoredIntegrationKeys_) {
                settings.takeStoredIntegrationKeys(values);
            }
        });
    });
}

bool AppSettings::takeStoredIntegrationKeys(const QStringList& values)
{
    // Set before any signal or callback goes out, so that one which asks for the keys again is
    // served directly instead of starting another read.
    didLoadStoredIntegrationKeys_ = true;
    // Makes setSecret() update memory and send its signal without queuing a write to the keyring.
    isLoadingStoredIntegrationKeys_ = true;
    const QStringList& accounts = keychainAccounts();
    for (qsizetype i = 0; i < accounts.size() && i < values.size(); ++i) {
        // a key typed while the store was read is the newer one
        if (!secretsSetDuringRead_.contains(accounts[i])) {
            setSecret(accounts[i], values[i]);
        }
    }
    isLoadingStoredIntegrationKeys_ = false;
    secretsSetDuringRead_.clear();
    bool enabledSet = false;
    // Only while the switch was never stored: the chat starts enabled if a chat key exists,
    // disabled if not. Either answer is stored, so a later launch does not decide again, even if a
    // key has been added since.
    if (!standard()->contains(Keys::saffelChatEnabled)) {
        setSaffelChatEnabled(!saffelChatApiKey_.isEmpty());
        enabledSet = true;
    }
    // The list is emptied before the callbacks run, so one that comes back into this class does
    // not change the list being walked. The loading flag is already off, so a secret set by a
    // callback is written to the keyring.
    for (auto& [context, then] : std::exchange(storedIntegrationKeyWaiters_, {})) {
        if (context) {
            then();
        }
    }
    return enabledSet;
}

// ---- Chords ----

const KeyChord& AppSettings::chord(ChordAction action) const
{
    switch (action) {
    case ChordAction::pushToTalk:
        return pushToTalkChord_;
    case ChordAction::toggleToTalk:
        return toggleToTalkChord_;
    case ChordAction::saffelChat:
        break;
    }
    return saffelChatChord_;
}

// Changes memory only. The chord survives a restart only if persistShortcutBindings() is called
// afterwards.
void AppSettings::setChord(ChordAction action, const KeyChord& chord)
{
    switch (action) {
    case ChordAction::pushToTalk:
        pushToTalkChord_ = chord;
        break;
    case ChordAction::toggleToTalk:
        toggleToTalkChord_ = chord;
        break;
    case ChordAction::saffelChat:
        saffelChatChord_ = chord;
        break;
    }
    Q_EMIT chordChanged(action);
}

ChordBindings AppSettings::shortcutBindings(bool saffelChatRecordingInProgress) const
{
    ChordBindings bindings { { ChordAction::pushToTalk, pushToTalkChord_ },
        { ChordAction::toggleToTalk, toggleToTalkChord_ } };
    // The chat chord is left out while the chat is off, which frees its keys. During a recording
    // it stays bound even if the chat was just switched off, since the same chord stops that
    // recording.
    if (saffelChatEnabled() || saffelChatRecordingInProgress) {
        bindings.emplace(ChordAction::saffelChat, saffelChatChord_);
    }
    return bindings;
}

void AppSettings::persistShortcutBindings()
{
    // Writes each action's chord as it stands in memory. A chord the store turns down stays in use
    // in this object, and the result of the write is deliberately ignored.
    for (ChordAction action : allCases<ChordAction>()) {
        // A duplicate is skipped; the next is still written.
        (void)chordBindingStore_->setBinding(chord(action), action);
    }
}
