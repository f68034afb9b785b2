// The deadline of a quitting process, in a child process of its own: armed, it ends a process that
// waits for ever (a destructor joining a thread that never comes back) at the deadline, with the
// status given and what it had printed flushed.
#include "Support/ProcessExitDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ended {
    int status = 0;
    std::chrono::milliseconds after { 0 };
    std::string output;
};

// Runs `body` in a child whose standard output is a pipe; the child's exit status and output once
// it ended, or none when it still runs after `limit` (it is killed then).
template <class Body> std::optional<Ended> runChild(Body body, std::chrono::milliseconds limit)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        body();
        std::_Exit(99);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    std::optional<Ended> ended;
    while (std::chrono::steady_clock::now() - start < limit) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = Ended { WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start), {} };
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    } else {
        char buffer[256];
        ssize_t n = 0;
        while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
            ended->output.append(buffer, std::size_t(n));
        }
    }
    ::close(pipeEnds[0]);
    return ended;
}

} // namespace

TEST(ProcessExitDeadline, EndsAProcessThatWaitsForEverAtTheDeadlineWithItsOutputFlushed)
{
    const auto ended = runChild(
        [] {
            // a line still in the stdio buffer (a pipe is fully buffered), then a wait that never ends
            std::printf("note written");
            ProcessExitDeadline::arm(std::chrono::milliseconds(300), 0);
            ProcessExitDeadline::arm(std::chrono::hours(1), 7); // changes nothing
            std::thread([] { ::pause(); }).join();
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value()) << "the process was still waiting";
    EXPECT_EQ(ended->status, 0);
    EXPECT_GE(ended->after, std::chrono::milliseconds(300));
    EXPECT_EQ(ended->output, "note written");
}
