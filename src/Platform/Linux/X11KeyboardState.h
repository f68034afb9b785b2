#pragma once
#include "Platform/PhysicalKey.h"

#include <QByteArray>

#include <mutex>

struct _XDisplay;

// The live key state of the X server (the combined state of every keyboard), on a connection of
// its own that is opened on first use and shared by the callers of this object under a lock.
// Without a display every key reads as up and the flags as 0.
class X11KeyboardState {
public:
    explicit X11KeyboardState(QByteArray display = qgetenv("DISPLAY"));
    ~X11KeyboardState();
    X11KeyboardState(const X11KeyboardState&) = delete;
    X11KeyboardState& operator=(const X11KeyboardState&) = delete;

    // Whether any X key with this stored key code is down.
    bool isKeyDown(PhysicalKey key);
    // The ModifierFlags word of the modifier keys down now and the Caps Lock state.
    quint64 modifierFlags();

private:
    // With the lock held; false without a display.
    bool queryKeymap(char (&keys)[32]);

    std::mutex mutex_;
    QByteArray displayName_;
    _XDisplay* display_ = nullptr;
    bool triedToOpen_ = false;
};
