// The main window's status line says what is wrong in words.
#include "App/AppStatusLine.h"

#include <gtest/gtest.h>

TEST(AppStatusLine, AnErrorSaysWhatIsWrongAndEveryOtherStatusItsOwnText)
{
    // The detail is put behind "Error: " unchanged, its own full stop included.
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, QStringLiteral("The server answered with HTTP status 404.")),
        QStringLiteral("Error: The server answered with HTTP status 404."));
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, std::nullopt),
        QStringLiteral("Error: see \u201cDebug Log...\u201d in the menu"));
    // Two spaces count as no message at all, so the line points to the debug log instead of ending
    // in a bare "Error:".
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, QStringLiteral("  ")),
        QStringLiteral("Error: see \u201cDebug Log...\u201d in the menu"));
    // A message left over from an earlier failure is ignored as soon as the status is no longer an
    // error.
    EXPECT_EQ(AppStatusLine::text(AppStatus::ready, QStringLiteral("stale")), QStringLiteral("Ready"));
    EXPECT_EQ(AppStatusLine::text(AppStatus::loading, std::nullopt), QStringLiteral("Loading model..."));
}

TEST(AppStatusLine, AMeetingThatRecordsIsNamedWhileNothingElseGoesOn)
{
    // The third argument changes only the idle text here: with true, "Ready" gives way to the
    // meeting, while a busy or failed status keeps its own words.
    EXPECT_EQ(AppStatusLine::text(AppStatus::ready, std::nullopt, true), QStringLiteral("Recording meeting..."));
    EXPECT_EQ(AppStatusLine::text(AppStatus::ready, std::nullopt, false), QStringLiteral("Ready"));
    // a dictation beside the meeting, or an error, says its own
    EXPECT_EQ(AppStatusLine::text(AppStatus::recording, std::nullopt, true), QStringLiteral("Recording..."));
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, QStringLiteral("No microphone."), true),
        QStringLiteral("Error: No microphone."));
}
