#pragma once
// Waits for a real click to reach a widget: the X connection's events reach Qt through its reader
// thread, so a check right after XTest's click may run before the widget saw it (under load, by
// far). The press always reaches the widget; the release goes to a popup the press opened.
#include "support/EventLoop.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

class ClickArrival : public QObject {
public:
    explicit ClickArrival(QWidget* widget)
        : target_(widget)
    {
        widget->installEventFilter(this);
    }
    ~ClickArrival() override
    {
        if (target_) { // a click may remove the widget
            target_->removeEventFilter(this);
        }
    }
    bool arrived() const { return released_ || (pressed_ && QApplication::activePopupWidget() != nullptr); }
    // true once the click arrived, false when it did not within the wait limit
    bool wait() const
    {
        return spinUntil([this] { return arrived(); });
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        pressed_ = pressed_ || event->type() == QEvent::MouseButtonPress;
        released_ = released_ || event->type() == QEvent::MouseButtonRelease;
        return false;
    }

private:
    QPointer<QWidget> target_;
    bool pressed_ = false;
    bool released_ = false;
};
