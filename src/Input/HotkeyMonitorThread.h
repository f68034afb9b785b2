#pragma once
#include "Platform/KeyEventSource.h"

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <memory>

// What the install step on the monitor thread reports back to start().
struct HotkeyTapInstallRequest {
    bool succeeded = false;
    QString failure;
};

// The hotkey monitor's listening thread, "VorntSaffel Hotkey Monitor" (the operating system's name
// is "Hotkey Monitor"). Its body opens the key event source, reports the outcome, and then hands
// every event to the handler until stopListening(); when opening fails it ends at once. The
// handler must do no more than copy the event and pass it on.
class HotkeyMonitorThread : public QThread {
public:
    HotkeyMonitorThread(std::unique_ptr<KeyEventSource> source, KeyEventSource::EventHandler handler);
    ~HotkeyMonitorThread() override;

    // Blocks until the body has tried to open the source; its outcome.
    const HotkeyTapInstallRequest& waitUntilReady();
    // Interrupts the source and waits for the thread to end. Safe to call more than once.
    void stopListening();

protected:
    void run() override;

private:
    QSemaphore readySemaphore_ { 0 };
    std::unique_ptr<KeyEventSource> source_;
    KeyEventSource::EventHandler handler_;
    HotkeyTapInstallRequest request_;
};
