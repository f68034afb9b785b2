#pragma once
#include "App/OverlayPanel.h"

// An overlay panel that draws nothing: it keeps what it was told (size, position, visibility,
// the message and its actions). It stands in where no pill window is available, and lets the
// overlay's logic run without a display.
class HeadlessOverlayPanel final : public OverlayPanel {
public:
    HeadlessOverlayPanel(QSize size, bool ignoresMouseEvents)
        : frame_(QPoint(0, 0), size)
        , ignoresMouseEvents_(ignoresMouseEvents)
    {
    }

    void setPill(const OverlayMessage& message, OverlayPillActions actions) override
    {
        message_ = message;
        actions_ = std::move(actions);
    }
    void setContentSize(QSize size) override { frame_.setSize(size); }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouseEvents_ = ignores; }
    QRect frame() const override { return frame_; }
    void setFrameOrigin(QPoint origin) override { frame_.moveTopLeft(origin); }
    void orderFrontRegardless() override { visible_ = true; }
    void orderOut() override { visible_ = false; }

    const std::optional<OverlayMessage>& message() const { return message_; }
    const OverlayPillActions& actions() const { return actions_; }
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    bool isVisible() const { return visible_; }

private:
    QRect frame_;
    bool ignoresMouseEvents_;
    bool visible_ = false;
    std::optional<OverlayMessage> message_;
    OverlayPillActions actions_;
};

// Makes headless panels; there is no screen unless one is given.
class HeadlessOverlayPanelFactory final : public OverlayPanelFactory {
public:
    explicit HeadlessOverlayPanelFactory(std::optional<QRect> visibleFrame = std::nullopt)
        : visibleFrame_(visibleFrame)
    {
    }

    std::unique_ptr<OverlayPanel> makePanel(QSize size, bool ignoresMouseEvents) override
    {
        return std::make_unique<HeadlessOverlayPanel>(size, ignoresMouseEvents);
    }
    std::optional<QRect> mainScreenVisibleFrame() const override { return visibleFrame_; }

private:
    std::optional<QRect> visibleFrame_;
};
