/*
 * Opens a key event source on its own thread and reports the outcome through a semaphore before
 * any event is delivered. request_ has no lock, since waitUntilReady() reads it only after that
 * release.
 */
#include "Input/HotkeyMonitorThread.h"

#include <pthread.h>

HotkeyMonitorThread::HotkeyMonitorThread(std::unique_ptr<KeyEventSource> source, KeyEventSource::EventHandler handler)
    : source_(std::move(source))
    , handler_(std::move(handler))
{
    setObjectName(QStringLiteral("VorntSaffel Hotkey Monitor"));
}

HotkeyMonitorThread::~HotkeyMonitorThread()
{
    // run() uses source_ and handler_, so the thread has to end before they are destroyed.
    stopListening();
}

const HotkeyTapInstallRequest& HotkeyMonitorThread::waitUntilReady()
{
    readySemaphore_.acquire();
    readySemaphore_.release(); // later calls return at once
    return request_;
}

void HotkeyMonitorThread::stopListening()
{
    if (source_) {
        source_->interrupt();
    }
    wait();
}

void HotkeyMonitorThread::run()
{
    // Linux thread names hold 15 bytes.
    pthread_setname_np(pthread_self(), "Hotkey Monitor");
    if (!source_) {
        request_.failure = QStringLiteral("no key event source is installed");
        readySemaphore_.release();
        return;
    }
    request_.succeeded = source_->open(&request_.failure);
    // Released before the event loop, because waiters would otherwise block for as long as it
    // runs.
    readySemaphore_.release();
    if (!request_.succeeded) {
        return;
    }
    source_->run(handler_);
}
