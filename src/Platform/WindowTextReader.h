#pragma once
#include "Platform/PlatformError.h"

#include <QString>

#include <expected>

// The text of the window in front as its application tells it through the accessibility
// interface, for desktops that give no picture of another application's window without asking
// (a Wayland session): what the window context of a dictation, the voice chat's screen context
// and a meeting's participants are read from there, before any capture. Any thread; each read is
// bounded in time and waits on no application from the main thread's side (callers read from a
// worker).
class WindowTextReader {
public:
    virtual ~WindowTextReader() = default;

    // The text of the frontmost application's active window; empty when it shows none. An error
    // says why it could not be read (no window in front, an application that does not speak the
    // accessibility interface, no accessibility bus).
    virtual std::expected<QString, PlatformError> frontmostWindowText() = 0;
};
