#pragma once
#include "Lab/TranscriptionLabCleanupTranscript.h"

#include <QString>

#include <optional>

class AppState;
class DebugLogStore;
class SaffelChatSession;

// The application's windows as the application object drives them: the settings window, the
// cleanup transcript, the debug log, the voice chat and the main window. The widgets live in the
// UI library, which implements this with its window controllers (and keeps the prompt editor
// beside them); the application object only forwards to it. HeadlessAppWindows stands in where
// there are no widgets. Main thread.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    // Opens the settings window, at `section` (a settings page's name) when given.
    virtual void showSettings(AppState& appState, const std::optional<QString>& section) = 0;
    virtual void showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript) = 0;
    // Opens the debug-log panel on `store` and begins live viewing.
    virtual void showDebugLog(DebugLogStore& store) = 0;
    virtual void showSaffelChat(SaffelChatSession& session) = 0;
    // Opens the main window (creating it on first use).
    virtual void showMeetingTranscriptWindow() = 0;
    // The push-to-talk chord as the main window shows it; applied only once the main window
    // exists.
    virtual void setPushToTalkDisplay(const QString& display) = 0;
};
