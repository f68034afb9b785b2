#pragma once

// The wait of a thread that reads its own X connection: until the server has sent something, or
// until another thread makes the thread's eventfd readable to stop it.
struct X11EventWait {
    enum class Outcome {
        // the connection has data to read
        events,
        // the eventfd was made readable
        woken,
        // the connection failed or closed
        closed,
    };

    // Blocks until one of the outcomes; a signal does not end the wait.
    static Outcome wait(int connection, int wakeFd);
};
