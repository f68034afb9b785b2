#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <utility>

// The main thread is where the application object, the stores and every window live.
struct MainThread {
    static bool isCurrent()
    {
        const auto* app = QCoreApplication::instance();
        return app != nullptr && QThread::currentThread() == app->thread();
    }

    // Debug builds stop on main-thread-only code that is called elsewhere.
    static void assertCurrent() { Q_ASSERT_X(isCurrent(), "MainThread", "called off the main thread"); }

    // Runs `fn` later on the main thread, from any thread. Without an application the call is
    // dropped (nothing would ever run it).
    template <class F> static void post(F&& fn)
    {
        auto* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(app, std::forward<F>(fn), Qt::QueuedConnection);
    }

    // Runs `fn(target)` later on the main thread while `target` is still alive; a destroyed
    // target makes the call do nothing. This is the weak-capture hop of every service callback.
    template <class T, class F> static void post(QPointer<T> target, F&& fn)
    {
        post([target = std::move(target), fn = std::forward<F>(fn)]() mutable {
            if (T* object = target.data()) {
                fn(*object);
            }
        });
    }
};
