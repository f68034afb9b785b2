/*
 * Translates a window class into the identifier used for meetings through a linear search of a
 * constant table. Several classes may share one identifier, as the browser channels do, so the
 * mapping cannot be reversed. There is no mutable state.
 */
#include "Platform/MeetingAppIdentity.h"

#include <array>
#include <utility>

namespace {

// lower-case class → identifier. Meeting applications and browsers with a Linux client; FaceTime,
// Safari and Arc have none. The Webex client's class differs between its packages.
constexpr std::array<std::pair<const char*, const char*>, 17> table { {
    { "zoom", "us.zoom.xos" },
    { "slack", "com.slack.Slack" },
    { "discord", "com.hnc.Discord" },
    { "webex", "com.cisco.webexmeetingsapp" },
    { "ciscocollabhost", "com.cisco.webexmeetingsapp" },
    { "firefox", "org.mozilla.firefox" },
    { "firefox-esr", "org.mozilla.firefox" },
    { "google-chrome", "com.google.Chrome" },
    { "chromium", "com.google.Chrome" },
    { "chromium-browser", "com.google.Chrome" },
    { "brave-browser", "com.brave.Browser" },
    { "microsoft-edge", "com.microsoft.edgemac" },
    { "microsoft-edge-beta", "com.microsoft.edgemac" },
    { "microsoft-edge-dev", "com.microsoft.edgemac" },
    { "opera", "com.operasoftware.Opera" },
    { "opera-beta", "com.operasoftware.Opera" },
    { "opera-developer", "com.operasoftware.Opera" },
} };

} // namespace

QString MeetingAppIdentity::bundleIdentifier(const QString& windowClass)
{
    // Only the input is lowered, so table keys must be written in lower case or they would not
    // match.
    const QString lower = windowClass.toLower();
    for (const auto& [windowClassName, identifier] : table) {
        // The whole class must match: "Firefox-ESR" finds its own row, not the one for "firefox".
        if (lower == QLatin1String(windowClassName)) {
            return QString::fromLatin1(identifier);
        }
    }
    // Returns the class with its original case, not the lowered copy.
    return windowClass;
}
