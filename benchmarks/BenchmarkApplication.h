#pragma once
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// The one application object of vs_benchmarks, made by whichever benchmark runs first and kept
// for the process's lifetime: a widgets application on X when there is a display (the
// window-text benchmark shows a window), else a core one.
inline QCoreApplication& benchmarkApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "vs_benchmarks";
        static char* argv[] = { name, nullptr };
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            new QCoreApplication(argc, argv);
        } else {
            qputenv("QT_QPA_PLATFORM", "xcb");
            new QApplication(argc, argv);
        }
    }
    return *QCoreApplication::instance();
}

// Runs the event loop until `done` holds; false when `boundMs` passed first. The thread sleeps
// between events (it never spins, which would take a core from the engines being measured); a
// 10 ms wake-up covers conditions that other threads change without posting an event.
inline bool runEventsUntil(const std::function<bool()>& done, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wakeUp;
    wakeUp.start(10);
    while (!done()) {
        if (timer.elapsed() > boundMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
