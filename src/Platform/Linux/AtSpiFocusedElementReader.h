#pragma once
#include "Platform/FocusedElementReader.h"

#include <QDeadlineTimer>

#include <memory>

// The focused element of other applications through AT-SPI (libatspi).
//
// libatspi is not thread-safe and binds its D-Bus connections to GLib's default main context,
// which Qt iterates on the main thread: every call is made there, with a short per-call time-out
// (atspi_set_timeout) and a budget per query, so a hung application cannot freeze ours. This
// process's own accessibility tree is never queried (it answers on the main thread, which would be
// blocked by the query). Focus changes come from "object:state-changed:focused" and
// "window:activate" events; the element that last gained focus in a process answers
// focusedElement() while it still holds focus. Password fields never give their text.
class AtSpiFocusedElementReader : public FocusedElementReader {
public:
    // `callTimeoutMs` bounds each call; `queryBudgetMs` bounds one query with everything it reads.
    explicit AtSpiFocusedElementReader(int callTimeoutMs = 250, int queryBudgetMs = 1500);
    ~AtSpiFocusedElementReader() override;

    bool isAvailable() override;
    AccessibleElementRef focusedElement(qint64 processID) override;
    AccessibleElementRef focusedWindow(qint64 processID) override;
    AccessibleElementRef menuBar(qint64 processID) override;
    void setFocusHandler(std::function<void(qint64, AccessibleElementRef, Notification)> handler) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
