/*
 * Embeds at most one console in a graphics scene as a proxy, centred and scaled to the view, and
 * animates the proxy's opacity. showConsole drops the previous proxy before adding the new one;
 * fadeOut starts an animation whose end clears and hides the layer. All of them share proxy_,
 * where null means that no console is held.
 */
#include "UI/MainWindow/WikiGenerationOverlay.h"

#include "UI/MainWindow/MeetingRootView.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QResizeEvent>

#include <algorithm>

WikiGenerationOverlay::WikiGenerationOverlay(QWidget* parent)
    : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("wikiGenerationOverlay"));
    setScene(new QGraphicsScene(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("background: transparent"));
    setRenderHint(QPainter::Antialiasing);
    setAlignment(Qt::AlignCenter);
}

void WikiGenerationOverlay::showConsole(QWidget* console)
{
    clear();
    console->setFixedSize(int(consoleWidth), int(consoleHeight));
    console->setAutoFillBackground(true);
    proxy_ = scene()->addWidget(console);
    place();
    // A fade-out cut short by a new console has left the layer click-through, and its finished
    // handler no longer resets that.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    proxy_->setOpacity(0);
    fade_ = new QPropertyAnimation(proxy_, "opacity", proxy_);
    fade_->setDuration(fadeMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void WikiGenerationOverlay::fadeOut()
{
    if (proxy_ == nullptr || !isVisible()) {
        clear();
        hide();
        return;
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    if (fade_) {
        fade_->stop();
    }
    fade_ = new QPropertyAnimation(proxy_, "opacity", proxy_);
    fade_->setDuration(fadeMs);
    // Starting from the current opacity avoids a jump: a dismissal at 0.4 during the fade-in goes
    // from 0.4 to 0.
    fade_->setStartValue(proxy_->opacity());
    fade_->setEndValue(0.0);
    QGraphicsProxyWidget* fading = proxy_;
    connect(fade_, &QPropertyAnimation::finished, this, [this, fading] {
        // Acts only for the console this fade began with, so a newer one is not cleared.
        if (proxy_ == fading) {
            clear();
            hide();
            setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
    });
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* WikiGenerationOverlay::console() const
{
    return proxy_ != nullptr ? proxy_->widget() : nullptr;
}

void WikiGenerationOverlay::clear()
{
    if (proxy_ != nullptr) {
        // later: the console may be running one of its own buttons' handlers
        if (fade_) {
            fade_->stop();
        }
        scene()->removeItem(proxy_);
        proxy_->deleteLater();
        proxy_ = nullptr;
    }
}

void WikiGenerationOverlay::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    place();
}

void WikiGenerationOverlay::place()
{
    scale_ = MeetingRootView::wikiGenerationConsoleScale(QSizeF(size()));
    scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(size())));
    if (proxy_ == nullptr) {
        return;
    }
    // Scaling about the console's centre lets the position ignore the scale. In a view 1180 wide x
    // is 100; at scale 0.5 the console spans 345 to 835, still centred on 590.
    proxy_->setTransformOriginPoint(consoleWidth / 2, consoleHeight / 2);
    proxy_->setScale(scale_);
    proxy_->setPos((width() - consoleWidth) / 2, (height() - consoleHeight) / 2);
}
