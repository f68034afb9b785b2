#pragma once
#include <QString>

// The one table from a desktop application's WM_CLASS class to the identifier the meeting code
// knows it by ("zoom" is "us.zoom.xos"); classes compare without case, and a class not in the
// table is its own identifier. Only the meeting code reads it: the paste code keeps the plain
// class. Any thread.
class MeetingAppIdentity {
public:
    static QString bundleIdentifier(const QString& windowClass);
};
