#pragma once
#include "Calendar/CalendarEvent.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QPushButton;

// One event of today's list: its start time (or "All day") in a 70-wide column, the title on
// one line (secondary once the event has ended), the attendee count, the countdown badge and,
// except on all-day rows, the orange "Start & Join" (with a meeting link) or "Start" capsule
// whose press runs `onStart`. Made anew whenever the list is rebuilt; keeps no state. Main thread.
//
// Object names: "calendarEventRow", its "calendarEventTime", "calendarEventTitle",
// "calendarEventAttendees", "calendarEventCountdown", "calendarEventStartButton".
class CalendarEventRow : public QWidget {
public:
    using ShortTime = std::function<QString(const QDateTime&)>;

    // `now` is the list's moment (whether the event has ended); `shortTime` writes a start time.
    CalendarEventRow(const CalendarEvent& event, const std::optional<QString>& countdownText,
        std::function<void()> onStart, const QDateTime& now, const ShortTime& shortTime, QWidget* parent = nullptr);

    // "All day", the empty text without a start, else the start in the short time style.
    static QString timeText(const CalendarEvent& event, const ShortTime& shortTime);
    // None below 1, "1 person", else "<n> people".
    static std::optional<QString> attendeeText(int attendeeCount);
    // The event has an end and it lies before `now`.
    static bool isPast(const CalendarEvent& event, const QDateTime& now);
    // "Start & Join" with a meeting link, else "Start".
    static QString startButtonText(const CalendarEvent& event);

    QLabel* timeLabel() const { return time_; }
    ElidedLabel* titleLabel() const { return title_; }
    QLabel* attendeeLabel() const { return attendees_; }
    QLabel* countdownBadge() const { return badge_; }
    // None on an all-day row. Its accessible name is the title as shown ("Start & Join").
    QPushButton* startButton() const { return start_; }
    bool showsPast() const { return past_; }

private:
    QLabel* time_;
    ElidedLabel* title_;
    QLabel* attendees_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* start_ = nullptr;
    bool past_;
};
