#pragma once
#include "Platform/GlobalClickMonitor.h"

#include <QByteArray>

// Global left clicks from the X server: raw presses of button 1 of every master pointer
// (XInput 2.1, selected on the root window). Each installed monitor listens on an X connection
// and a thread of its own, so a slow main thread never holds the X server's events back and the
// main thread never waits on the X server; every press is posted to the main thread. Dropping the
// token wakes the thread, which closes its connection and ends; the token's destructor waits for
// that (a poll wake-up, not a round trip to the server).
//
// Without a display, without XInput 2.1 or when the connection fails the thread ends at once and
// says why on standard error; the token then reports nothing.
class XInput2ClickMonitor final : public GlobalClickMonitor {
public:
    // The X display name; empty: DISPLAY.
    explicit XInput2ClickMonitor(QByteArray display = {});

    std::unique_ptr<Token> installLeftMouseDownMonitor(std::function<void()> handler) override;

private:
    QByteArray display_;
};
