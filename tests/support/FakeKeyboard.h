#pragma once
#include "Platform/KeyEventSource.h"
#include "Platform/KeyStateProvider.h"
#include "Platform/SystemKeyboard.h"

#include "support/EventLoop.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// A scripted keyboard: the key event sources it makes deliver the events the test posts, on the
// listening thread, in order; the key-state providers answer from `heldKeys` and `flags`.
// Thread-safe; share it with std::shared_ptr (the sources keep it alive).
class FakeKeyboard : public std::enable_shared_from_this<FakeKeyboard> {
public:
    using Event = KeyEventSource::Event;
    using EventType = KeyEventSource::EventType;

    static std::shared_ptr<FakeKeyboard> make() { return std::shared_ptr<FakeKeyboard>(new FakeKeyboard); }

    KeyEventSourceFactory factory();
    KeyStateProvider keyStateProvider();
    ModifierFlagsProvider modifierFlagsProvider();
    SystemKeyboard systemKeyboard();

    // Scripting.
    void setOpenSucceeds(bool succeeds);
    void setHeldKeys(PhysicalKeySet keys);
    void setFlags(quint64 flags);
    // Delivered by the running source (or the next one to run).
    void post(EventType type, quint16 keyCode, quint64 flags);

    // Observations.
    int sourcesCreated() const;
    int opens() const;
    bool isRunning() const;
    // Waits until a source runs (or stops running).
    bool waitUntilRunning(bool running, std::chrono::milliseconds timeout = defaultWaitLimit) const;
    // The operating-system name of the thread that last ran a source.
    QString runThreadName() const;

private:
    class Source;
    FakeKeyboard() = default;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Event> pending_;
    PhysicalKeySet heldKeys_;
    quint64 flags_ = 0;
    bool openSucceeds_ = true;
    int sourcesCreated_ = 0;
    int opens_ = 0;
    bool running_ = false;
    QString runThreadName_;
};
