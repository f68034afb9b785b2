#pragma once
#include "Input/HotkeyMonitoring.h"

// The chords of a session where the app cannot watch the keyboard itself (a Wayland desktop
// without the GlobalShortcuts portal): the user binds the command-line control
// (`vorntsaffel --dictation start`, `… stop`, `--chat toggle`) in the desktop's own keyboard
// settings, and those commands reach the application object through AppRemoteControl. This
// monitor watches nothing and calls no callback; it starts at once, so that the app is ready to
// record when a bound command comes. Main thread.
class CommandLineChordMonitor : public HotkeyMonitoring {
public:
    bool start() override
    {
        listening_ = true;
        return true;
    }
    void stop() override { listening_ = false; }
    void updateBindings(const ChordBindings&) override { }
    void setSuspended(bool) override { }

    bool isListening() const { return listening_; }

private:
    bool listening_ = false;
};
