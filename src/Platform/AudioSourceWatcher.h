#pragma once
#include <QString>

#include <functional>
#include <memory>

// Watches the sound server for capture sources that come and go, and for the server itself going
// away and coming back. While the server is gone it is tried again with a bounded back-off.
//
// The handler is called on the watcher's own thread: first once the first answer is known, then
// at every change of the availability. Once stop() has returned it is not running and will not be
// called again.
class AudioSourceWatcher {
public:
    struct Availability {
        bool serverReachable = false;
        // A source that is not the monitor of an output.
        bool inputAvailable = false;
        // The server's error while it is unreachable; else the default input source's name.
        QString detail;

        friend bool operator==(const Availability&, const Availability&) = default;
    };

    using Handler = std::function<void(const Availability&)>;
    using Factory = std::function<std::unique_ptr<AudioSourceWatcher>()>;

    virtual ~AudioSourceWatcher() = default;

    virtual void start(Handler handler) = 0;
    virtual void stop() = 0;
};
