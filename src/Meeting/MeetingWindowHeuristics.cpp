/*
 * Judges window titles one at a time and answers two separate questions: is a meeting active, and
 * does this title name it. assess cleans the title, rejects generic and internal windows, marks
 * bare meeting and participant windows as active but unnamed, and takes what is left as a name.
 * bestMeetingTitle looks for the first name and indicatesActiveMeeting for the first active
 * window, so a list can show a meeting and still give no title.
 */
#include "Meeting/MeetingWindowHeuristics.h"

#include <algorithm>
#include <array>

namespace {

// Removed everywhere in a title, in this order, case as written.
const std::array<QString, 7>& applicationSuffixes()
{
    static const std::array<QString, 7> suffixes {
        QStringLiteral(" | Microsoft Teams"),
        QStringLiteral(" - Microsoft Teams"),
        QStringLiteral(" \u2013 Microsoft Teams"),
        QStringLiteral(" - Zoom"),
        QStringLiteral(" | Zoom"),
        QStringLiteral(" - Cisco Webex"),
        QStringLiteral(" | Slack"),
    };
    return suffixes;
}

// Window names that say nothing about a meeting (besides the empty text, the application's own
// name and that name followed by " workplace").
const std::array<QString, 18>& genericWindowNames()
{
    // Entries must be lower case, as assess compares them with the lowered title. Only the whole
    // title counts: "Calendar" is generic, "Calendar review" is not.
    static const std::array<QString, 18> names {
        QStringLiteral("settings"),
        QStringLiteral("preferences"),
        QStringLiteral("home"),
        QStringLiteral("calendar"),
        QStringLiteral("chat"),
        QStringLiteral("mail"),
        QStringLiteral("contacts"),
        QStringLiteral("docs"),
        QStringLiteral("notes"),
        QStringLiteral("whiteboard"),
        QStringLiteral("phone"),
        QStringLiteral("voicemail"),
        QStringLiteral("tasks"),
        QStringLiteral("general"),
        QStringLiteral("audio"),
        QStringLiteral("video"),
        QStringLiteral("recording"),
        QStringLiteral("profile"),
    };
    return names;
}

} // namespace

QString MeetingWindowHeuristics::cleanedTitle(const QString& title)
{
    QString cleaned = title;
    for (const QString& suffix : applicationSuffixes()) {
        cleaned.remove(suffix, Qt::CaseSensitive);
    }
    // Trimmed after the removal, so that a title such as " - Zoom" ends up empty and assess treats
    // it as generic.
    cleaned = cleaned.trimmed();
    // "Host's Zoom Meeting" becomes "Host's Meeting", and a bare "Zoom Meeting" becomes "Meeting",
    // which assess then reports as active without a name.
    if (cleaned.contains(QLatin1String("Zoom Meeting"))) {
        cleaned.replace(QStringLiteral("'s Zoom Meeting"), QStringLiteral("'s Meeting"));
        cleaned.replace(QStringLiteral("Zoom Meeting"), QStringLiteral("Meeting"));
    }
    return cleaned;
}

MeetingWindowHeuristics::Assessment MeetingWindowHeuristics::assess(const QString& title, const QString& appName)
{
    const QString cleaned = cleanedTitle(title);
    const QString lower = cleaned.toLower();
    const QString app = appName.toLower();

    const bool generic = lower.isEmpty() || lower == app || lower == app + QStringLiteral(" workplace")
        || std::find(genericWindowNames().cbegin(), genericWindowNames().cend(), lower) != genericWindowNames().cend();
    if (generic) {
        return {};
    }
    if (cleaned.startsWith(QLatin1String("ZM_")) || cleaned.startsWith(QLatin1String("zm_"))) {
        return {};
    }
    if (lower == app + QStringLiteral(" meeting") || lower == QLatin1String("meeting")) {
        return { true, std::nullopt };
    }
    // The lowered text comes from the cleaned title, but the capital "Particip" is looked for in
    // the raw one. "Participants (3)" is therefore active and unnamed; without this case it would
    // be taken as the meeting's name.
    if (appName == QLatin1String("Zoom") && lower.contains(QLatin1String("particip"))
        && (lower.contains(QLatin1String("zoom")) || title.contains(QLatin1String("Particip")))) {
        return { true, std::nullopt };
    }
    if (!cleaned.isEmpty()) {
        return { true, cleaned };
    }
    return {};
}

std::optional<QString> MeetingWindowHeuristics::bestMeetingTitle(const QStringList& titles, const QString& appName)
{
    for (const QString& title : titles) {
        // Active but unnamed windows are passed over: for Zoom, "Zoom Meeting" followed by "Design
        // Review" gives "Design Review".
        if (auto assessed = assess(title, appName); assessed.title) {
            return assessed.title;
        }
    }
    return std::nullopt;
}

bool MeetingWindowHeuristics::indicatesActiveMeeting(const QStringList& titles, const QString& appName)
{
    for (const QString& title : titles) {
        if (assess(title, appName).isActive) {
            return true;
        }
    }
    return false;
}

std::optional<QString> MeetingWindowHeuristics::bestAutoUpdateTitle(const QStringList& titles, const QString& appName,
    const std::optional<QString>& observedBundleIdentifier, const std::optional<QString>& monitoredBundleIdentifier)
{
    // An observed identifier that is absent also differs from a watched one, so it gives no title.
    if (monitoredBundleIdentifier && observedBundleIdentifier != monitoredBundleIdentifier) {
        return std::nullopt;
    }
    return bestMeetingTitle(titles, appName);
}
