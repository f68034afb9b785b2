#include "Support/ProcessExitDeadline.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <unistd.h>

void ProcessExitDeadline::arm(std::chrono::milliseconds after, int status)
{
    static std::atomic<bool> armed { false };
    if (armed.exchange(true)) {
        return;
    }
    // Detached and touching no object with a destructor: a normal exit meanwhile ends it.
    std::thread([after, status] {
        std::this_thread::sleep_for(after);
        static constexpr char line[]
            = "VorntSaffel: the shutdown outlasted its grace; ending without waiting any longer.\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }).detach();
}
