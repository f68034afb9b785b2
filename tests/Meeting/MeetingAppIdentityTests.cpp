/*
 * Checks that the window class zoom, in three casings, maps to one bundle identifier, while other
 * classes come back unchanged.
 */
#include "Meeting/MeetingAppIdentity.h"

#include <gtest/gtest.h>

TEST(MeetingAppIdentity, MapsZoomsClassInAnyCaseAndKeepsOtherClasses)
{
    for (const char* windowClass : {"zoom", "Zoom", "ZOOM"}) {
        EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QString::fromLatin1(windowClass)).toStdString(), "us.zoom.xos") << windowClass;
    }
    EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QStringLiteral("konsole")).toStdString(), "konsole");
    // The whole class has to match; a shared prefix is not enough.
    EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QStringLiteral("zoom-helper")).toStdString(), "zoom-helper");
}
