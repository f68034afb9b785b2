/*
 * Loads today's calendar events and lays them out as a list for a given moment. A load passes
 * through up to three stages: the sign-in check, the reading of the stored connection, and the
 * fetch. Every outcome ends in `apply`, which writes the three fields and signals, and then in
 * `done`. The list and countdown functions use only their arguments, so they can be called again
 * with a later `now` without loading anything.
 */
#include "MainWindow/MeetingRootViewCalendar.h"

#include "Calendar/GoogleCalendarService.h"
#include "Support/FutureCallback.h"

#include <QPointer>

#include <memory>

MeetingRootViewCalendar::MeetingRootViewCalendar(GoogleCalendarService& calendar, QObject* parent)
    : QObject(parent)
    , calendar_(&calendar)
{
}

MeetingRootViewCalendar::Content MeetingRootViewCalendar::content() const
{
    if (!calendar_->isSignedIn()) {
        return Content::signedOut;
    }
    if (!todayEventsLoaded_) {
        return Content::loading;
    }
    return todayEvents_.isEmpty() ? Content::noEvents : Content::events;
}

// The only writer of the three fields. All are set before the signal, so a slot reading content()
// sees one consistent result.
void MeetingRootViewCalendar::apply(QList<CalendarEvent> events, std::optional<QString> error, bool loaded)
{
    todayEvents_ = std::move(events);
    todayEventsError_ = std::move(error);
    todayEventsLoaded_ = loaded;
    Q_EMIT changed();
}

void MeetingRootViewCalendar::loadTodayEvents(bool userInitiated, std::function<void()> done)
{
    // Lets every path below call `done` without testing it.
    if (!done) {
        done = [] {};
    }
    if (!calendar_->isSignedIn()) {
        apply({}, std::nullopt, false);
        done();
        return;
    }
    if (calendar_->hasLoadedStoredTokens()) {
        fetchToday(std::move(done));
        return;
    }
    // `self` has to be tested before `this` is used, as the model may be gone when the answer
    // arrives. The sign-in is asked again because reading the stored connection can change it.
    auto afterStoredConnection = [this, self = QPointer(this), done = std::move(done)]() mutable {
        if (!self) {
            return;
        }
        if (!calendar_->isSignedIn()) {
            apply({}, storedConnectionError, true);
            done();
            return;
        }
        fetchToday(std::move(done));
    };
    if (!userInitiated) {
        // read without prompting, and off the main thread
        calendar_->loadStoredConnectionInBackground(std::move(afterStoredConnection));
        return;
    }
    // the keyring may ask the user: the answer comes back later
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(calendar_, &GoogleCalendarService::storedConnectionLoaded, this,
        [connection, next = std::move(afterStoredConnection)]() mutable {
            // Makes the connection one-shot: a later signal would run `next` again after its
            // `done` had been moved away. The handle sits in a shared pointer because the lambda
            // is built before connect() returns it.
            QObject::disconnect(*connection);
            next();
        });
    // Called only after connecting, so that an answer given during the call is not missed.
    calendar_->loadStoredConnectionForUserAction();
}

void MeetingRootViewCalendar::fetchToday(std::function<void()> done)
{
    FutureCallback::whenFinished(calendar_->eventsForToday(), this,
        [this, done = std::move(done)](QFuture<GoogleCalendarService::TodayResult> future) {
            std::exception_ptr error;
            auto result = FutureCallback::outcomeOf(future, error);
            if (result) {
                apply(std::move(result->events), std::move(result->errorMessage), true);
            } else {
                // Without a result the day still counts as loaded, so content() leaves `loading`
                // and gives `noEvents`, with no error text.
                apply({}, std::nullopt, true);
            }
            done();
        });
}

void MeetingRootViewCalendar::refresh(std::function<void()> done)
{
    calendar_->invalidateTodayCache();
    loadTodayEvents(true, std::move(done));
}

void MeetingRootViewCalendar::disconnectCalendar()
{
    calendar_->signOut();
    // Clearing the loaded flag makes a later sign-in start at `loading` instead of `noEvents`.
    apply({}, std::nullopt, false);
}

std::optional<QString> MeetingRootViewCalendar::countdownText(
    const QString& prefix, const std::optional<QDateTime>& until, const QDateTime& now)
{
    if (!until) {
        return std::nullopt;
    }
    // whole seconds, the fraction cut off towards zero
    const qint64 seconds = (until->toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / 1000;
    // 900 ms left cuts to 0 and gives none, as does a time already past; 59.9 s cuts to 59 and
    // gives "<1m".
    if (seconds < 1) {
        return std::nullopt;
    }
    QString text;
    if (seconds < 60) {
        text = QStringLiteral("<1m");
    } else if (seconds < 3600) {
        text = QString::number(seconds / 60) + u'm';
    } else {
        const qint64 hours = seconds / 3600;
        const qint64 rest = seconds % 3600;
        // The minutes are left out when they would be 0: 3659 s leaves 59 and reads "1h", while
        // 3660 s leaves 60 and reads "1h 1m".
        text = rest <= 59 ? QString(QString::number(hours) + u'h')
                          : QString(QString::number(hours) + QStringLiteral("h ") + QString::number(rest / 60) + u'm');
    }
    return prefix + u' ' + text;
}

QList<MeetingRootViewCalendar::ListItem> MeetingRootViewCalendar::listItems(
    const QList<CalendarEvent>& events, const QDateTime& now)
{
    using Kind = ListItem::Kind;
    const auto mark = [](Kind kind) {
        ListItem item;
        item.kind = kind;
        return item;
    };
    QList<ListItem> items;
    // Holds positions in `events`, so that rows can refer to the caller's list.
    QList<qsizetype> timed;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].isAllDay) {
            items.append(ListItem { Kind::row, i, std::nullopt });
            items.append(mark(Kind::divider));
        } else if (events[i].startDate) {
            timed.append(i);
        }
    }
    std::optional<qsizetype> current;
    std::optional<qsizetype> next;
    std::optional<qsizetype> nowLine;
    // Each search keeps its first hit in the given order, so the events are expected sorted by
    // start. `current` and `next` hold positions in `events`, but `nowLine` holds a position in
    // `timed`. An event without an end never becomes current; one starting exactly now has the
    // line above it and is not `next`.
    for (qsizetype position = 0; position < timed.size(); ++position) {
        const CalendarEvent& event = events[timed[position]];
        if (!current && event.endDate && *event.startDate <= now && now <= *event.endDate) {
            current = timed[position];
        }
        if (!next && *event.startDate > now) {
            next = timed[position];
        }
        if (!nowLine && *event.startDate >= now) {
            nowLine = position;
        }
    }
    for (qsizetype position = 0; position < timed.size(); ++position) {
        const qsizetype index = timed[position];
        // At 10:00, with events at 9:00–9:30 and 11:00, the list is row, divider, now line,
        // divider, and a row with "in 1h".
        if (nowLine == position) {
            items.append(mark(Kind::nowLine));
            items.append(mark(Kind::divider));
        }
        std::optional<QString> countdown;
        if (current == index) {
            countdown = countdownText(QStringLiteral("ends in"), events[index].endDate, now);
        } else if (!current && next == index) {
            countdown = countdownText(QStringLiteral("in"), events[index].startDate, now);
        }
        items.append(ListItem { Kind::row, index, countdown });
        if (position + 1 < timed.size()) {
            items.append(mark(Kind::divider));
        }
    }
    // The last row got no divider in the loop, so one is added here before the closing now line.
    if (!nowLine && !timed.isEmpty()) {
        items.append(mark(Kind::divider));
        items.append(mark(Kind::nowLine));
    }
    return items;
}
