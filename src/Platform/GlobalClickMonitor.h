#pragma once
#include <functional>
#include <memory>

// Presses of the left mouse button anywhere on the desktop, whichever application's window they
// land in, observed without being taken from it. Right and middle buttons, the wheel and keys are
// not reported.
//
// install() hands back a token; the handler is called on the main thread once per press for as
// long as the token lives, and never after it is gone (a press already on its way is dropped).
// Install and drop tokens on the main thread. A desktop without global pointer events still gives
// a token, whose handler is never called.
class GlobalClickMonitor {
public:
    class Token {
    public:
        virtual ~Token() = default;
    };

    virtual ~GlobalClickMonitor() = default;
    virtual std::unique_ptr<Token> installLeftMouseDownMonitor(std::function<void()> handler) = 0;
};
