#pragma once
#include <QObject>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A labelled serial queue: one thread that runs tasks one at a time in the order they were
// queued. The thread has an event loop and a context object, so timers, processes and network
// managers can live on it (create them inside a task, parented to context()).
//
// The label is the thread's Qt object name; the operating system name is the text after
// "VorntSaffel." cut to 15 bytes. The destructor runs the tasks already queued, then joins
// (after the application object is gone, when no task can run any more, it joins at once);
// declare a queue as its owner's last member so that it goes first.
class SerialQueue {
public:
    using Task = std::move_only_function<void()>;

    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    QObject* context() const { return context_; }
    bool isCurrent() const;

    // Queues the task and returns at once.
    void async(Task task);
    // Queues the task and waits for it. Calling it from a task of this queue would wait forever:
    // it is refused (returns false, the task does not run).
    bool sync(Task task);

private:
    class Worker;
    QString label_;
    QThread thread_;
    QObject* context_ = nullptr;
};
