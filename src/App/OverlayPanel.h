#pragma once
#include "App/OverlayMessage.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

// What the drawn pill calls back: a tap anywhere on it, and its "Always allow" button. Either may
// be empty.
struct OverlayPillActions {
    std::function<void()> onTap;
    std::function<void()> onAlwaysAllowPaste;
};

// The overlay's floating window: borderless, transparent around the pill, above ordinary
// windows on every workspace, never activating the application or taking keyboard focus.
// Coordinates are the desktop's, origin at the top left. Main thread only.
class OverlayPanel {
public:
    virtual ~OverlayPanel() = default;

    // Draws the pill for the message (replacing the one drawn before), with its actions.
    virtual void setPill(const OverlayMessage& message, OverlayPillActions actions) = 0;
    virtual void setContentSize(QSize size) = 0;
    // True lets clicks pass through to the window below.
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual QRect frame() const = 0;
    virtual void setFrameOrigin(QPoint origin) = 0;
    // Shows the panel above other windows without activating the application.
    virtual void orderFrontRegardless() = 0;
    // Hides it.
    virtual void orderOut() = 0;
};

// Makes overlay panels and knows where they go.
class OverlayPanelFactory {
public:
    virtual ~OverlayPanelFactory() = default;

    // A hidden panel whose content rectangle is (0, 0, size).
    virtual std::unique_ptr<OverlayPanel> makePanel(QSize size, bool ignoresMouseEvents) = 0;
    // The main screen's area without panels and docks; absent when there is no screen.
    virtual std::optional<QRect> mainScreenVisibleFrame() const = 0;
};
