/*
 * Paints a download's wedge in one of two modes, chosen by setProgress. A finite fraction stops
 * the animation and is drawn as it stands; otherwise progress_ is empty and a looping animation
 * feeds rotation_ and asks for repaints. wedgeFraction and paintEvent tell the modes apart by
 * progress_ alone.
 */
#include "UI/Components/PieProgressIndicator.h"

#include "UI/Components/PieSliceShape.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

const QColor pieWedgeOrange(255, 149, 0);

} // namespace

PieProgressIndicator::PieProgressIndicator(std::optional<double> progress, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    setObjectName(QStringLiteral("pieProgressIndicator"));
    setProgress(progress);
}

void PieProgressIndicator::setProgress(std::optional<double> progress)
{
    // NaN and infinity count as no fraction; a NaN would pass through the min and max in
    // wedgeFraction unchanged.
    progress_ = progress && std::isfinite(*progress) ? progress : std::nullopt;
    setAccessibleName(progress_ ? QStringLiteral("Download progress") : QStringLiteral("Preparing download"));
    if (progress_) {
        if (spin_ != nullptr) {
            spin_->stop();
        }
        update();
        return;
    }
    // Made on first need and then reused, so valueChanged is connected once however often the mode
    // changes.
    if (spin_ == nullptr) {
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(1000);
        spin_->setLoopCount(-1);
        spin_->setEasingCurve(QEasingCurve::Linear);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            rotation_ = value.toDouble();
            update();
        });
    }
    // A repeated call without a fraction lets the running turn go on.
    if (spin_->state() != QAbstractAnimation::Running) {
        spin_->start();
    }
}

double PieProgressIndicator::wedgeFraction() const
{
    // 0.01 is drawn as 0.05, 0.4 stays and 1.7 becomes 1; the lower bound keeps a sliver visible
    // at the start.
    return progress_ ? std::max(std::min(*progress_, 1.0), 0.05) : 0.28;
}

bool PieProgressIndicator::isSpinning() const
{
    return spin_ != nullptr && spin_->state() == QAbstractAnimation::Running;
}

void PieProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen's width on each side: the ring's line then ends at the widget's edge instead of
    // being cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor ring = palette().color(QPalette::WindowText);
    ring.setAlphaF(0.6f * 0.25f);
    QPen pen(ring, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);

    if (progress_) {
        painter.fillPath(PieSliceShape { wedgeFraction() }.path(box), pieWedgeOrange);
        return;
    }
    // rotate turns about the origin, so the centre is moved there and back; otherwise the wedge
    // would swing around the top left corner.
    painter.translate(box.center());
    painter.rotate(rotation_); // y points down: a positive turn is clockwise on screen
    painter.translate(-box.center());
    painter.fillPath(PieSliceShape { wedgeFraction() }.path(box), pieWedgeOrange);
}
