#pragma once
#include "Platform/AlertPresenter.h"

// The one-time announcement of meeting transcription, shown at start-up when it is due.
struct WhatsNewAnnouncement {
    static constexpr const char* seenKey = "hasSeenMeetingTranscriptAnnouncement";
    // The button that opens the meetings window.
    static constexpr int openMeetingsButton = 0;

    static AlertContent alert()
    {
        return AlertContent {
            QStringLiteral("What's New in Vornt Saffel"),
            QStringLiteral(
                "Meeting transcription is here — record calls with notes, transcript, and AI-generated summaries.")
                + QStringLiteral("\n\n") + QStringLiteral("100% local. 100% private. Nothing leaves your computer."),
            QStringLiteral("AppIcon"),
            { QStringLiteral("Open Meetings"), QStringLiteral("Got It") },
        };
    }
};
