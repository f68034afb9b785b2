/*
 * Maps a window class to an app identifier through a fixed table, comparing in lower case; a class
 * the table lacks comes back unchanged, in its original case.
 */
#include "Meeting/MeetingAppIdentity.h"

#include <array>
#include <utility>

namespace {

// lower-case class → identifier
constexpr std::array<std::pair<const char*, const char*>, 1> table{{
    {"zoom", "us.zoom.xos"},
}};

}  // namespace

QString MeetingAppIdentity::bundleIdentifier(const QString& windowClass)
{
    const QString lower = windowClass.toLower();
    for (const auto& [windowClassName, identifier] : table) {
        if (lower == QLatin1String(windowClassName)) {
            return QString::fromLatin1(identifier);
        }
    }
    return windowClass;
}
