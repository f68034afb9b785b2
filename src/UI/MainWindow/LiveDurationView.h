#pragma once
#include <QDateTime>
#include <QLabel>

#include <functional>

class QTimer;

// The time elapsed since a start, as "mm:ss" below one hour and "h:mm:ss" from one hour on,
// redrawn by a 1 s timer on the main thread (a Qt timer also fires while the user scrolls or
// drags). Font and colour are the embedding view's. Main thread.
class LiveDurationView : public QLabel {
public:
    // `clock` gives the end of the interval at each tick (the system clock when empty).
    explicit LiveDurationView(QDateTime startDate, std::function<QDateTime()> clock = {}, QWidget* parent = nullptr);

    // The text for an elapsed time in seconds: whole seconds truncated toward zero, a negative or
    // non-finite time reads as 0.
    static QString durationText(double seconds);

    // One tick: the clock is read and the text redrawn.
    void tick();
    const QDateTime& startDate() const { return startDate_; }
    void setStartDate(const QDateTime& value);
    QTimer* timer() const { return timer_; }

private:
    QDateTime startDate_;
    std::function<QDateTime()> clock_;
    QTimer* timer_;
};
