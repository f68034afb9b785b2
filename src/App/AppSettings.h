#pragma once
#include "Cleanup/CleanupBackendOption.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Input/ChordAction.h"
#include "Input/ChordBindingStore.h"
#include "Input/ChordBindings.h"
#include "Input/KeyChord.h"
#include "Input/PasteTargetApplication.h"
#include "Platform/KeychainWriteQueue.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class UserDefaults;

// The user's settings that the application object holds, with the keys they persist under.
// Four stores are used:
//  - preference settings in the standard user defaults (UserDefaults::standard(), asked afresh on
//    every read and write, so tests can swap it): reading gives the stored value or the default,
//    writing stores at once and has no other effect ("saffelChatEnabled" is also announced, for
//    the chord bindings);
//  - published settings in the `cleanupSettingsDefaults` store: read once here, written by their
//    setters, announced by a signal on every set;
//  - secrets (the chat API key, the Trello key and token) in the user's secret store through
//    KeychainHelper, account = key name; empty until loadStoredIntegrationKeysIfNeeded();
//  - the three chords through the ChordBindingStore.
// Nothing stored fails construction: missing or unrecognised values resolve to the defaults.
// Main thread only.
class AppSettings : public QObject {
    Q_OBJECT

public:
    // Keys; each property of the same name lives under it.
    struct Keys {
        // Preference settings.
        static inline const QString cleanupEnabled = QStringLiteral("cleanupEnabled");
        static inline const QString transcriptionLabEnabled = QStringLiteral("transcriptionLabEnabled");
        static inline const QString cleanupPrompt = QStringLiteral("cleanupPrompt");
        static inline const QString speechModel = QStringLiteral("speechModel");
        static inline const QString preferredLanguage = QStringLiteral("preferredLanguage");
        static inline const QString saffelChatHost = QStringLiteral("saffelChatHost");
        static inline const QString saffelChatEnabled = QStringLiteral("saffelChatEnabled");
        static inline const QString saffelChatIncludeScreenContext = QStringLiteral("saffelChatIncludeScreenContext");
        static inline const QString trelloDefaultListId = QStringLiteral("trelloDefaultListId");
        static inline const QString meetingTranscriptEnabled = QStringLiteral("meetingTranscriptEnabled");
        static inline const QString meetingAutoDetectEnabled = QStringLiteral("meetingAutoDetectEnabled");
        static inline const QString meetingWindowFloatsWhileRecording
            = QStringLiteral("meetingWindowFloatsWhileRecording");
        static inline const QString meetingSummaryPrompt = QStringLiteral("meetingSummaryPrompt");
        static inline const QString claudeAPIModel = QStringLiteral("claudeAPIModel");
        // The agent backend, "claude:<model id>" or "local:<kind>" (AgentBackend::resolveFromDefaults).
        static inline const QString agentBackend = QStringLiteral("agentBackend");
        static inline const QString pauseMediaWhileRecording = QStringLiteral("pauseMediaWhileRecording");
        // Published settings.
        static inline const QString cleanupBackend = QStringLiteral("cleanupBackend");
        static inline const QString frontmostWindowContextEnabled = QStringLiteral("frontmostWindowContextEnabled");
        static inline const QString playSounds = QStringLiteral("playSounds");
        static inline const QString postPasteLearningEnabled = QStringLiteral("postPasteLearningEnabled");
        static inline const QString ignoreOtherSpeakers = QStringLiteral("ignoreOtherSpeakers");
        static inline const QString selectedWikiModelKind = QStringLiteral("selectedWikiModelKind");
        static inline const QString alwaysAllowedPasteApplications = QStringLiteral("alwaysAllowedPasteApplications");
        // Secrets (secret-store accounts).
        static inline const QString saffelChatApiKey = QStringLiteral("saffelChatApiKey");
        static inline const QString trelloApiKey = QStringLiteral("trelloApiKey");
        static inline const QString trelloToken = QStringLiteral("trelloToken");
        // The cloud model's API key: read where it is used (the index builder choice), not loaded
        // with the others.
        static inline const QString claudeAPIKey = QStringLiteral("claudeAPIKey");
        // First-run flags and other keys.
        static inline const QString hasSetLaunchAtLogin = QStringLiteral("hasSetLaunchAtLogin");
        static inline const QString onboardingCompleted = QStringLiteral("onboardingCompleted");
        static inline const QString hasSeenMeetingTranscriptAnnouncement
            = QStringLiteral("hasSeenMeetingTranscriptAnnouncement");
        static inline const QString selectedCleanupModelKind = QStringLiteral("selectedCleanupModelKind");
        static inline const QString appTheme = QStringLiteral("appTheme");
        static inline const QString skipConsentDialog = QStringLiteral("skipConsentDialog");
        static inline const QString wikiProposalsLastGeneratedAt = QStringLiteral("wikiProposalsLastGeneratedAt");
    };

    // The secrets, in the order they are loaded.
    static const QStringList& keychainAccounts();

    // Defaults that are not plain literals.
    static const QString defaultSpeechModel;
    static const QString defaultSaffelChatHost;
    static const QString defaultMeetingSummaryPrompt;
    static const QString defaultClaudeAPIModel;

    // The default chords (stored key codes: Right Super 54, Right Alt 61, Space 49, O 31).
    static const KeyChord defaultPushToTalkChord;
    static const KeyChord defaultToggleToTalkChord;
    static const KeyChord defaultSaffelChatChord;
    static ChordBindings defaultShortcutBindings();
    static const KeyChord& defaultChord(ChordAction action);

    // Reads everything in this order: the chords (stored binding or default), the published
    // settings from `cleanupSettingsDefaults`, the meeting default and the What's New flag from the
    // standard user defaults. Then writes back "localModels" under "cleanupBackend" and the four
    // published Bools, and all three chords to the binding store (a duplicate is skipped and the
    // next still written). Without a store, the standard user defaults are used; without a
    // binding store, one over the standard user defaults.
    //
    // The meeting default and What's New look at "selectedCleanupModelKind": create the settings
    // after the local-model service, which stores that key when it is created.
    explicit AppSettings(std::shared_ptr<UserDefaults> cleanupSettingsDefaults = nullptr,
        std::shared_ptr<ChordBindingStore> chordBindingStore = nullptr, QObject* parent = nullptr);

    const std::shared_ptr<UserDefaults>& cleanupSettingsDefaults() const { return cleanupSettingsDefaults_; }
    const std::shared_ptr<ChordBindingStore>& chordBindingStore() const { return chordBindingStore_; }

    // ---- Preference settings (standard user defaults) ----
    bool cleanupEnabled() const;
    void setCleanupEnabled(bool value);
    bool transcriptionLabEnabled() const;
    void setTranscriptionLabEnabled(bool value);
    // Default: the default cleanup prompt.
    QString cleanupPrompt() const;
    void setCleanupPrompt(const QString& value);
    // Default: "openai_whisper-small.en". Every set is announced (speechModelChanged).
    QString speechModel() const;
    void setSpeechModel(const QString& value);
    // "auto" or a language code; default "auto".
    QString preferredLanguage() const;
    void setPreferredLanguage(const QString& value);
    QString saffelChatHost() const;
    void setSaffelChatHost(const QString& value);
    // False by default; the first secret load sets it when it was never stored. Every set is
    // announced (saffelChatEnabledChanged).
    bool saffelChatEnabled() const;
    void setSaffelChatEnabled(bool value);
    bool saffelChatIncludeScreenContext() const;
    void setSaffelChatIncludeScreenContext(bool value);
    QString trelloDefaultListId() const;
    void setTrelloDefaultListId(const QString& value);
    // False by default, but true when nothing was stored and "selectedCleanupModelKind" was present
    // at construction. A stored value always wins.
    bool meetingTranscriptEnabled() const;
    void setMeetingTranscriptEnabled(bool value);
    bool meetingAutoDetectEnabled() const;
    void setMeetingAutoDetectEnabled(bool value);
    bool meetingWindowFloatsWhileRecording() const;
    void setMeetingWindowFloatsWhileRecording(bool value);
    QString meetingSummaryPrompt() const;
    void setMeetingSummaryPrompt(const QString& value);
    // Static: views that pick the cloud model (the index build sheet) read and write it without
    // an application object.
    static QString claudeAPIModel();
    static void setClaudeAPIModel(const QString& value);
    bool pauseMediaWhileRecording() const;
    void setPauseMediaWhileRecording(bool value);

    // ---- First-run flags and other keys (standard user defaults) ----
    bool hasSetLaunchAtLogin() const;
    void setHasSetLaunchAtLogin(bool value);
    bool onboardingCompleted() const;
    void setOnboardingCompleted(bool value);
    bool hasSeenMeetingTranscriptAnnouncement() const;
    void setHasSeenMeetingTranscriptAnnouncement(bool value);
    // Raw value of the chosen theme; default "current". Every set is announced (appThemeChanged).
    QString appTheme() const;
    void setAppTheme(const QString& value);
    bool skipConsentDialog() const;
    void setSkipConsentDialog(bool value);
    std::optional<QDateTime> wikiProposalsLastGeneratedAt() const;
    void setWikiProposalsLastGeneratedAt(const std::optional<QDateTime>& value);

    // Whether the What's New announcement was due at construction: the announcement was not seen
    // and "selectedCleanupModelKind" was present.
    bool showWhatsNewAtLaunch() const { return showWhatsNewAtLaunch_; }

    // ---- Published settings (cleanupSettingsDefaults) ----
    CleanupBackendOption cleanupBackend() const { return cleanupBackend_; }
    void setCleanupBackend(CleanupBackendOption value);
    bool frontmostWindowContextEnabled() const { return frontmostWindowContextEnabled_; }
    void setFrontmostWindowContextEnabled(bool value);
    bool playSounds() const { return playSounds_; }
    void setPlaySounds(bool value);
    bool postPasteLearningEnabled() const { return postPasteLearningEnabled_; }
    void setPostPasteLearningEnabled(bool value);
    bool ignoreOtherSpeakers() const { return ignoreOtherSpeakers_; }
    void setIgnoreOtherSpeakers(bool value);
    LocalCleanupModelKind selectedWikiModelKind() const { return selectedWikiModelKind_; }
    void setSelectedWikiModelKind(LocalCleanupModelKind value);
    // Applications whose paste is never refused, keyed by the window's WM_CLASS class
    // (`bundleIdentifier`), in stored order.
    const QList<PasteTargetApplication>& alwaysAllowedPasteApplications() const
    {
        return alwaysAllowedPasteApplications_;
    }
    void setAlwaysAllowedPasteApplications(const QList<PasteTargetApplication>& value);
    // True when the list holds an entry whose identifier equals `bundleIdentifier` exactly.
    bool isPasteApplicationAlwaysAllowed(const QString& bundleIdentifier) const;

    // The stored list; a missing value or data that does not decode as a whole gives an empty
    // list.
    static QList<PasteTargetApplication> loadAlwaysAllowedPasteApplications(const UserDefaults& defaults);

    // ---- Secrets ----
    QString saffelChatApiKey() const { return saffelChatApiKey_; }
    void setSaffelChatApiKey(const QString& value);
    QString trelloApiKey() const { return trelloApiKey_; }
    void setTrelloApiKey(const QString& value);
    QString trelloToken() const { return trelloToken_; }
    void setTrelloToken(const QString& value);
    // The secret of an account (one of keychainAccounts()); set stores it like its setter.
    QString secret(const QString& account) const;
    void setSecret(const QString& account, const QString& value);

    // The message of the last failed write or delete of the account's secret, for the settings
    // page; absent when the last one succeeded. The value stays in memory either way. Writes run
    // off the main thread in order (KeychainWriteQueue): the message follows once the latest
    // write of the account has answered.
    std::optional<QString> keychainError(const QString& account) const;
    // Whether a secret's write has not answered yet.
    bool hasPendingSecretWrites() const;

    // Once per run, before a secret is first used: takes each secret from the secret store, or
    // moves a copy that an older version left under the same key in the standard user defaults
    // into the store, without writing anything back. When "saffelChatEnabled" was never stored,
    // it becomes whether the chat API key is non-empty. Returns true only when it set
    // "saffelChatEnabled" this way (the chat chord's binding may have changed); later calls do
    // nothing and return false.
    // It waits for the store on the calling thread: the app's own paths wait for
    // whenStoredIntegrationKeysLoaded instead.
    bool loadStoredIntegrationKeysIfNeeded();
    bool didLoadStoredIntegrationKeys() const { return didLoadStoredIntegrationKeys_; }
    // The same load off the main thread (the keyring may take seconds to answer): the first call
    // reads the store on a worker, and the secrets are taken as loadStoredIntegrationKeysIfNeeded
    // takes them once it answers, except one set meanwhile, which keeps the value it was given.
    // `then` runs on the main thread once they are in: at once when they are, else in the order
    // of the calls, and not at all once `context` (this object when null) is gone. An empty
    // `then` only starts the load.
    void whenStoredIntegrationKeysLoaded(QObject* context, std::function<void()> then);

    // ---- Chords ----
    const KeyChord& pushToTalkChord() const { return pushToTalkChord_; }
    const KeyChord& toggleToTalkChord() const { return toggleToTalkChord_; }
    const KeyChord& saffelChatChord() const { return saffelChatChord_; }
    const KeyChord& chord(ChordAction action) const;
    // Publishes the chord (announced on every set, also when unchanged); storing it in the binding
    // store is the caller's (it may refuse a duplicate).
    void setChord(ChordAction action, const KeyChord& chord);
    // The bindings handed to the hotkey monitor: push-to-talk and toggle-to-talk always, the chat
    // chord only while the chat is enabled or a chat recording runs.
    ChordBindings shortcutBindings(bool saffelChatRecordingInProgress) const;

Q_SIGNALS:
    void cleanupBackendChanged();
    void frontmostWindowContextEnabledChanged();
    void playSoundsChanged();
    void postPasteLearningEnabledChanged(bool enabled);
    void ignoreOtherSpeakersChanged();
    void selectedWikiModelKindChanged();
    void alwaysAllowedPasteApplicationsChanged();
    void secretChanged(const QString& account);
    void keychainErrorChanged(const QString& account);
    void chordChanged(ChordAction action);
    void saffelChatEnabledChanged();
    void speechModelChanged();
    void appThemeChanged();

private:
    void persistAlwaysAllowedPasteApplications();
    void persistShortcutBindings();
    QString* secretSlot(const QString& account);
    void secretWritten(const QString& account, const QString& value, const std::expected<void, QString>& stored);
    // Takes the secrets read from the store (one per keychainAccounts() entry), then runs what
    // waited for them; the return is loadStoredIntegrationKeysIfNeeded's.
    bool takeStoredIntegrationKeys(const QStringList& values);

    std::shared_ptr<UserDefaults> cleanupSettingsDefaults_;
    std::shared_ptr<ChordBindingStore> chordBindingStore_;

    bool meetingTranscriptDefault_ = false;
    bool showWhatsNewAtLaunch_ = false;

    CleanupBackendOption cleanupBackend_ = CleanupBackendOption::localModels;
    bool frontmostWindowContextEnabled_ = false;
    bool playSounds_ = true;
    bool postPasteLearningEnabled_ = true;
    bool ignoreOtherSpeakers_ = false;
    LocalCleanupModelKind selectedWikiModelKind_ = LocalCleanupModelKinds::wikiDefault;
    QList<PasteTargetApplication> alwaysAllowedPasteApplications_;

    QString saffelChatApiKey_;
    QString trelloApiKey_;
    QString trelloToken_;
    std::map<QString, QString> keychainErrors_;
    bool didLoadStoredIntegrationKeys_ = false;
    bool isLoadingStoredIntegrationKeys_ = false;
    // The load on a worker: whether it runs, the accounts set while it ran, and what waits.
    bool isReadingStoredIntegrationKeys_ = false;
    QStringList secretsSetDuringRead_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> storedIntegrationKeyWaiters_;

    KeyChord pushToTalkChord_ = defaultPushToTalkChord;
    KeyChord toggleToTalkChord_ = defaultToggleToTalkChord;
    KeyChord saffelChatChord_ = defaultSaffelChatChord;

    // last: made at the first write; its end stores what is still queued
    std::unique_ptr<KeychainWriteQueue> secretWrites_;
};
