#pragma once

// Xlib's default error handler ends the process (for example on a window that closed while we
// read it). The platform code installs this one, which drops the error, before its first request.
struct X11QuietErrors {
    static void install();
};
