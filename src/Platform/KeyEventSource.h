#pragma once
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// The whole desktop's keyboard as a stream of key events: every key going down or up, whichever
// application has the focus, observed without being taken from it. Key codes are stored key codes
// (see PhysicalKey); modifier keys arrive as flag changes, with the flags word after the change.
//
// One source serves one listening period on one thread: open() and run() are called on that
// thread; interrupt() from any thread.
class KeyEventSource {
public:
    enum class EventType : quint32 {
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
    };

    struct Event {
        EventType type = EventType::keyDown;
        quint16 keyCode = 0;
        // The ModifierFlags word at the time of the event (after it, for a flag change).
        quint64 flags = 0;
    };

    using EventHandler = std::function<void(const Event&)>;

    virtual ~KeyEventSource() = default;

    // Begins observing. False when the desktop offers no global key events (no display, no
    // extension, a session whose keys this source cannot see); `failure` then says why.
    virtual bool open(QString* failure) = 0;
    // After a successful open(): hands every event to `handler`, in the order they occur, until
    // interrupt() is called; then stops observing and returns.
    virtual void run(const EventHandler& handler) = 0;
    // Makes run() return soon; also effective when called before run() starts.
    virtual void interrupt() = 0;
};

using KeyEventSourceFactory = std::function<std::unique_ptr<KeyEventSource>()>;
