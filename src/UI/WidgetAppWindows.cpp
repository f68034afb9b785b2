/*
 * Forwards each request to the controller that owns the window concerned, and itself owns the main
 * window. buildMeetingTranscriptWindow() has to run before that window can be shown, hidden or
 * floated; until then those calls do nothing.
 */
#include "UI/WidgetAppWindows.h"

WidgetAppWindows::WidgetAppWindows() = default;
WidgetAppWindows::~WidgetAppWindows() = default;

void WidgetAppWindows::showSettings(const SettingsWindowServices& services, const std::optional<QString>& section)
{
    // a name that is no page asks for none
    settings_.show(services, section ? fromRawValue<SettingsSection>(*section) : std::nullopt);
}

void WidgetAppWindows::showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript)
{
    cleanupTranscript_.show(transcript);
}

void WidgetAppWindows::showDebugLog(DebugLogStore& store)
{
    debugLog_.show(&store);
}

void WidgetAppWindows::showSaffelChat(SaffelChatSession& session)
{
    saffelChat_.show(session);
}

void WidgetAppWindows::showSaffelChatIfOpen()
{
    saffelChat_.showIfOpen();
}

void WidgetAppWindows::installSaffelChatHooks(SaffelChatHooks hooks)
{
    // A missing hook is replaced by one that answers false, so this one stays callable. The other
    // three are passed on as they are and may be empty.
    saffelChat_.isTrelloConfigured
        = hooks.isTrelloConfigured ? std::move(hooks.isTrelloConfigured) : [] { return false; };
    saffelChat_.onSendToTrello = std::move(hooks.onSendToTrello);
    saffelChat_.onOpenInMeetings = std::move(hooks.onOpenInMeetings);
    saffelChat_.onOpenSettings = std::move(hooks.onOpenSettings);
}

void WidgetAppWindows::buildMeetingTranscriptWindow(MeetingWindowState& state,
    const MeetingTranscriptWindowServices& services, const QRect& frame, std::function<void()> onCloseRequested)
{
    // The first build wins: a later call leaves the window, its state, frame and close handler as
    // they were.
    if (mainWindow_) {
        return;
    }
    mainWindowState_ = &state;
    mainWindow_ = std::make_unique<MeetingTranscriptWindow>(state, services);
    mainWindow_->onCloseRequested = std::move(onCloseRequested);
    mainWindow_->setFrame(frame);
}

void WidgetAppWindows::showMeetingTranscriptWindow()
{
    if (!mainWindow_) {
        return;
    }
    mainWindow_->show();
    // show() alone does not bring an already visible window to the front or give it focus.
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void WidgetAppWindows::hideMeetingTranscriptWindow()
{
    if (mainWindow_) {
        mainWindow_->hide();
    }
}

void WidgetAppWindows::setMeetingTranscriptWindowFloating(bool floating)
{
    if (mainWindow_) {
        mainWindow_->setFloating(floating);
    }
}

// The text is kept even before the main window exists, and pushToTalkDisplay() returns it.
void WidgetAppWindows::setPushToTalkDisplay(const QString& display)
{
    pushToTalkDisplay_ = display;
    if (mainWindowState_) {
        mainWindowState_->setPushToTalkDisplay(display);
    }
}
