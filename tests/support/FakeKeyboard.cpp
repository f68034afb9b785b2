/*
 * Feeds scripted key events to a source's run loop: post() queues them, and run() hands them to
 * the handler in order on whichever thread called it. One mutex guards the state, and one
 * condition variable announces both new events and changes of the running state. Sources and
 * providers share ownership of the keyboard, which must itself be held by a shared_ptr.
 */
#include "support/FakeKeyboard.h"

#include <pthread.h>

// The event queue belongs to the keyboard, the interruption to the source: events left over by an
// interrupted source go to the next one that runs.
class FakeKeyboard::Source final : public KeyEventSource {
public:
    explicit Source(std::shared_ptr<FakeKeyboard> keyboard)
        : keyboard_(std::move(keyboard))
    {
    }

    bool open(QString* failure) override
    {
        std::lock_guard lock(keyboard_->mutex_);
        // Counts refused attempts too.
        ++keyboard_->opens_;
        if (!keyboard_->openSucceeds_ && failure != nullptr) {
            *failure = QStringLiteral("scripted failure");
        }
        return keyboard_->openSucceeds_;
    }

    void run(const EventHandler& handler) override
    {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock lock(keyboard_->mutex_);
        keyboard_->runThreadName_ = QString::fromUtf8(name);
        keyboard_->running_ = true;
        keyboard_->changed_.notify_all();
        // Never reset, so a source interrupted before run() returns without handling an event, and
        // cannot be run again.
        while (!interrupted_) {
            if (!keyboard_->pending_.empty()) {
                const Event event = keyboard_->pending_.front();
                keyboard_->pending_.pop_front();
                // The handler runs unlocked, so it may itself call post(), interrupt() or the
                // providers, which take this mutex.
                lock.unlock();
                handler(event);
                lock.lock();
                continue;
            }
            // No predicate is needed: the loop checks both conditions again after every wake-up.
            keyboard_->changed_.wait(lock);
        }
        keyboard_->running_ = false;
        keyboard_->changed_.notify_all();
    }

    void interrupt() override
    {
        // Does not wait for run() to end; a handler in progress finishes first.
        std::lock_guard lock(keyboard_->mutex_);
        interrupted_ = true;
        keyboard_->changed_.notify_all();
    }

private:
    std::shared_ptr<FakeKeyboard> keyboard_;
    bool interrupted_ = false; // guarded by the keyboard's mutex
};

KeyEventSourceFactory FakeKeyboard::factory()
{
    return [self = shared_from_this()]() -> std::unique_ptr<KeyEventSource> {
        {
            std::lock_guard lock(self->mutex_);
            ++self->sourcesCreated_;
        }
        return std::make_unique<Source>(self);
    };
}

KeyStateProvider FakeKeyboard::keyStateProvider()
{
    return [self = shared_from_this()](PhysicalKey key) {
        std::lock_guard lock(self->mutex_);
        return self->heldKeys_.contains(key);
    };
}

ModifierFlagsProvider FakeKeyboard::modifierFlagsProvider()
{
    return [self = shared_from_this()] {
        std::lock_guard lock(self->mutex_);
        return self->flags_;
    };
}

SystemKeyboard FakeKeyboard::systemKeyboard()
{
    return SystemKeyboard { factory(), keyStateProvider(), modifierFlagsProvider(), nullptr };
}

void FakeKeyboard::setOpenSucceeds(bool succeeds)
{
    std::lock_guard lock(mutex_);
    openSucceeds_ = succeeds;
}

// Changes only what the provider answers; no key event is queued.
void FakeKeyboard::setHeldKeys(PhysicalKeySet keys)
{
    std::lock_guard lock(mutex_);
    heldKeys_ = std::move(keys);
}

void FakeKeyboard::setFlags(quint64 flags)
{
    std::lock_guard lock(mutex_);
    flags_ = flags;
}

void FakeKeyboard::post(EventType type, quint16 keyCode, quint64 flags)
{
    std::lock_guard lock(mutex_);
    pending_.push_back(Event { type, keyCode, flags });
    // Wakes all, because waitUntilRunning() waits on the same condition and could take a single
    // wake-up meant for run().
    changed_.notify_all();
}

int FakeKeyboard::sourcesCreated() const
{
    std::lock_guard lock(mutex_);
    return sourcesCreated_;
}

int FakeKeyboard::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

bool FakeKeyboard::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool FakeKeyboard::waitUntilRunning(bool running, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // Returns at once if the state already holds, and false when the scaled time runs out.
    return changed_.wait_for(lock, scaledWaitLimit(timeout), [&] { return running_ == running; });
}

QString FakeKeyboard::runThreadName() const
{
    std::lock_guard lock(mutex_);
    return runThreadName_;
}
