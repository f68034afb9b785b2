#pragma once
#include "Platform/FocusedElementReader.h"

#include <QHash>
#include <QList>

#include <utility>

// Focus of fake processes: what focusedElement, focusedWindow and menuBar answer per process;
// `emitFocus` plays a focus event. Work handed to perform() runs at once, or, with `holdWork`,
// waits in `heldWork` until `runHeldWork()` (a reader thread that is busy).
class FakeFocusedElementReader : public FocusedElementReader {
public:
    bool available = true;
    QHash<qint64, AccessibleElementRef> focused;
    QHash<qint64, AccessibleElementRef> windows;
    QHash<qint64, AccessibleElementRef> menuBars;
    std::function<void(qint64, AccessibleElementRef, Notification)> handler;
    int handlerInstalls = 0;

    bool isAvailable() override { return available; }
    AccessibleElementRef focusedElement(qint64 pid) override { return focused.value(pid); }
    AccessibleElementRef focusedWindow(qint64 pid) override { return windows.value(pid); }
    AccessibleElementRef menuBar(qint64 pid) override { return menuBars.value(pid); }
    bool holdWork = false;
    QList<std::function<void()>> heldWork;
    void perform(std::function<void()> work) override
    {
        if (holdWork) {
            heldWork.append(std::move(work));
        } else {
            work();
        }
    }
    void runHeldWork()
    {
        const auto work = std::exchange(heldWork, {});
        for (const auto& task : work) {
            task();
        }
    }
    void setFocusHandler(std::function<void(qint64, AccessibleElementRef, Notification)> h) override
    {
        handler = std::move(h);
        ++handlerInstalls;
    }
    void emitFocus(
        qint64 pid, AccessibleElementRef element, Notification notification = Notification::focusedElementChanged)
    {
        if (handler) {
            handler(pid, std::move(element), notification);
        }
    }
};
