#pragma once
#include "App/AppWindows.h"

#include <QStringList>

// The windows where there are none: remembers what was asked of it, in order, as readable
// lines ("settings <section or none>", "cleanupTranscript", "debugLog", "saffelChat",
// "saffelChatIfOpen", "meetingTranscript"); apart from them, what was asked of the main window besides showing it
// ("build", "hide", "floating on", "floating off"), the frame and close hook of the main window it
// was asked to build (it builds none), and the push-to-talk display it was given.
class HeadlessAppWindows : public AppWindows {
public:
    void showSettings(const SettingsWindowServices&, const std::optional<QString>& section) override
    {
        calls << QStringLiteral("settings ") + section.value_or(QStringLiteral("none"));
    }
    void showCleanupTranscript(const TranscriptionLabCleanupTranscript&) override
    {
        calls << QStringLiteral("cleanupTranscript");
    }
    void showDebugLog(DebugLogStore&) override { calls << QStringLiteral("debugLog"); }
    void showSaffelChat(SaffelChatSession&) override { calls << QStringLiteral("saffelChat"); }
    void showSaffelChatIfOpen() override { calls << QStringLiteral("saffelChatIfOpen"); }
    void installSaffelChatHooks(SaffelChatHooks hooks) override { saffelChatHooks = std::move(hooks); }
    void buildMeetingTranscriptWindow(MeetingWindowState&, const MeetingTranscriptWindowServices&, const QRect& frame,
        std::function<void()> onCloseRequested) override
    {
        mainWindowCalls << QStringLiteral("build");
        builtFrame = frame;
        closeRequested = std::move(onCloseRequested);
    }
    bool hasMeetingTranscriptWindow() const override { return builtFrame.has_value(); }
    void showMeetingTranscriptWindow() override { calls << QStringLiteral("meetingTranscript"); }
    void hideMeetingTranscriptWindow() override { mainWindowCalls << QStringLiteral("hide"); }
    void setMeetingTranscriptWindowFloating(bool floating) override
    {
        mainWindowCalls << (floating ? QStringLiteral("floating on") : QStringLiteral("floating off"));
    }
    void setPushToTalkDisplay(const QString& display) override { pushToTalkDisplay = display; }

    QStringList calls;
    QStringList mainWindowCalls;
    std::optional<QRect> builtFrame;
    std::function<void()> closeRequested;
    std::optional<QString> pushToTalkDisplay;
    SaffelChatHooks saffelChatHooks;
};
