#pragma once
#include <QStandardPaths>

// While it lives, the standard folders are the real ones of the environment (the test main turns
// Qt's test folders on), so that Qt's trash follows a ScopedHome's XDG_DATA_HOME.
class RealStandardPaths {
public:
    RealStandardPaths() { QStandardPaths::setTestModeEnabled(false); }
    ~RealStandardPaths() { QStandardPaths::setTestModeEnabled(true); }
    RealStandardPaths(const RealStandardPaths&) = delete;
    RealStandardPaths& operator=(const RealStandardPaths&) = delete;
};
