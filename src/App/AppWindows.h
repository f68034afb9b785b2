#pragma once
#include "Lab/TranscriptionLabCleanupTranscript.h"

#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class DebugLogStore;
class GoogleCalendarService;
class MeetingWindowState;
class ModelManager;
class SaffelChatSession;
struct SettingsWindowServices;
class TextCleanupManager;
class UsageStatsStore;

// The long-lived services the main window's root view hands to its models sidebar.
struct MeetingTranscriptWindowServices {
    std::shared_ptr<TextCleanupManager> cleanupManager;
    std::shared_ptr<ModelManager> modelManager;
    UsageStatsStore* usageStats = nullptr;
    std::function<void(const QString& modelIdentifier)> onDownloadSpeechModel;
    // The sidebar follows "speechModel" through it, whoever writes it.
    AppSettings* settings = nullptr;
    // The home tab's calendar; none: GoogleCalendarService::shared().
    GoogleCalendarService* calendar = nullptr;
};

// The chat panel's hooks into the application object (installed once at start-up).
struct SaffelChatHooks {
    // Whether Trello's key and token are stored.
    std::function<bool()> isTrelloConfigured;
    // Makes a Trello card from a spoken command and an optional description.
    std::function<void(const QString& command, const std::optional<QString>& description)> onSendToTrello;
    // Opens a saved chat note in the main window.
    std::function<void(const QUrl& note)> onOpenInMeetings;
    // Opens Settings at the chat page (where the missing chat key goes).
    std::function<void()> onOpenSettings;
};

// The application's windows as the application object drives them: the settings window, the
// cleanup transcript, the debug log, the voice chat and the main window. The widgets live in the
// UI library, which implements this with its window controllers (and keeps the prompt editor
// beside them); the application object only forwards to it. HeadlessAppWindows stands in where
// there are no widgets. Main thread.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    // Opens the settings window, at `section` (a settings page's name) when given; a window made
    // now works over `services`.
    virtual void showSettings(const SettingsWindowServices& services, const std::optional<QString>& section) = 0;
    virtual void showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript) = 0;
    // Opens the debug-log panel on `store` and begins live viewing.
    virtual void showDebugLog(DebugLogStore& store) = 0;
    virtual void showSaffelChat(SaffelChatSession& session) = 0;
    // Brings the chat panel forward when it was shown before (a hidden one pops up again).
    virtual void showSaffelChatIfOpen() = 0;
    // The chat panel calls these from then on.
    virtual void installSaffelChatHooks(SaffelChatHooks hooks) = 0;
    // Builds the main window once, for the window state (which outlives it) and the services,
    // placed at `frame` (not shown yet). The window's close request (its close button, the window
    // manager's close) calls `onCloseRequested` instead of closing.
    virtual void buildMeetingTranscriptWindow(MeetingWindowState& state,
        const MeetingTranscriptWindowServices& services, const QRect& frame, std::function<void()> onCloseRequested)
        = 0;
    virtual bool hasMeetingTranscriptWindow() const = 0;
    // Shows the built main window, raises and activates it; nothing before it is built.
    virtual void showMeetingTranscriptWindow() = 0;
    // Hides the built main window; it keeps its content.
    virtual void hideMeetingTranscriptWindow() = 0;
    // Keeps the built main window above other windows, or not.
    virtual void setMeetingTranscriptWindowFloating(bool floating) = 0;
    // The push-to-talk chord as the main window shows it; applied only once the main window
    // exists.
    virtual void setPushToTalkDisplay(const QString& display) = 0;
};
