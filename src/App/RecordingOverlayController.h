#pragma once
#include "App/OverlayDismissScheduler.h"
#include "App/OverlayMessage.h"
#include "App/OverlayPanel.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// The one floating status pill near the bottom of the screen: shows a message, replaces it,
// hides it, and hides the three notices by themselves (the clipboard notice after 8 s, the
// no-sound notice after 5 s, a learned correction after 3 s). The panel exists only while
// something is shown. Main thread only; the application object is its only caller.
class RecordingOverlayController : public QObject {
    Q_OBJECT

public:
    // Without a factory the panels are headless stand-ins; without a scheduler the dismissals run
    // on Qt timers.
    explicit RecordingOverlayController(std::shared_ptr<OverlayPanelFactory> panels = nullptr,
        std::shared_ptr<OverlayDismissScheduler> scheduler = nullptr, QObject* parent = nullptr);
    ~RecordingOverlayController() override;

    // Run when the user taps the no-sound pill; read at the moment of the tap.
    std::function<void()> onNoSoundSettingsTapped;
    // Run by the clipboard notice's "Always allow" button; read at the moment of the click.
    std::function<void()> onAlwaysAllowPaste;

    // Shows the pill for the message, replacing whatever is on screen (in the same panel), and
    // arms the message's automatic dismissal, cancelling the one pending before.
    void show(const OverlayMessage& message);
    // Hides the pill at once, drops the panel and cancels a pending dismissal. Nothing on screen:
    // nothing happens.
    void dismiss();
    // Hides the pill only when the message on screen equals `message` (same case and payload).
    void dismissIfShowing(const OverlayMessage& message);

    // The message on screen.
    const std::optional<OverlayMessage>& currentMessage() const { return currentMessage_; }
    // The panel on screen, for inspection.
    const OverlayPanel* panel() const { return panel_.get(); }

    // The panel bottom sits this far above the bottom of the screen's visible area.
    static constexpr int bottomMargin = 40;

private:
    static QSize panelSize(const OverlayMessage& message) { return message.panelSize(); }
    static bool isInteractive(const OverlayMessage& message) { return message.isInteractive(); }
    void position(OverlayPanel& panel);
    OverlayPillActions makePillActions(const OverlayMessage& message);
    void scheduleDismissIfNeeded(const OverlayMessage& message);
    void cancelPendingDismiss();

    std::shared_ptr<OverlayPanelFactory> panels_;
    std::shared_ptr<OverlayDismissScheduler> scheduler_;
    std::unique_ptr<OverlayPanel> panel_;
    std::optional<OverlayDismissScheduler::Ticket> dismissTicket_;
    std::optional<OverlayMessage> currentMessage_;
};
