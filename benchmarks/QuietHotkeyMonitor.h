#pragma once
#include "Input/HotkeyMonitoring.h"

// A chord monitor that listens to nothing: the road benchmarks press and release through its
// callbacks themselves.
struct QuietHotkeyMonitor : HotkeyMonitoring {
    bool start() override { return true; }
    void stop() override { }
    void updateBindings(const ChordBindings&) override { }
    void setSuspended(bool) override { }
};
