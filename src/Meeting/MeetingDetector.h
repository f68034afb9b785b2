#pragma once
#include <QString>

#include <functional>

// The call detector. Created idle: no callback, not running. Watching for calls comes with the
// meeting work; until then start() only marks it running, so that the application object's
// switch-on and switch-off follow the settings.
class MeetingDetector {
public:
    // Called with the name of a detected meeting.
    std::function<void(const QString& meetingName)> onMeetingDetected;

    void start() { running_ = true; }
    void stop() { running_ = false; }
    bool isRunning() const { return running_; }

private:
    bool running_ = false;
};
