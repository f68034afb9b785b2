#include "UI/MainWindow/SidebarOverlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

SidebarOverlay::SidebarOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebarOverlay"));
    setAccessibleName(QStringLiteral("Sidebar over the content"));
    // the layer takes the clicks beside the sidebar, and so keeps them from the content under it
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    parent->installEventFilter(this);
}

void SidebarOverlay::present(QWidget* panel, Edge edge, int width)
{
    Q_ASSERT(!panel_ || panel_ == panel);
    panel_ = panel;
    edge_ = edge;
    width_ = width;
    panel->setParent(this);
    place();
    panel->show();
    show();
    raise();
    // the keyboard goes with the sidebar (its first control that takes it), so that Escape and the
    // arrows reach it at once
    QWidget* focus = panel;
    for (QWidget* next = panel->nextInFocusChain(); next != nullptr && next != panel; next = next->nextInFocusChain()) {
        if (panel->isAncestorOf(next) && next->isVisibleTo(panel) && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus)) {
            focus = next;
            break;
        }
    }
    focus->setFocus(Qt::PopupFocusReason);
}

QWidget* SidebarOverlay::takePanel()
{
    QWidget* panel = panel_;
    panel_ = nullptr;
    hide();
    if (panel != nullptr) {
        panel->hide();
        panel->setParent(nullptr);
    }
    return panel;
}

void SidebarOverlay::place()
{
    if (parentWidget() == nullptr) {
        return;
    }
    setGeometry(parentWidget()->rect());
    if (!panel_) {
        return;
    }
    const int shown = std::max(0, std::min(width_, width() - uncoveredWidth));
    panel_->setFixedWidth(shown);
    panel_->setGeometry(edge_ == Edge::leading ? 0 : width() - shown, 0, shown, height());
}

void SidebarOverlay::dismiss()
{
    if (onDismiss) {
        onDismiss();
    } else {
        takePanel();
    }
}

bool SidebarOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isPresenting()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

bool SidebarOverlay::event(QEvent* event)
{
    // Escape closes the sidebar before any shortcut of the window under it takes the key
    if (event->type() == QEvent::ShortcutOverride && isPresenting()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SidebarOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor shade(Qt::black);
    shade.setAlphaF(float(dimming));
    painter.fillRect(rect(), shade);
    if (panel_) {
        // a hairline along the sidebar's open edge, so that it reads as lying over the content
        const QRect panel = panel_->geometry();
        QColor line(Qt::black);
        line.setAlphaF(0.35f);
        const int x = edge_ == Edge::leading ? panel.right() + 1 : panel.left() - 1;
        painter.fillRect(QRect(x, 0, 1, height()), line);
    }
}

void SidebarOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (!panel_ || !panel_->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
}

void SidebarOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && isPresenting()) {
        event->accept();
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}
