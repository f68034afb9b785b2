#include "UI/WidgetAppWindows.h"

WidgetAppWindows::WidgetAppWindows() = default;
WidgetAppWindows::~WidgetAppWindows() = default;

MainWindowStandIn& WidgetAppWindows::mainWindow()
{
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<MainWindowStandIn>();
    }
    return *mainWindow_;
}

void WidgetAppWindows::showSettings(AppState&, const std::optional<QString>&)
{
    // The settings window comes later; the main window stands in for it.
    showMeetingTranscriptWindow();
}

void WidgetAppWindows::showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript)
{
    cleanupTranscript_.show(transcript);
}

void WidgetAppWindows::showDebugLog(DebugLogStore& store)
{
    debugLog_.show(&store);
}

void WidgetAppWindows::showSaffelChat(SaffelChatSession&)
{
    // The voice chat's window comes later; the main window stands in for it.
    showMeetingTranscriptWindow();
}

void WidgetAppWindows::showMeetingTranscriptWindow()
{
    MainWindowStandIn& window = mainWindow();
    window.show();
    window.raise();
    window.activateWindow();
}

void WidgetAppWindows::setPushToTalkDisplay(const QString& display)
{
    pushToTalkDisplay_ = display;
}
