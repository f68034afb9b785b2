#pragma once
#include "Input/HotkeyMonitoring.h"

// The chords of a session where the app cannot watch the keyboard itself (a Wayland desktop
// without the GlobalShortcuts portal): the user binds the command-line control
// (`vorntsaffel --dictation start`, `… stop`, `--chat toggle`) in the desktop's own keyboard
// settings, and those commands reach the application object through AppRemoteControl. This
// monitor watches nothing and calls no callback; it starts at once, so that the app is ready to
// record when a bound command comes, unless those commands cannot reach the app (it has no name
// on the session bus): then it does not start. Main thread.
class CommandLineChordMonitor : public HotkeyMonitoring {
public:
    // `reachable`: the app's command-line control is on the session bus.
    explicit CommandLineChordMonitor(bool reachable = true)
        : reachable_(reachable)
    {
    }

    bool start() override
    {
        listening_ = reachable_;
        return listening_;
    }
    void stop() override { listening_ = false; }
    void updateBindings(const ChordBindings&) override { }
    void setSuspended(bool) override { }

    bool isListening() const { return listening_; }

private:
    bool reachable_;
    bool listening_ = false;
};
