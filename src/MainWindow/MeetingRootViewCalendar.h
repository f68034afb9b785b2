#pragma once
#include "Calendar/CalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class GoogleCalendarService;

// The main window's share of today's calendar, without widgets: the events as last loaded (in
// the calendar's order), whether a load for a connected calendar has finished, and its error;
// which of the four contents the home tab's section shows; the loading itself; and the pure
// rules of the day's list (what stands where for a moment "now", the countdown texts).
//
// Loads are not serialized: each writes the fields when it finishes, so of two overlapping loads
// the last to finish wins. Nothing is saved; the events live here and in the calendar service's
// 60-second cache. Main thread.
class MeetingRootViewCalendar : public QObject {
    Q_OBJECT

public:
    enum class Content { signedOut, loading, noEvents, events };

    // One item of the day's list, top to bottom.
    struct ListItem {
        enum class Kind { row, nowLine, divider };
        Kind kind = Kind::divider;
        // For a row: the event's position in the events given, and its badge (none for no badge).
        qsizetype event = -1;
        std::optional<QString> countdown;
        friend bool operator==(const ListItem&, const ListItem&) = default;
    };

    static inline const QString storedConnectionError
        = QStringLiteral("Vornt Saffel couldn't access the stored Calendar connection. Reconnect Google Calendar.");

    explicit MeetingRootViewCalendar(GoogleCalendarService& calendar, QObject* parent = nullptr);

    GoogleCalendarService& calendar() const { return *calendar_; }
    const QList<CalendarEvent>& todayEvents() const { return todayEvents_; }
    bool todayEventsLoaded() const { return todayEventsLoaded_; }
    const std::optional<QString>& todayEventsError() const { return todayEventsError_; }

    // Signed out, else loading until the first load has finished, else no events or events.
    Content content() const;

    // Signed out: empties the events and the error and marks nothing loaded (no stored token is
    // read). Otherwise reads the stored connection once per run, off the main thread (letting the
    // keyring ask the user only when `userInitiated`); when that finds none, the events are emptied with
    // `storedConnectionError`. Else the calendar's events for today and its error text. `done`
    // runs on the main thread when the fields are written (at once when nothing was fetched).
    void loadTodayEvents(bool userInitiated, std::function<void()> done = {});
    // The refresh buttons: the calendar's cache is emptied first, then a user-initiated load.
    void refresh(std::function<void()> done = {});
    // "Disconnect": signs the calendar out and forgets the loaded day at once.
    void disconnectCalendar();

    // ---- Pure rules of the list ------------------------------------------------------------------
    // "<prefix> <1m", "<prefix> 12m", "<prefix> 1h", "<prefix> 1h 5m" for the whole seconds from
    // `now` until `until`; none without `until` or when less than a second is left.
    static std::optional<QString> countdownText(
        const QString& prefix, const std::optional<QDateTime>& until, const QDateTime& now);
    // The list for `now`: each all-day event followed by a divider; then the timed events (not
    // all-day, with a start) with dividers between them, the now line (and a divider) just above
    // the first that has not started, or after a divider at the end when all have started (none
    // without timed events). The event running now (the first timed one with start ≤ now ≤ end)
    // counts down to its end ("ends in"); when none runs, the next to start counts down to its
    // start ("in"). Events neither all-day nor with a start are left out.
    static QList<ListItem> listItems(const QList<CalendarEvent>& events, const QDateTime& now);

Q_SIGNALS:
    // The events, the loaded flag or the error changed.
    void changed();

private:
    void apply(QList<CalendarEvent> events, std::optional<QString> error, bool loaded);
    void fetchToday(std::function<void()> done);

    GoogleCalendarService* calendar_;
    QList<CalendarEvent> todayEvents_;
    bool todayEventsLoaded_ = false;
    std::optional<QString> todayEventsError_;
};
