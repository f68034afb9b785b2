// The main window's status line says what is wrong in words.
#include "App/AppStatusLine.h"

#include <gtest/gtest.h>

TEST(AppStatusLine, AnErrorSaysWhatIsWrongAndEveryOtherStatusItsOwnText)
{
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, QStringLiteral("The server answered with HTTP status 404.")),
              QStringLiteral("Error: The server answered with HTTP status 404."));
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, std::nullopt), QStringLiteral("Error: see \u201cDebug Log...\u201d in the menu"));
    EXPECT_EQ(AppStatusLine::text(AppStatus::error, QStringLiteral("  ")), QStringLiteral("Error: see \u201cDebug Log...\u201d in the menu"));
    EXPECT_EQ(AppStatusLine::text(AppStatus::ready, QStringLiteral("stale")), QStringLiteral("Ready"));
    EXPECT_EQ(AppStatusLine::text(AppStatus::loading, std::nullopt), QStringLiteral("Loading model..."));
}
