#pragma once
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

// The orange line of today's list that marks the present moment: its time in the short time
// style, in the same 70-wide column as the rows' start times, a dot and a rule to the end.
// Made anew whenever the list is rebuilt. Main thread.
//
// Object names: "calendarNowLine", its "calendarNowLineTime".
class NowLineView : public QWidget {
public:
    using ShortTime = std::function<QString(const QDateTime&)>;

    NowLineView(const QDateTime& time, const ShortTime& shortTime, QWidget* parent = nullptr);

    static QString timeLabelText(const QDateTime& time, const ShortTime& shortTime) { return shortTime(time); }

    const QDateTime& time() const { return time_; }
    QLabel* timeLabel() const { return label_; }

private:
    QDateTime time_;
    QLabel* label_;
};
