#pragma once
#include "Platform/FocusedElementReader.h"

#include <QDeadlineTimer>

#include <memory>

// The focused element of other applications through AT-SPI (libatspi).
//
// libatspi is not thread-safe: it lives on one thread of its own ("AtSpi") with its own GLib main
// context (atspi_set_main_context), which that thread's loop iterates; Qt's main thread never
// touches it. Every call runs there, with a short per-call time-out (atspi_set_timeout) and a
// budget per query, so a hung application delays only that thread. Calls from other threads are
// carried there and wait (see FocusedElementReader). This process's own accessibility tree is
// never queried. Focus changes come from "object:state-changed:focused" and "window:activate"
// events, delivered on the AT-SPI thread; the element that last gained focus in a process answers
// focusedElement() while it still holds focus. Password fields never give their text. The
// destructor ends the thread (elements still held answer nothing after that).
class AtSpiFocusedElementReader : public FocusedElementReader {
public:
    // `callTimeoutMs` bounds each call; `queryBudgetMs` bounds one query with everything it reads.
    explicit AtSpiFocusedElementReader(int callTimeoutMs = 250, int queryBudgetMs = 1500);
    ~AtSpiFocusedElementReader() override;

    bool isAvailable() override;
    AccessibleElementRef focusedElement(qint64 processID) override;
    AccessibleElementRef focusedWindow(qint64 processID) override;
    AccessibleElementRef menuBar(qint64 processID) override;
    void perform(std::function<void()> work) override;
    void setFocusHandler(std::function<void(qint64, AccessibleElementRef, Notification)> handler) override;

    // One application on the accessibility bus and its top-level windows, as the desktop's
    // window list sees them where the window system tells nothing (a Wayland session).
    struct Application {
        qint64 processID = 0;
        // Its accessible name: the toolkit's application name ("Mousepad", "zenity").
        QString name;
        struct Window {
            QString title;
            // It is the application's active window (it has the keyboard focus).
            bool active = false;
            friend bool operator==(const Window&, const Window&) = default;
        };
        QList<Window> windows;
        friend bool operator==(const Application&, const Application&) = default;
    };
    // Every application on the bus but this process, in the bus's order; nullopt when the bus
    // does not answer. Bounded by one query's budget: applications not reached by then are left
    // out.
    std::optional<QList<Application>> applications();
    // The text the active window of `processID` shows: the text of its visible text elements and
    // the names of its visible labels, headings and cells, in the order of the tree, one a line,
    // each once, at most `maxCharacters`. Password fields give nothing. nullopt when the process
    // has no active window on the bus; empty when it shows no text. It waits longer for each
    // answer than the other queries (it feeds a context read on a worker): an application that
    // is busy for a moment is read whole.
    std::optional<QString> windowText(qint64 processID, int maxCharacters = 20000);

    struct Shared;

private:
    // On the AT-SPI thread, within the query under way: the active window of `processID`.
    static AccessibleElementRef activeWindow(const std::shared_ptr<Shared>& shared, qint64 processID);

    std::shared_ptr<Shared> shared_;
};
