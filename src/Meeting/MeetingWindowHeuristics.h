#pragma once
#include <QString>
#include <QStringList>

#include <optional>

// What a meeting application's window titles say: whether a meeting is running, and which title
// names it. The applications' own suffixes are stripped, generic window names ("Settings",
// "Zoom Workplace", …) and Zoom's internal windows ("ZM_…") mean nothing. The application names
// are the call detector's display names ("Zoom", "Microsoft Teams"). Stateless; any thread.
class MeetingWindowHeuristics {
public:
    // The first title usable as the meeting's name, cleaned; none when no title is.
    static std::optional<QString> bestMeetingTitle(const QStringList& titles, const QString& appName);
    // bestMeetingTitle, when the window titles came from the application being watched: with no
    // watched application, or when the observed one is it; none otherwise.
    static std::optional<QString> bestAutoUpdateTitle(const QStringList& titles, const QString& appName,
        const std::optional<QString>& observedBundleIdentifier,
        const std::optional<QString>& monitoredBundleIdentifier);
    // Whether any title shows a meeting in progress.
    static bool indicatesActiveMeeting(const QStringList& titles, const QString& appName);

private:
    struct Assessment {
        bool isActive = false;
        std::optional<QString> title;
    };
    static QString cleanedTitle(const QString& title);
    static Assessment assess(const QString& title, const QString& appName);
};
