/*
 * Shows the time since a start as a label, computed from the clock at each tick instead of counted
 * up, so late timer ticks add no drift.
 */
#include "UI/MainWindow/LiveDurationView.h"

#include "Meeting/TranscriptSegment.h"

#include <QTimer>

#include <cmath>

LiveDurationView::LiveDurationView(QDateTime startDate, std::function<QDateTime()> clock, QWidget* parent)
    : QLabel(parent)
    , startDate_(std::move(startDate))
    , clock_(clock ? std::move(clock) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("liveDuration"));
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &LiveDurationView::tick);
    timer_->start();
    tick();
}

QString LiveDurationView::durationText(double seconds)
{
    // Must come before the cast, since converting NaN or infinity to an integer is undefined; a
    // start later than the clock also lands here.
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    return TranscriptSegment::formatSeconds(static_cast<qint64>(seconds));
}

void LiveDurationView::tick()
{
    // A difference of 61900 ms gives 61.9, which durationText cuts to 61.
    const double elapsed = static_cast<double>(startDate_.msecsTo(clock_())) / 1000.0;
    const QString text = durationText(elapsed);
    setText(text);
    setAccessibleName(text);
}

void LiveDurationView::setStartDate(const QDateTime& value)
{
    startDate_ = value;
    tick();
}
