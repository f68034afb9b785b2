/*
 * Runs a loop that waits on two descriptors at once: the Wayland connection, and an eventfd that
 * is written whenever a task is queued. Other threads only touch the task queue and the start and
 * completion flags, under mutex_; setUp, event callbacks, tasks and tearDown all run on the loop's
 * thread and so never overlap. The one condition variable signals both the end of the set-up and
 * the completion of a call.
 */
#include "Platform/Linux/WaylandEventThread.h"

#include <wayland-client.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

WaylandEventThread::WaylandEventThread(
    const char* threadName, std::function<bool(WaylandSession::Connection&)> setUp, std::function<void()> tearDown)
    : setUp_(std::move(setUp))
    , tearDown_(std::move(tearDown))
    , threadName_(threadName)
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
}

WaylandEventThread::~WaylandEventThread()
{
    // Stopping is itself a task, so stopping_ is only touched on the thread and needs no lock.
    post([this] { stopping_ = true; });
    thread_.join();
    ::close(wake_);
}

void WaylandEventThread::post(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // The eventfd adds up its writes: three posts may cause a single wake-up, which is why
    // runTasks empties the whole queue.
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
}

bool WaylandEventThread::call(std::function<void()> task, std::chrono::milliseconds bound)
{
    // Waiting here for our own thread would block the loop that has to run the task.
    if (std::this_thread::get_id() == threadID_) {
        task();
        return true;
    }
    // Shared with the task, because the waiter may have returned by the time the flag is set.
    auto done = std::make_shared<bool>(false);
    post([this, task = std::move(task), done] {
        task();
        if (connection_->isConnected()) {
            wl_display_flush(connection_->display());
        }
        std::lock_guard lock(mutex_);
        *done = true;
        changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return *done; });
}

void WaylandEventThread::run()
{
    pthread_setname_np(pthread_self(), threadName_);
    connection_ = std::make_unique<WaylandSession::Connection>();
    const bool following = setUp_(*connection_) && connection_->isConnected();
    {
        std::lock_guard lock(mutex_);
        threadID_ = std::this_thread::get_id();
        started_ = true;
        changed_.notify_all();
    }
    if (!following) {
        // nothing to follow: answer the tasks until the end
        while (!stopping_) {
            pollfd p { wake_, POLLIN, 0 };
            ::poll(&p, 1, -1);
            runTasks();
        }
    } else {
        wl_display* display = connection_->display();
        while (!stopping_) {
            // Fails while events are still queued, so those are dispatched first. Once it
            // succeeds, it must be matched by either a read or a cancel, which is why both the
            // error path and the idle path cancel.
            while (wl_display_prepare_read(display) != 0) {
                wl_display_dispatch_pending(display);
            }
            // Requests must leave before the wait, or the compositor could not answer them and the
            // poll might not end.
            wl_display_flush(display);
            pollfd fds[2] { { wl_display_get_fd(display), POLLIN, 0 }, { wake_, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0) {
                wl_display_cancel_read(display);
                continue;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                if (wl_display_read_events(display) < 0) {
                    break;
                }
            } else {
                wl_display_cancel_read(display);
            }
            if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
                break;
            }
            wl_display_dispatch_pending(display);
            runTasks();
        }
    }
    tearDown_();
    connection_.reset();
    // what is handed over from now on runs nowhere: answered at once
    std::lock_guard lock(mutex_);
    tasks_.clear();
}

void WaylandEventThread::runTasks()
{
    uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                break;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so a task can post another one; that one is picked up in the same
        // round.
        task();
    }
    if (connection_ && connection_->isConnected()) {
        wl_display_flush(connection_->display());
    }
}
