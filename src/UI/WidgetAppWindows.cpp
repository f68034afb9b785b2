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

void WidgetAppWindows::showSettings(AppState& appState, const std::optional<QString>& section)
{
    // a name that is no page asks for none
    settings_.show(appState, section ? fromRawValue<SettingsSection>(*section) : std::nullopt);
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
