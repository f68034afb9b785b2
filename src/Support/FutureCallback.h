#pragma once
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Continuations on the main thread without the pitfalls of QFuture::then in Qt 6.4.
struct FutureCallback {
    // Calls `fn(future)` once `future` has finished (with a result, an exception or cancelled): at
    // once when it already has, else from the event loop of the calling thread. With a context,
    // nothing is called once the context is gone.
    template <class T, class F> static void whenFinished(QFuture<T> future, QObject* context, F&& fn)
    {
        if (future.isFinished()) {
            fn(future);
            return;
        }
        auto* watcher = new QFutureWatcher<T>(context);
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher, [watcher, fn = std::forward<F>(fn)]() mutable {
                watcher->deleteLater();
                fn(watcher->future());
            });
        watcher->setFuture(future);
    }

    // Calls `fn(std::optional<QFuture<T>>)` once: with the future when it finishes within `limit`
    // (at once when it already has), with nothing when `limit` passes first; whichever comes second
    // is ignored. Nothing is called once `context` is gone.
    template <class T, class F>
    static void whenFinishedWithin(QFuture<T> future, QObject* context, std::chrono::milliseconds limit, F&& fn)
    {
        if (future.isFinished()) {
            fn(std::optional<QFuture<T>>(future));
            return;
        }
        auto* watcher = new QFutureWatcher<T>(context);
        auto* timer = new QTimer(watcher);
        timer->setSingleShot(true);
        auto call = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, timer, call] {
            timer->stop();
            watcher->deleteLater();
            (*call)(std::optional<QFuture<T>>(watcher->future()));
        });
        QObject::connect(timer, &QTimer::timeout, watcher, [watcher, call] {
            QObject::disconnect(watcher, &QFutureWatcherBase::finished, nullptr, nullptr);
            watcher->deleteLater();
            (*call)(std::optional<QFuture<T>>());
        });
        watcher->setFuture(future);
        timer->start(limit);
    }

    // What a finished future answered: its result; nothing with `error` set when it failed with an
    // exception; nothing with `error` untouched when it was cancelled before it had a result.
    template <class T> static std::optional<T> outcomeOf(QFuture<T>& future, std::exception_ptr& error)
    {
        try {
            future.waitForFinished();
        } catch (...) {
            error = std::current_exception();
            return std::nullopt;
        }
        if (future.resultCount() == 0) {
            return std::nullopt;
        }
        return future.result();
    }

    // A promise already started, shared by the continuations that will fulfil it.
    template <class T> static std::shared_ptr<QPromise<T>> startedPromise()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        return promise;
    }

    // A future and the one call that gives it its result (from any thread; call it once).
    template <class T> static std::pair<QFuture<T>, std::function<void(T)>> reply()
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        return { promise->future(), [promise](T value) {
                    promise->addResult(std::move(value));
                    promise->finish();
                } };
    }

    // The result of a finished future, or nothing when it failed with an exception or was
    // cancelled before it had one. An exception is logged with what it says (the caller only
    // sees nothing, as for a cancel).
    template <class T> static std::optional<T> resultOf(QFuture<T> future)
    {
        try {
            future.waitForFinished();
        } catch (const std::exception& failure) {
            qWarning("A background task failed: %s", failure.what());
            return std::nullopt;
        } catch (...) {
            qWarning("A background task failed with an exception that says nothing of itself");
            return std::nullopt;
        }
        if (future.resultCount() == 0) {
            return std::nullopt;
        }
        return future.result();
    }
};
