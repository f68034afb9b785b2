#pragma once
#include <functional>
#include <memory>

// Runs `body(i, next)` for i = 0 … count − 1, one after another, then `done()`. The body calls
// `next` once when it is finished with its index, at once or later from the event loop; steps
// that finish at once run in a loop instead of nesting calls, so long runs do not deepen the
// stack. The body may also end the loop early by calling `done` itself and never `next`.
// One thread.
class AsyncLoop : public std::enable_shared_from_this<AsyncLoop> {
public:
    using Body = std::function<void(int index, std::function<void()> next)>;

    static void run(int count, Body body, std::function<void()> done)
    {
        auto loop = std::shared_ptr<AsyncLoop>(new AsyncLoop(count, std::move(body), std::move(done)));
        loop->next();
    }

private:
    AsyncLoop(int count, Body body, std::function<void()> done)
        : count_(count)
        , body_(std::move(body))
        , done_(std::move(done))
    {
    }

    void next()
    {
        pending_ = true;
        if (looping_) {
            return;
        }
        looping_ = true;
        while (pending_) {
            pending_ = false;
            if (index_ >= count_) {
                looping_ = false;
                if (auto done = std::exchange(done_, nullptr)) {
                    done();
                }
                return;
            }
            const int index = index_++;
            body_(index, [self = shared_from_this()] { self->next(); });
        }
        looping_ = false;
    }

    int count_;
    int index_ = 0;
    Body body_;
    std::function<void()> done_;
    bool pending_ = false;
    bool looping_ = false;
};
