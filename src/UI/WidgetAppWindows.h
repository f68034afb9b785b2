#pragma once
#include "App/AppWindows.h"
#include "UI/CleanupTranscriptWindowController.h"
#include "UI/DebugLogWindowController.h"
#include "UI/MainWindowStandIn.h"
#include "UI/PromptEditorController.h"
#include "UI/SettingsWindow/SettingsWindowController.h"

#include <QPointer>

#include <memory>

// The application's windows on the desktop, as the application object opens them: the settings
// window, the debug-log window, the cleanup transcript, the main window and the prompt editor's
// owner. The voice chat comes with its own work; until then it opens the main window.
// Main thread.
class WidgetAppWindows final : public AppWindows {
public:
    WidgetAppWindows();
    ~WidgetAppWindows() override;

    void showSettings(AppState& appState, const std::optional<QString>& section) override;
    void showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript) override;
    void showDebugLog(DebugLogStore& store) override;
    void showSaffelChat(SaffelChatSession& session) override;
    void showMeetingTranscriptWindow() override;
    void setPushToTalkDisplay(const QString& display) override;

    // Made on first use and kept.
    MainWindowStandIn& mainWindow();
    bool hasMainWindow() const { return mainWindow_ != nullptr; }
    DebugLogWindowController& debugLogWindowController() { return debugLog_; }
    SettingsWindowController& settingsWindowController() { return settings_; }
    PromptEditorController& promptEditorController() { return promptEditor_; }
    const QString& pushToTalkDisplay() const { return pushToTalkDisplay_; }

private:
    SettingsWindowController settings_;
    DebugLogWindowController debugLog_;
    CleanupTranscriptWindowController cleanupTranscript_;
    PromptEditorController promptEditor_;
    std::unique_ptr<MainWindowStandIn> mainWindow_;
    QString pushToTalkDisplay_;
};
