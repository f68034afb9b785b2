#pragma once
#include <QFuture>

#include <functional>
#include <memory>

class SerialQueue;

// Runs work items one at a time in the order they were submitted, on a queue of its own
// ("VorntSaffel.OrderedChunkProcessor.queue"), and tells when everything submitted has run.
class OrderedChunkProcessor {
public:
    OrderedChunkProcessor();
    ~OrderedChunkProcessor();

    // Returns at once; the work runs after every item submitted before it.
    void enqueue(std::function<void()> work);
    // Finishes once every item submitted before the call has run.
    QFuture<void> waitForDrain();

private:
    std::unique_ptr<SerialQueue> queue_;
};
