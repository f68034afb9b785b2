/*
 * Puts work items on one serial queue and signals a drain by queueing one more item that finishes
 * a promise.
 */
#include "Transcription/OrderedChunkProcessor.h"

#include "Support/SerialQueue.h"

#include <QPromise>

OrderedChunkProcessor::OrderedChunkProcessor()
    : queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.OrderedChunkProcessor.queue")))
{
}

OrderedChunkProcessor::~OrderedChunkProcessor() = default;

void OrderedChunkProcessor::enqueue(std::function<void()> work)
{
    queue_->async([work = std::move(work)] { work(); });
}

QFuture<void> OrderedChunkProcessor::waitForDrain()
{
    // Shared with the queued item, because this function can return before that item runs.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // the queue is serial: this runs once everything queued before it has run
    queue_->async([promise] { promise->finish(); });
    return future;
}
