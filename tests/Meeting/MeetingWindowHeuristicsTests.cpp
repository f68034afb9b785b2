/*
 * Runs window titles through the rules that decide whether a meeting is going on and what it is
 * called. The table-driven test feeds one list of titles and an application name to both
 * bestMeetingTitle() and indicatesActiveMeeting(), because the answers are independent: a meeting
 * can be active without a usable title. A separate test covers automatic title updates, where
 * application identifiers also decide whether a title may be taken.
 */
#include "Meeting/MeetingWindowHeuristics.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// One row of the table. An empty bestTitle means that no title is expected, whatever active says.
// PrintTo makes a failing row show its label instead of its raw bytes.
struct TitleCase {
    const char* label;
    QStringList titles;
    QString appName;
    std::optional<QString> bestTitle;
    bool active;
    friend void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.label; }
};

class MeetingWindowHeuristicsTable : public ::testing::TestWithParam<TitleCase> { };

} // namespace

TEST_P(MeetingWindowHeuristicsTable, JudgesTheTitles)
{
    const auto& c = GetParam();
    const auto best = MeetingWindowHeuristics::bestMeetingTitle(c.titles, c.appName);
    EXPECT_EQ(best.value_or(QStringLiteral("<none>")).toStdString(),
        c.bestTitle.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(MeetingWindowHeuristics::indicatesActiveMeeting(c.titles, c.appName), c.active);
}

// The same title can be judged differently by application: "Participants (3)" marks a meeting
// without a title for Zoom, but is itself the title for Teams. Titles are tried in turn, so with
// "Settings" and "Weekly Sync - Zoom" the generic first one is passed over and the second gives
// "Weekly Sync". Each label also becomes the name of its test, so labels must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(MeetingWindowHeuristics, MeetingWindowHeuristicsTable,
    ::testing::Values(TitleCase { "TeamsSuffixStripped", { "Weekly Sync | Microsoft Teams" }, "Microsoft Teams",
                          QStringLiteral("Weekly Sync"), true },
        TitleCase { "TeamsEnDashSuffixStripped", { "Planning \u2013 Microsoft Teams" }, "Microsoft Teams",
            QStringLiteral("Planning"), true },
        TitleCase { "SuffixCaseMatters", { "Weekly Sync | microsoft teams" }, "Microsoft Teams",
            QStringLiteral("Weekly Sync | microsoft teams"), true },
        TitleCase { "PersonalZoomMeeting", { "Dana's Zoom Meeting" }, "Zoom", QStringLiteral("Dana's Meeting"), true },
        TitleCase { "ZoomMeetingAloneHasNoTitle", { "Zoom Meeting" }, "Zoom", std::nullopt, true },
        TitleCase { "ZoomWorkplaceIsGeneric", { "Zoom Workplace" }, "Zoom", std::nullopt, false },
        TitleCase { "ZoomWorkplaceAnyCase", { "ZOOM WORKPLACE" }, "Zoom", std::nullopt, false },
        TitleCase { "AppNameIsGeneric", { "zoom" }, "Zoom", std::nullopt, false },
        TitleCase { "ZoomParticipantsWindow", { "Participants (3)" }, "Zoom", std::nullopt, true },
        TitleCase { "ZoomParticipantsLowerCaseWithZoom", { "zoom participants" }, "Zoom", std::nullopt, true },
        TitleCase { "ParticipantsOutsideZoomIsATitle", { "Participants (3)" }, "Microsoft Teams",
            QStringLiteral("Participants (3)"), true },
        TitleCase { "ZoomInternalWindowIgnored", { "ZM_CONF_WND" }, "Zoom", std::nullopt, false },
        TitleCase { "ZoomInternalLowerCaseIgnored", { "zm_toolbar" }, "Zoom", std::nullopt, false },
        TitleCase {
            "TeamsCalendarIsGeneric", { "Calendar | Microsoft Teams" }, "Microsoft Teams", std::nullopt, false },
        TitleCase { "ChatIsGeneric", { "Chat" }, "Microsoft Teams", std::nullopt, false },
        TitleCase { "BlanksAreNoMeeting", { "   " }, "Zoom", std::nullopt, false },
        TitleCase { "AppMeetingHasNoTitle", { "Microsoft Teams meeting" }, "Microsoft Teams", std::nullopt, true },
        TitleCase { "GenericFirstUsableSecond", { "Settings", "Weekly Sync - Zoom" }, "Zoom",
            QStringLiteral("Weekly Sync"), true },
        TitleCase { "ActiveWithoutTitleThenTitle", { "Zoom Meeting", "Standup | Zoom" }, "Zoom",
            QStringLiteral("Standup"), true },
        TitleCase { "NoTitles", {}, "Zoom", std::nullopt, false }),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.label); });

TEST(MeetingWindowHeuristics, AutoUpdateTitleComesOnlyFromTheWatchedApplication)
{
    const QStringList titles { QStringLiteral("Weekly Sync - Zoom") };
    const QString zoom = QStringLiteral("us.zoom.xos");
    const QString firefox = QStringLiteral("org.mozilla.firefox");
    EXPECT_EQ(MeetingWindowHeuristics::bestAutoUpdateTitle(titles, QStringLiteral("Zoom"), zoom, zoom),
        QStringLiteral("Weekly Sync"));
    // With no identifier as the last argument there is nothing to compare against, so the title is
    // accepted even though the other identifier is a browser's.
    EXPECT_EQ(MeetingWindowHeuristics::bestAutoUpdateTitle(titles, QStringLiteral("Zoom"), firefox, std::nullopt),
        QStringLiteral("Weekly Sync"));
    // Once the last argument is given, the identifier before it must equal it. A different one
    // gives no title, and so does an absent one in the check after this.
    EXPECT_EQ(
        MeetingWindowHeuristics::bestAutoUpdateTitle(titles, QStringLiteral("Zoom"), firefox, zoom), std::nullopt);
    EXPECT_EQ(
        MeetingWindowHeuristics::bestAutoUpdateTitle(titles, QStringLiteral("Zoom"), std::nullopt, zoom), std::nullopt);
}
