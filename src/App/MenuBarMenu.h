#pragma once
#include "App/AppStatus.h"
#include "Cleanup/CleanupModelState.h"

#include <QList>
#include <QString>

#include <optional>

// The entries of the application's tray menu, derived from the application's state and the
// update check: the windows it opens, the version, the current activity, the download of the
// local language model, the last error with the actions that fix it, the update entry and
// "Quit". A tray menu carries labels only, so the download shows as a text line. Rebuilt whenever
// what it reads changes; it keeps no state. Pure.
class MenuBarMenu {
public:
    // What an entry does when chosen.
    enum class Action {
        none,
        showSettings,
        showSaffelChat,
        showDebugLog,
        showMeetingWindow,
        stopMeeting,
        reloadAudioInput,
        openInputMonitoringSettings,
        openAccessibilitySettings,
        openMicrophoneSettings,
        retryHotkeyMonitor,
        checkForUpdates,
        quit,
        // The pending menu while onboarding runs.
        showSetupWindow,
    };

    struct Entry {
        enum class Kind {
            button,
            // A line of text that does nothing.
            text,
            divider,
        };
        enum class Style {
            plain,
            // The version line (small, faint).
            version,
            // The activity line (small, dimmed).
            status,
            // The download line.
            progress,
            // The error message (red).
            error,
            // The update entry while an update exists (orange).
            highlighted,
        };

        Kind kind = Kind::button;
        QString title;
        Action action = Action::none;
        Style style = Style::plain;
        // The download's fraction, on the download line.
        std::optional<double> progress;
        // "Ctrl+Q" on "Quit"; empty elsewhere.
        QString shortcut;

        static Entry button(QString title, Action action, Style style = Style::plain);
        static Entry text(QString title, Style style);
        static Entry divider();

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Everything the menu reads.
    struct Inputs {
        AppStatus status = AppStatus::ready;
        std::optional<QString> errorMessage;
        bool canReloadAudioInput = false;
        // The preferences "saffelChatEnabled" and "meetingTranscriptEnabled".
        bool saffelChatEnabled = false;
        bool meetingTranscriptEnabled = false;
        bool hasActiveMeeting = false;
        // The local-model service's state.
        CleanupModelState cleanupModelState;
        bool updateAvailable = false;
        // The running version; empty shows "1.0".
        QString version;
    };

    // The full menu, once onboarding is done.
    static QList<Entry> entries(const Inputs& inputs);
    // The menu while onboarding is pending: "Show Setup Window", "Settings...", "Debug Log...", a
    // divider, "Quit" (no shortcut).
    static QList<Entry> pendingEntries();

    // The activity line of a status; none for ready and error (the error block takes its place).
    static std::optional<QString> statusLine(AppStatus status);
    // "Vornt Saffel v<version>".
    static QString versionText(const QString& version);
    // The download line: a text bar and the whole percent, "Downloading model ▰▰▰▰▱▱▱▱▱▱ 42%".
    static QString downloadText(double progress);

    static QString checkForUpdatesTitle() { return QStringLiteral("Check for Updates"); }
    // The error when the chords of a Wayland session (the desktop's key bindings of the command
    // line) cannot reach the app because it has no name on the session bus: the menu offers no
    // action with it (no settings page or retry would help; a start within the desktop's session
    // does).
    static QString waylandChordsMessage()
    {
        return QStringLiteral("Key chords cannot reach Vornt Saffel in this Wayland session: it has no session bus "
                              "(D-Bus) \u2014 quit, then start it from your desktop's menu");
    }
    static QString updateAvailableTitle() { return QStringLiteral("Update Available \u2014 Open Release Page"); }
};
