#pragma once
#include "App/AppWindows.h"

#include <QStringList>

// The windows where there are none: remembers what was asked of it, in order, as readable
// lines ("settings <section or none>", "cleanupTranscript", "debugLog", "saffelChat",
// "meetingTranscript"), and the push-to-talk display it was given.
class HeadlessAppWindows : public AppWindows {
public:
    void showSettings(AppState&, const std::optional<QString>& section) override
    {
        calls << QStringLiteral("settings ") + section.value_or(QStringLiteral("none"));
    }
    void showCleanupTranscript(const TranscriptionLabCleanupTranscript&) override { calls << QStringLiteral("cleanupTranscript"); }
    void showDebugLog(DebugLogStore&) override { calls << QStringLiteral("debugLog"); }
    void showSaffelChat(SaffelChatSession&) override { calls << QStringLiteral("saffelChat"); }
    void showMeetingTranscriptWindow() override { calls << QStringLiteral("meetingTranscript"); }
    void setPushToTalkDisplay(const QString& display) override { pushToTalkDisplay = display; }

    QStringList calls;
    std::optional<QString> pushToTalkDisplay;
};
