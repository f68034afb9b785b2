#pragma once
#include "App/OverlayPanel.h"

#include <QWidget>

class OverlayPillView;
class TranslucentWindowBackdrop;

// The overlay's floating window on the X11 desktop: borderless, transparent around the pill,
// above ordinary windows and outside the window manager's care (so it is on every workspace and
// never receives the keyboard focus), shown without activating the application, so that the
// field being dictated into keeps the focus. Only the pill itself is part of the window's shape
// (painted onto an opaque ground where no compositor runs: TranslucentWindowBackdrop);
// while the message is not interactive the window lets every click through to the window below.
class RecordingOverlayWindow final : public QWidget, public OverlayPanel {
    Q_OBJECT

public:
    // Its title, which no one sees: a Wayland compositor's window rules find the overlay by it.
    static inline const QString windowTitle = QStringLiteral("Vornt Saffel Recording");
    RecordingOverlayWindow(QSize size, bool ignoresMouseEvents);
    ~RecordingOverlayWindow() override;

    void setPill(const OverlayMessage& message, OverlayPillActions actions) override;
    void setContentSize(QSize size) override;
    void setIgnoresMouseEvents(bool ignores) override;
    QRect frame() const override;
    void setFrameOrigin(QPoint origin) override;
    void orderFrontRegardless() override;
    void orderOut() override;

    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    OverlayPillView* pill() const { return pill_; }
    TranslucentWindowBackdrop* backdrop() const { return backdrop_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPill();

    OverlayPillView* pill_;
    TranslucentWindowBackdrop* backdrop_ = nullptr;
    bool ignoresMouseEvents_ = true;
};

// Makes the overlay windows, on the primary screen.
class RecordingOverlayWindowFactory final : public OverlayPanelFactory {
public:
    std::unique_ptr<OverlayPanel> makePanel(QSize size, bool ignoresMouseEvents) override;
    std::optional<QRect> mainScreenVisibleFrame() const override;
};
