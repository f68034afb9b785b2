/*
 * Feeds window class names to MeetingAppIdentity::bundleIdentifier and compares the identifier
 * that comes back. The first test pins two rules: zoom is matched whatever its case, and a class
 * without a mapping is returned as it stands. The second walks a table in which several classes,
 * such as a browser and its beta channel, may share one identifier.
 */
#include "Platform/MeetingAppIdentity.h"

#include <gtest/gtest.h>

#include <utility>

TEST(MeetingAppIdentity, MapsZoomsClassInAnyCaseAndKeepsOtherClasses)
{
    for (const char* windowClass : { "zoom", "Zoom", "ZOOM" }) {
        EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QString::fromLatin1(windowClass)).toStdString(), "us.zoom.xos")
            << windowClass;
    }
    EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QStringLiteral("konsole")).toStdString(), "konsole");
    // Begins with zoom yet comes back unchanged, so a prefix match would be wrong for this class.
    EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QStringLiteral("zoom-helper")).toStdString(), "zoom-helper");
}

TEST(MeetingAppIdentity, MapsTheLinuxClientsOfMeetingApplicationsAndBrowsers)
{
    // WM_CLASS classes as the clients set them
    const std::pair<const char*, const char*> rows[] = {
        { "Slack", "com.slack.Slack" },
        { "discord", "com.hnc.Discord" },
        { "webex", "com.cisco.webexmeetingsapp" },
        { "CiscoCollabHost", "com.cisco.webexmeetingsapp" },
        { "firefox", "org.mozilla.firefox" },
        { "Firefox", "org.mozilla.firefox" },
        { "firefox-esr", "org.mozilla.firefox" },
        { "Google-chrome", "com.google.Chrome" },
        { "Chromium", "com.google.Chrome" },
        { "chromium-browser", "com.google.Chrome" },
        { "Brave-browser", "com.brave.Browser" },
        { "Microsoft-edge", "com.microsoft.edgemac" },
        { "Microsoft-edge-beta", "com.microsoft.edgemac" },
        { "Opera", "com.operasoftware.Opera" },
    };
    for (const auto& [windowClass, identifier] : rows) {
        // The std::string on the left makes this a comparison of text, not of two pointers.
        EXPECT_EQ(MeetingAppIdentity::bundleIdentifier(QString::fromLatin1(windowClass)).toStdString(), identifier)
            << windowClass;
    }
}
