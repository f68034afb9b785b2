/*
 * Shows one console widget in a graphics scene so that it can be scaled to the view without being
 * laid out again. showConsole replaces the previous console, fixes the new one's size and calls
 * place, which also runs on every resize to scale and centre it.
 */
#include "UI/MeetingTranscriptWindow/WikiGenerationOverlay.h"

#include "UI/MeetingTranscriptWindow/MeetingRootView.h"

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
}

QWidget* WikiGenerationOverlay::console() const
{
    return proxy_ != nullptr ? proxy_->widget() : nullptr;
}

void WikiGenerationOverlay::clear()
{
    if (proxy_ != nullptr) {
        // later: the console may be running one of its own buttons' handlers
        scene()->removeItem(proxy_);
        // removeItem hands the proxy back to the caller, so it has to be deleted here; the
        // embedded console goes with it.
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
    // Scaling about the centre keeps the position computed for the unscaled size valid. With a
    // console 980 wide in a view 490 wide at scale 0.5, the position is -245 and the drawn left
    // edge is -245 + 245 = 0.
    proxy_->setTransformOriginPoint(consoleWidth / 2, consoleHeight / 2);
    proxy_->setScale(scale_);
    proxy_->setPos((width() - consoleWidth) / 2, (height() - consoleHeight) / 2);
}
