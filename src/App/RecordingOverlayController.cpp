/*
 * Shows one overlay message at a time in a single panel that is reused until it is dismissed.
 * Showing a message cancels the pending timer, fills, sizes and places the panel, then starts a
 * new timer if the message asks for one. The timer and outside callers both end in dismiss(),
 * which drops the panel and the current message together. Panels and timers come from two injected
 * services.
 */
#include "App/RecordingOverlayController.h"

#include "App/HeadlessOverlayPanel.h"

#include <QPointer>

RecordingOverlayController::RecordingOverlayController(
    std::shared_ptr<OverlayPanelFactory> panels, std::shared_ptr<OverlayDismissScheduler> scheduler, QObject* parent)
    : QObject(parent)
    , panels_(panels ? std::move(panels) : std::make_shared<HeadlessOverlayPanelFactory>())
    , scheduler_(scheduler ? std::move(scheduler) : std::make_shared<QtOverlayDismissScheduler>())
{
}

RecordingOverlayController::~RecordingOverlayController()
{
    cancelPendingDismiss();
    if (panel_) {
        panel_->orderOut();
    }
}

void RecordingOverlayController::show(const OverlayMessage& message)
{
    // Comes first, or the timer of the previous message would close the new one early.
    cancelPendingDismiss();
    const QSize size = panelSize(message);
    if (panel_) {
        panel_->setPill(message, makePillActions(message));
        // The size must be set before position(), which computes from the panel's frame.
        panel_->setContentSize(size);
        panel_->setIgnoresMouseEvents(!isInteractive(message));
        position(*panel_);
    } else {
        auto panel = panels_->makePanel(size, !isInteractive(message));
        panel->setPill(message, makePillActions(message));
        position(*panel);
        panel_ = std::move(panel);
    }
    currentMessage_ = message;
    scheduleDismissIfNeeded(message);
}

void RecordingOverlayController::dismiss()
{
    cancelPendingDismiss();
    if (panel_) {
        panel_->orderOut();
        panel_.reset();
    }
    currentMessage_.reset();
}

void RecordingOverlayController::dismissIfShowing(const OverlayMessage& message)
{
    // Compares by value, so a late request for a replaced message leaves the newer one up.
    if (currentMessage_ && *currentMessage_ == message) {
        dismiss();
    }
}

void RecordingOverlayController::position(OverlayPanel& panel)
{
    // Centred horizontally, bottom edge `bottomMargin` above the bottom of the visible area.
    // Without a screen the panel stays where it was.
    if (const auto visible = panels_->mainScreenVisibleFrame()) {
        const QRect frame = panel.frame();
        // With a visible area at x 0, 1440 wide, and a panel 300 wide, x is 720 - 150 = 570.
        const int x = visible->x() + visible->width() / 2 - frame.width() / 2;
        const int y = visible->y() + visible->height() - bottomMargin - frame.height();
        panel.setFrameOrigin(QPoint(x, y));
    }
    panel.orderFrontRegardless();
}

OverlayPillActions RecordingOverlayController::makePillActions(const OverlayMessage& message)
{
    QPointer<RecordingOverlayController> weak(this);
    OverlayPillActions actions;
    if (message.is<OverlayMessage::NoSoundDetected>()) {
        // The callback is looked up at the tap, so it may be set after the panel is shown.
        actions.onTap = [weak] {
            if (weak && weak->onNoSoundSettingsTapped) {
                weak->onNoSoundSettingsTapped();
            }
        };
    }
    actions.onAlwaysAllowPaste = [weak] {
        if (weak && weak->onAlwaysAllowPaste) {
            weak->onAlwaysAllowPaste();
        }
    };
    return actions;
}

void RecordingOverlayController::scheduleDismissIfNeeded(const OverlayMessage& message)
{
    const auto delay = message.automaticDismissal();
    if (!delay) {
        return;
    }
    QPointer<RecordingOverlayController> weak(this);
    dismissTicket_ = scheduler_->schedule(*delay, [weak] {
        if (weak) {
            // This ticket has already fired; clearing it keeps dismiss() from cancelling it.
            weak->dismissTicket_.reset();
            weak->dismiss();
        }
    });
}

void RecordingOverlayController::cancelPendingDismiss()
{
    if (dismissTicket_) {
        scheduler_->cancel(*dismissTicket_);
        dismissTicket_.reset();
    }
}
