#pragma once
#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <utility>

// The one instance of a service that the app's wiring sets for the whole process (an index, a
// store), or none until it does: tests and tools run without one or set their own. Any thread:
// one lock guards the pointer; the instance guards itself.
template <typename T> class SharedInstance {
public:
    SharedInstance() = default;
    explicit SharedInstance(std::shared_ptr<T> initial)
        : instance_(std::move(initial))
    {
    }

    std::shared_ptr<T> get() const
    {
        QMutexLocker locker(&lock_);
        return instance_;
    }
    // Sets `next` and gives back the one it replaces.
    std::shared_ptr<T> exchange(std::shared_ptr<T> next)
    {
        QMutexLocker locker(&lock_);
        return std::exchange(instance_, std::move(next));
    }

private:
    mutable QMutex lock_;
    std::shared_ptr<T> instance_;
};
