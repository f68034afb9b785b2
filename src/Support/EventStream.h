#pragma once
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A stream of events from a producer to one consumer: events in the order they were sent,
// buffered without limit until the consumer sets its handlers, then exactly one finish, with an
// error message or without. The consumer owns the stream (a shared pointer); the producer holds
// only a `Continuation`, which does nothing once the stream is gone.
//
// The consumer ends the stream early with `cancel()` (its finish handler then runs once, without
// an error, as a loop over the stream would simply end) or by dropping it. Either runs the
// producer's termination handler once, which stops its work, and nothing sent after that is
// delivered. A producer that finishes runs no termination handler. Main thread only.
template <class T> class EventStream {
public:
    using EventHandler = std::function<void(const T&)>;
    using FinishHandler = std::function<void(const std::optional<QString>& error)>;

    // The producer's side of a stream.
    class Continuation {
    public:
        Continuation() = default;
        explicit Continuation(std::weak_ptr<EventStream> stream)
            : stream_(std::move(stream))
        {
        }

        void yield(const T& event) const
        {
            if (auto stream = stream_.lock()) {
                stream->yield(event);
            }
        }
        void finish(const std::optional<QString>& error = std::nullopt) const
        {
            if (auto stream = stream_.lock()) {
                stream->finish(error);
            }
        }
        // Whether the consumer is gone or has ended the stream, or the stream finished.
        bool isTerminated() const
        {
            auto stream = stream_.lock();
            return !stream || stream->terminated_;
        }

    private:
        std::weak_ptr<EventStream> stream_;
    };

    // A stream whose producer is started at once with its continuation. `start` may set the
    // termination handler through the stream it is given.
    static std::shared_ptr<EventStream> make(const std::function<void(EventStream&, Continuation)>& start)
    {
        auto stream = std::make_shared<EventStream>();
        start(*stream, Continuation(stream));
        return stream;
    }

    EventStream() = default;
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    ~EventStream() { terminate(); }

    // Consumer side. The handlers first receive what is already buffered.
    void setHandlers(EventHandler onEvent, FinishHandler onFinished)
    {
        onEvent_ = std::move(onEvent);
        onFinished_ = std::move(onFinished);
        while (!buffered_.isEmpty() && !cancelled_) {
            const T event = buffered_.takeFirst();
            if (onEvent_) {
                onEvent_(event);
            }
        }
        deliverFinishIfDue();
    }

    void cancel()
    {
        if (cancelled_ || finishDelivered_) {
            return;
        }
        cancelled_ = true;
        buffered_.clear();
        terminate();
        if (!finished_) {
            finished_ = true;
            finishError_.reset();
        }
        deliverFinishIfDue();
    }

    bool isFinished() const { return finished_; }

    // Producer side.
    void setTerminationHandler(std::function<void()> handler) { onTermination_ = std::move(handler); }

private:
    void yield(const T& event)
    {
        if (terminated_) {
            return;
        }
        if (onEvent_ && buffered_.isEmpty()) {
            onEvent_(event);
        } else {
            buffered_.append(event);
        }
    }

    void finish(const std::optional<QString>& error)
    {
        if (terminated_) {
            return;
        }
        terminated_ = true;
        finished_ = true;
        finishError_ = error;
        onTermination_ = nullptr;
        if (onEvent_ || onFinished_) {
            deliverFinishIfDue();
        }
    }

    void deliverFinishIfDue()
    {
        if (finished_ && !finishDelivered_ && buffered_.isEmpty() && onFinished_) {
            finishDelivered_ = true;
            auto handler = onFinished_;
            handler(finishError_);
        }
    }

    void terminate()
    {
        terminated_ = true;
        if (auto handler = std::exchange(onTermination_, nullptr)) {
            handler();
        }
    }

    QList<T> buffered_;
    EventHandler onEvent_;
    FinishHandler onFinished_;
    std::function<void()> onTermination_;
    std::optional<QString> finishError_;
    bool terminated_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    bool finishDelivered_ = false;
};
