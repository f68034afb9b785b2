#pragma once
#include <chrono>

// Ends the application: its event loops stop, `QCoreApplication::aboutToQuit` runs the orderly
// shutdown (a recording meeting stopped and its note written, for a bounded time) and `exec()`
// returns. Nothing can refuse it: Qt 6's `QCoreApplication::quit()` first asks every window to
// close, and one window that only hides on close (settings, the main window, the chat panel)
// cancels the whole quit. Later requests, also during the shutdown, change nothing.
//
// Main thread. Does nothing before the event loop runs.
struct ApplicationQuit {
    static void request();
    // The whole way out of the app's process, from the quit (or a termination signal) to its end,
    // a meeting's last save included: the executable holds it with a ProcessExitDeadline.
    static constexpr std::chrono::seconds grace { 15 };
};
