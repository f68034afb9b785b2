#pragma once
#include "App/AppTheme.h"
#include "App/OverlayMessage.h"
#include "App/OverlayPanel.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// The drawn pill of the recording overlay: an indicator (a pulsing dot, a small spinner for
// model loading, a green check mark for a learned correction), the message's texts and, on a
// clipboard notice that names the application, the "Always allow in <app>" button, on a capsule
// in the colours of the chosen theme. The theme is read from the "appTheme" preference while the
// pill is drawn, so a change shows on a visible pill.
class OverlayPillView : public QWidget {
    Q_OBJECT

public:
    explicit OverlayPillView(QWidget* parent = nullptr);

    // Shows the message with its actions, replacing the previous one.
    void setMessage(const OverlayMessage& message, OverlayPillActions actions);
    const OverlayMessage& message() const { return message_; }
    // The widest the pill may be (the panel's width): the second line takes its natural width
    // up to what is left, and wraps (to two lines at most) only beyond that.
    void setAvailableWidth(int width);

    // The theme as last drawn.
    AppTheme theme() const { return theme_; }
    // Whether the pill stretches to the full width of the panel (the clipboard notice with its
    // button) instead of being as wide as its content.
    bool fillsWidth() const;

    QColor textColor() const;
    QColor pillFill() const;
    QColor dotColor() const;
    // The capsule's outline; transparent in the default theme.
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyTheme();
    void tick();

    OverlayMessage message_ = OverlayMessage::recording();
    OverlayPillActions actions_;
    AppTheme theme_;
    QWidget* indicator_;
    QLabel* primary_;
    QLabel* secondary_;
    QPushButton* allowButton_;
    QTimer* animation_;
    QElapsedTimer clock_;
    int availableWidth_ = 0;
};
