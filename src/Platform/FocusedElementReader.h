#pragma once
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One element of another application's accessibility tree. Every read is bounded in time; an
// unreadable fact answers nullopt, false, nullptr or an empty list.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The role: "AXTextField" (single-line entry), "AXTextArea" (multi-line text), "AXComboBox",
    // "AXButton", "AXMenuItem", "AXWindow", "AXMenuBar", "AXMenu"; any other role by its
    // accessibility-toolkit name.
    virtual std::optional<QString> role() = 0;
    virtual std::optional<bool> isEnabled() = 0;
    virtual std::optional<bool> isEditable() = 0;
    virtual std::optional<bool> isFocused() = 0;
    // It carries a text caret or selection.
    virtual bool hasSelectedTextRange() = 0;
    // Its text can be changed through the accessibility interface.
    virtual bool valueIsSettable() = 0;
    // Its text value; never read for password fields.
    virtual std::optional<QString> value() = 0;
    // Text read through a range of the whole text (where the toolkit offers it).
    virtual std::optional<QString> rangeText() = 0;
    // Its frame on screen, root-relative.
    virtual std::optional<QRectF> frame() = 0;
    virtual std::shared_ptr<AccessibleElement> parent() = 0;
    virtual QList<std::shared_ptr<AccessibleElement>> children() = 0;
    // Menu items: the key of their keyboard shortcut ("v") and its modifiers beyond the primary
    // one (0 = the primary modifier alone, Control on Linux).
    virtual std::optional<QString> menuItemCommandCharacter() = 0;
    virtual std::optional<int> menuItemCommandModifiers() = 0;
};

using AccessibleElementRef = std::shared_ptr<AccessibleElement>;

// Reads the focus of other applications through the accessibility interface (AT-SPI on Linux).
// Every call is bounded in time. The calls of a reader and of its elements belong on one thread,
// the reader's own: work handed to perform() runs there, in order, and the app makes its queries
// that way (the main thread never waits on another application). A call made on any other thread
// is carried to the reader's thread and waits for it (tests read that way). Readers without a
// thread of their own run perform()'s work at once, on the caller's thread.
class FocusedElementReader {
public:
    enum class Notification {
        focusedElementChanged,
        focusedWindowChanged,
    };

    virtual ~FocusedElementReader() = default;

    // The accessibility bus answers.
    virtual bool isAvailable() = 0;
    // The element of `processID` that holds keyboard focus, when the application can tell.
    virtual AccessibleElementRef focusedElement(qint64 processID) = 0;
    // The application's active (focused) window.
    virtual AccessibleElementRef focusedWindow(qint64 processID) = 0;
    // The application's menu bar.
    virtual AccessibleElementRef menuBar(qint64 processID) = 0;
    // Runs `work` on the reader's thread, after the work handed over before it.
    virtual void perform(std::function<void()> work) = 0;
    // Delivers focus changes of other applications on the reader's thread: (process, element,
    // notification). Starts listening on the first call.
    virtual void setFocusHandler(std::function<void(qint64, AccessibleElementRef, Notification)> handler) = 0;
};
