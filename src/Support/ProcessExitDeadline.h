#pragma once
#include <chrono>

// The bound on a quitting process. Once armed, the process ends `after` later at the latest,
// with `status`, whatever it is waiting for then: the destructors of an engine whose work cannot
// be interrupted, a thread that does not come back. It ends by `_exit`, after flushing standard
// output and error: no destructor and no exit handler runs, the one way out that is safe from
// any thread at any moment (also while `exit()` runs its handlers on the main thread, where
// `quick_exit` and `exit` would be undefined). Data written with write() is the kernel's by then
// and stays; the user's files are written whole or not at all by the app's atomic writes, so the
// quitting app writes what it must keep (a meeting's note, its kept audio) before the deadline.
//
// A process that ends sooner takes the waiting thread with it. Arming again changes nothing.
struct ProcessExitDeadline {
    static void arm(std::chrono::milliseconds after, int status = 0);
};
