#pragma once
#include "Platform/Linux/WaylandSession.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A thread of its own with a Wayland connection of its own, for a platform service that follows
// the compositor's events (the data-control clipboard, the foreign-toplevel list): it connects,
// lets the service bind what it needs, then dispatches the compositor's events and runs the tasks
// handed to it, in order, until it is destroyed.
//
// `setUp` runs first, on the thread, with the connection (connected or not); it answers whether
// there is anything to follow (else the thread only runs tasks). The constructor returns once it
// has. `tearDown` runs last, on the thread, before the connection closes: the service destroys
// its protocol objects there. The loop also ends when the compositor goes away. Every task runs
// on the thread, and the connection's requests are flushed after each round of tasks.
class WaylandEventThread {
public:
    WaylandEventThread(
        const char* threadName, std::function<bool(WaylandSession::Connection&)> setUp, std::function<void()> tearDown);
    // Ends the loop (the tasks handed over before still run) and joins the thread.
    ~WaylandEventThread();
    WaylandEventThread(const WaylandEventThread&) = delete;
    WaylandEventThread& operator=(const WaylandEventThread&) = delete;

    // ---- any thread ----
    void post(std::function<void()> task);
    // Runs `task` on the thread and waits for it, at most `bound`; false when it had not run by
    // then (it still runs later: it must not use the caller's stack). A call from the thread
    // itself runs at once.
    bool call(std::function<void()> task, std::chrono::milliseconds bound = std::chrono::milliseconds(500));

    // ---- the thread ----
    WaylandSession::Connection& connection() { return *connection_; }

private:
    void run();
    void runTasks();

    std::function<bool(WaylandSession::Connection&)> setUp_;
    std::function<void()> tearDown_;
    const char* threadName_;
    int wake_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool started_ = false;
    bool stopping_ = false;
    std::unique_ptr<WaylandSession::Connection> connection_;
    std::thread::id threadID_;
    std::thread thread_;
};
