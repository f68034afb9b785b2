#pragma once
#include "App/AppWindows.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "UI/CleanupTranscriptWindowController.h"
#include "UI/DebugLogWindowController.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/PromptEditorController.h"
#include "UI/SaffelChatWindowController.h"
#include "UI/SettingsWindow/SettingsWindowController.h"

#include <QPointer>

#include <memory>

// The application's windows on the desktop, as the application object opens them: the settings
// window, the debug-log window, the cleanup transcript, the main window and the prompt editor's
// owner, and the voice chat's panel.
// Main thread.
class WidgetAppWindows final : public AppWindows {
public:
    WidgetAppWindows();
    ~WidgetAppWindows() override;

    void showSettings(const SettingsWindowServices& services, const std::optional<QString>& section) override;
    void showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript) override;
    void showDebugLog(DebugLogStore& store) override;
    void showSaffelChat(SaffelChatSession& session) override;
    void showSaffelChatIfOpen() override;
    void installSaffelChatHooks(SaffelChatHooks hooks) override;
    void buildMeetingTranscriptWindow(MeetingWindowState& state, const MeetingTranscriptWindowServices& services,
        const QRect& frame, std::function<void()> onCloseRequested) override;
    bool hasMeetingTranscriptWindow() const override { return mainWindow_ != nullptr; }
    void showMeetingTranscriptWindow() override;
    void hideMeetingTranscriptWindow() override;
    void setMeetingTranscriptWindowFloating(bool floating) override;
    void setPushToTalkDisplay(const QString& display) override;

    // The main window, once built (the controller builds it on its first show).
    MeetingTranscriptWindow& mainWindow() { return *mainWindow_; }
    bool hasMainWindow() const { return mainWindow_ != nullptr; }
    DebugLogWindowController& debugLogWindowController() { return debugLog_; }
    SettingsWindowController& settingsWindowController() { return settings_; }
    PromptEditorController& promptEditorController() { return promptEditor_; }
    SaffelChatWindowController& saffelChatWindowController() { return saffelChat_; }
    const QString& pushToTalkDisplay() const { return pushToTalkDisplay_; }

private:
    SettingsWindowController settings_;
    DebugLogWindowController debugLog_;
    CleanupTranscriptWindowController cleanupTranscript_;
    PromptEditorController promptEditor_;
    SaffelChatWindowController saffelChat_;
    std::unique_ptr<MeetingTranscriptWindow> mainWindow_;
    // the main window's state, which the push-to-talk display reaches once it is built
    QPointer<MeetingWindowState> mainWindowState_;
    QString pushToTalkDisplay_;
};
