// Today's events of GoogleCalendarService: the Calendar API requests, the parsing of its event
// items, the merge and the 60 s memory cache.
#include "Calendar/GoogleCalendarService.h"

#include "Support/InternetDateTime.h"
#include "Support/Regex.h"
#include "Support/UserDefaults.h"
#include "Support/UuidString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Qt measures this as inactivity: the request is aborted when no bytes move for 60 s, so a slow
// but steady download may take longer in total.
constexpr int requestTimeoutMilliseconds = 60000;
// Compared against whole elapsed seconds in fetchToday(): a list stored 59 s ago is still served,
// one stored 60 s ago is fetched again.
constexpr qint64 todayCacheSeconds = 60;
// Lets currentMeeting() report a meeting shortly before it begins: one that starts at 10:00:00
// counts from 09:58:00.
constexpr qint64 earlyJoinSeconds = 120;

// The characters a URL path may hold as they are (beside letters and digits).
const QByteArray pathAllowed = QByteArrayLiteral("!$&'()*+,-./:;=@_~");

// A missing key and a value of another JSON type both come back absent, while an empty string
// comes back as a present, empty text. Callers depend on that difference, for instance when an
// event without a title is dropped but one with an empty title is kept.
std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<QDateTime> parseDateTime(const std::optional<QString>& value)
{
    // An empty text is treated like a missing one, so the parser only sees real input.
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return InternetDateTime::parse(*value);
}

// "yyyy-MM-dd" at midnight in the user's time zone.
std::optional<QDateTime> parseDay(const std::optional<QString>& value)
{
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    // A text that doesn't fit the pattern or names no real day, such as "2024-02-30", gives an
    // invalid date and ends up absent.
    const QDate day = QDate::fromString(*value, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) {
        return std::nullopt;
    }
    // startOfDay() gives the first moment that exists on that day, which matters in time zones
    // where a clock change skips midnight.
    const QDateTime midnight = day.startOfDay(Qt::LocalTime);
    return midnight.isValid() ? std::optional(midnight) : std::nullopt;
}

// A list of objects, or absent when the value is anything else.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value)
{
    // An empty array is a valid, empty list; only a missing value or another type is absent.
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& entry : value.toArray()) {
        // One entry that is not an object rejects the whole list, so callers never work on a
        // partly read one. getItems() turns this into "malformed JSON"; parseEventItem() keeps the
        // event and leaves its attendee fields at their defaults.
        if (!entry.isObject()) {
            return std::nullopt;
        }
        objects.append(entry.toObject());
    }
    return objects;
}

} // namespace

// Makes the next fetchToday() go to the network however recent the last list is.
void GoogleCalendarService::invalidateTodayCache()
{
    todayCache_.reset();
}

// The time is taken when the fetch has ended, so the 60 s run from the finished list and not from
// the request. Only successful reads come here, which means that a failed fetch is tried again on
// the next call.
void GoogleCalendarService::rememberTodayCache(const QList<CalendarEvent>& events)
{
    todayCache_ = std::pair(events, env_.now());
}

// No events are read from disk here: the stored entry under the legacy key is removed and the
// result is an empty list with a text for the user. The reason is matched by
// userFacingCalendarError(), so it has to keep the wording that function looks for.
GoogleCalendarService::TodayResult GoogleCalendarService::fallbackToDiskCache(const QString& reason)
{
    env_.defaults->remove(Keys::legacyEventsCache);
    return TodayResult { {}, userFacingCalendarError(reason) };
}

QFuture<GoogleCalendarService::TodayResult> GoogleCalendarService::eventsForToday()
{
    // QPromise can only be moved, but std::function needs a callable that can be copied, hence the
    // shared pointer. If the callback is dropped without being run, the promise's destructor
    // cancels the future, so a watcher isn't left waiting. On a cache hit the future is already
    // finished when it is returned.
    auto promise = std::make_shared<QPromise<TodayResult>>();
    promise->start();
    QFuture<TodayResult> future = promise->future();
    fetchToday([promise](TodayResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    });
    return future;
}

// Uses the same fetch and cache as eventsForToday(), then filters by time. The error text is not
// passed on: a failed fetch looks the same as having no meeting.
QFuture<std::optional<CalendarEvent>> GoogleCalendarService::currentMeeting()
{
    auto promise = std::make_shared<QPromise<std::optional<CalendarEvent>>>();
    promise->start();
    QFuture<std::optional<CalendarEvent>> future = promise->future();
    fetchToday([this, promise](TodayResult result) {
        // Read after the fetch has ended, because the requests may take long enough for a meeting
        // to begin or end meanwhile.
        const QDateTime now = env_.now();
        QList<CalendarEvent> candidates;
        for (const CalendarEvent& event : result.events) {
            // Both dates must be present before they are compared, and the sort below relies on
            // this when it dereferences startDate. All-day events are left out, as they would
            // otherwise count as in progress for the whole day.
            if (!event.isAllDay && event.startDate && event.endDate
                && now >= event.startDate->addSecs(-earlyJoinSeconds) && now <= *event.endDate) {
                candidates.append(event);
            }
        }
        // The latest start wins among overlapping meetings. With one from 9:00 to 11:00 and
        // another from 10:00 to 10:30, the second is picked from 9:58 to 10:30 and the first again
        // after that. Equal starts keep the order of the fetched list.
        std::stable_sort(candidates.begin(), candidates.end(),
            [](const CalendarEvent& a, const CalendarEvent& b) { return *a.startDate > *b.startDate; });
        promise->addResult(candidates.isEmpty() ? std::nullopt : std::optional(candidates.first()));
        promise->finish();
    });
    return future;
}

void GoogleCalendarService::fetchToday(std::function<void(TodayResult)> done)
{
    const QDateTime now = env_.now();
    // The cache holds events only, so a hit carries no error text, and `done` runs before this
    // method returns.
    if (todayCache_ && todayCache_->second.secsTo(now) < todayCacheSeconds) {
        done(TodayResult { todayCache_->first, std::nullopt });
        return;
    }
    // "Today" is the user's local day, whatever time zone the clock's value is in.
    const QDateTime dayStart = now.toLocalTime().date().startOfDay(Qt::LocalTime);
    // Adds a calendar day and not 24 hours, so the range still ends with the day when a clock
    // change makes it 23 or 25 hours long.
    QDateTime dayEnd = dayStart.addDays(1);
    if (!dayEnd.isValid()) {
        dayEnd = now;
    }

    fetchCalendarIDs([this, done, dayStart, dayEnd](Result<QStringList> calendars) mutable {
        if (!calendars) {
            const QString listError = calendars.error().message;
            qCWarning(calendarLog, "eventsForToday: calendar list failed: %s", qUtf8Printable(listError));
            // Without the list the primary calendar can still be read under its fixed alias.
            // Success here gives both events and an error text, so a caller must not take a
            // present errorMessage to mean that the list is empty.
            fetchEvents(QStringLiteral("primary"), dayStart, dayEnd,
                [this, done, listError](Result<QList<CalendarEvent>> events) {
                    if (!events) {
                        done(fallbackToDiskCache(QStringLiteral("Calendar fetch failed: ") + events.error().message));
                        return;
                    }
                    rememberTodayCache(*events);
                    done(TodayResult { *events,
                        QStringLiteral("Couldn't list calendars (") + listError
                            + QStringLiteral("). Showing primary only — try Disconnect & "
                                             "Reconnect.") });
                });
            return;
        }
        struct Merge {
            QStringList calendars;
            qsizetype next = 0;
            QList<CalendarEvent> events;
            bool anySucceeded = false;
            std::optional<QString> lastError;
        };
        // Shared by the successive callbacks, which outlive this scope. It needs no lock because
        // the requests run one after another on the main thread.
        auto merge = std::make_shared<Merge>();
        // An empty list means that no calendar was selected or marked primary; the alias keeps the
        // merge from ending with nothing read.
        merge->calendars = calendars->isEmpty() ? QStringList { QStringLiteral("primary") } : *calendars;
        // One calendar after another; the step holds itself only through the pending request.
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, merge, weakStep = std::weak_ptr(step), done, dayStart, dayEnd] {
            // All calendars are done, and `done` is called on one of the two paths below. A
            // calendar that was read but held no events counts as a success, so an empty day is
            // not reported as a failure.
            if (merge->next == merge->calendars.size()) {
                if (!merge->anySucceeded) {
                    done(fallbackToDiskCache(QStringLiteral("Calendar fetch failed: ")
                        + merge->lastError.value_or(QStringLiteral("unknown error"))));
                    return;
                }
                QList<CalendarEvent> sorted = merge->events;
                std::stable_sort(sorted.begin(), sorted.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
                    // An absent start counts as the most distant past.
                    if (!a.startDate || !b.startDate) {
                        // Two absent starts compare as equal, since this is false both ways round;
                        // the sort needs such a consistent order.
                        return !a.startDate && b.startDate;
                    }
                    return *a.startDate < *b.startDate;
                });
                QList<CalendarEvent> unique;
                // An event that sits in several calendars arrives once from each with the same id.
                // The first in sorted order is kept; with equal starts, that is the copy from the
                // calendar read earlier.
                QSet<QString> seen;
                for (const CalendarEvent& event : sorted) {
                    if (!seen.contains(event.id)) {
                        seen.insert(event.id);
                        unique.append(event);
                    }
                }
                rememberTodayCache(unique);
                // When some calendars failed but events remain, the failure is only in the log.
                // The last error is passed on only if the list is empty, because the emptiness may
                // then be due to it.
                done(TodayResult { unique, unique.isEmpty() ? merge->lastError : std::nullopt });
                return;
            }
            // Advanced before the request starts, so that the callback's call of the step takes
            // the following calendar.
            const QString calendarID = merge->calendars.at(merge->next++);
            // The step keeps only a weak pointer to itself, as a strong one would form a cycle
            // that is never freed. lock() succeeds because whoever is running the step holds it:
            // `step` in the first round, strongStep later. After the last callback the step and
            // the merge state are released.
            fetchEvents(calendarID, dayStart, dayEnd,
                [this, merge, calendarID, strongStep = weakStep.lock()](Result<QList<CalendarEvent>> events) {
                    if (events) {
                        merge->events.append(*events);
                        merge->anySucceeded = true;
                    } else {
                        qCWarning(calendarLog, "eventsForToday: calendar %s failed: %s", qUtf8Printable(calendarID),
                            qUtf8Printable(events.error().message));
                        merge->lastError = events.error().message;
                    }
                    (*strongStep)();
                });
        };
        (*step)();
    });
}

void GoogleCalendarService::getItems(
    const QUrl& address, const QString& token, const char* name, std::function<void(Result<QList<QJsonObject>>)> done)
{
    QNetworkRequest request(address);
    request.setTransferTimeout(requestTimeoutMilliseconds);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    QNetworkReply* reply = network_->get(request);
    // With `this` as the context object, the callback doesn't run once the service is destroyed,
    // so the `this` captured in the callers' callbacks stays valid.
    connect(reply, &QNetworkReply::finished, this, [reply, name, done = std::move(done)] {
        // The reply must not be deleted inside its own signal; deferring it also keeps its body
        // and attributes readable below.
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status means that no HTTP answer arrived, for example after a failed connection or a
        // timeout. The network error's text then becomes the message.
        if (!statusAttribute.isValid()) {
            done(std::unexpected(
                CalendarFetchError { reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                              : QStringLiteral("non-HTTP response") }));
            return;
        }
        const int status = statusAttribute.toInt();
        const QByteArray body = reply->readAll();
        if (status != 200) {
            // The body may hold the user's data: it is not logged.
            qCWarning(calendarLog, "%s failed: HTTP %d", name, status);
            // Gives a text such as "HTTP 401", which userFacingCalendarError() searches for; a
            // change of the format here must be made there too.
            done(std::unexpected(CalendarFetchError { QStringLiteral("HTTP ") + QString::number(status) }));
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            done(std::unexpected(CalendarFetchError { parseError.errorString() }));
            return;
        }
        // The root must be an object with an "items" list made up of objects. An empty list is a
        // success.
        const auto items
            = document.isObject() ? objectList(document.object().value(QStringLiteral("items"))) : std::nullopt;
        if (!items) {
            done(std::unexpected(CalendarFetchError { QStringLiteral("malformed JSON") }));
            return;
        }
        done(*items);
    });
}

void GoogleCalendarService::fetchCalendarIDs(std::function<void(Result<QStringList>)> done)
{
    // fetchEvents() asks for the token in the same way for each calendar, so one that expires
    // during a long merge is refreshed before the next request.
    withValidAccessToken([this, done = std::move(done)](std::optional<QString> token) {
        if (!token) {
            done(std::unexpected(CalendarFetchError { QStringLiteral("no access token") }));
            return;
        }
        QUrl address = env_.calendarHost;
        address.setPath(QStringLiteral("/calendar/v3/users/me/calendarList"));
        getItems(address, *token, "fetchCalendarIDs", [done](Result<QList<QJsonObject>> items) {
            if (!items) {
                done(std::unexpected(items.error()));
                return;
            }
            QStringList ids;
            for (const QJsonObject& item : *items) {
                const auto id = text(item, QStringLiteral("id"));
                const bool selected = item.value(QStringLiteral("selected")).toBool(false);
                const bool primary = item.value(QStringLiteral("primary")).toBool(false);
                // A missing flag counts as false. The primary calendar is read even when it isn't
                // selected; others need "selected", and an entry without a text id is skipped.
                if (id && (selected || primary)) {
                    ids.append(*id);
                }
            }
            done(ids);
        });
    });
}

void GoogleCalendarService::fetchEvents(const QString& calendarID, const QDateTime& timeMin, const QDateTime& timeMax,
    std::function<void(Result<QList<CalendarEvent>>)> done)
{
    // The arguments are captured by value, because the callback may run after the caller's
    // references are gone.
    withValidAccessToken([this, calendarID, timeMin, timeMax, done = std::move(done)](std::optional<QString> token) {
        if (!token) {
            done(std::unexpected(CalendarFetchError { QStringLiteral("no access token") }));
            return;
        }
        // An id may hold characters with a meaning in a URL: "a#b@c" becomes "a%23b@c". Left as it
        // is, the "#" would start a fragment and cut off the rest of the path.
        const QString encodedID = QString::fromLatin1(calendarID.toUtf8().toPercentEncoding(pathAllowed));
        // Built from text because the id is already encoded: setPath() in its default mode would
        // encode the "%" again and turn "%23" into "%2523". Strict mode makes a malformed address
        // invalid instead of repairing it, and the check below catches that.
        QUrl address(env_.calendarHost.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                + QStringLiteral("/calendar/v3/calendars/") + encodedID + QStringLiteral("/events"),
            QUrl::StrictMode);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("timeMin"), InternetDateTime::format(timeMin));
        query.addQueryItem(QStringLiteral("timeMax"), InternetDateTime::format(timeMax));
        // Recurring events arrive as single occurrences with their own start. The API accepts
        // ordering by start time only together with this setting.
        query.addQueryItem(QStringLiteral("singleEvents"), QStringLiteral("true"));
        query.addQueryItem(QStringLiteral("orderBy"), QStringLiteral("startTime"));
        query.addQueryItem(QStringLiteral("maxResults"), QStringLiteral("50"));
        address.setQuery(query);
        if (!address.isValid() || address.host().isEmpty()) {
            done(std::unexpected(CalendarFetchError { QStringLiteral("bad URL") }));
            return;
        }
        getItems(address, *token, "fetchEvents", [calendarID, done](Result<QList<QJsonObject>> items) {
            if (!items) {
                done(std::unexpected(items.error()));
                return;
            }
            QList<CalendarEvent> events;
            for (const QJsonObject& item : *items) {
                // Items without a title and those the user declined are dropped here, which is why
                // the logged parsed count can be lower than the raw one.
                if (auto event = parseEventItem(item)) {
                    events.append(std::move(*event));
                }
            }
            qCInfo(calendarLog, "fetchEvents[%s]: %lld raw, %lld parsed", qUtf8Printable(calendarID),
                qlonglong(items->size()), qlonglong(events.size()));
            done(events);
        });
    });
}

// Only a missing title or the user's own refusal drops an event. Missing or unreadable dates leave
// their fields absent; such an event stays in today's list, but currentMeeting() passes over it.
std::optional<CalendarEvent> GoogleCalendarService::parseEventItem(const QJsonObject& item)
{
    const auto title = text(item, QStringLiteral("summary"));
    if (!title) {
        return std::nullopt;
    }
    CalendarEvent event;
    event.title = *title;
    // fetchToday() removes duplicates by id, so events without one need distinct values or they
    // would be merged into a single event.
    event.id = text(item, QStringLiteral("id")).value_or(UuidString::make());

    const QJsonObject start = item.value(QStringLiteral("start")).toObject();
    const QJsonObject end = item.value(QStringLiteral("end")).toObject();
    const auto startDateTime = text(start, QStringLiteral("dateTime"));
    const auto startDay = text(start, QStringLiteral("date"));
    // The text as received, either a time with offset or a plain day; startDate holds the parsed
    // form.
    event.startTime = startDateTime.value_or(startDay.value_or(QString()));
    event.isAllDay = startDay.has_value() && !startDateTime.has_value();
    // A "dateTime" that can't be parsed leaves the start absent; "date" is used only when there is
    // no "dateTime" at all.
    event.startDate = startDateTime ? parseDateTime(startDateTime) : parseDay(startDay);
    const auto endDateTime = text(end, QStringLiteral("dateTime"));
    // For all-day events Google gives the day after the last one as the end, so an event on 1 May
    // ends at midnight at the start of 2 May.
    event.endDate = endDateTime ? parseDateTime(endDateTime) : parseDay(text(end, QStringLiteral("date")));

    if (const auto attendees = objectList(item.value(QStringLiteral("attendees")))) {
        // Counts every entry, including the user, those who declined and those without a name, so
        // it can be larger than the attendees list.
        event.attendeeCount = int(attendees->size());
        for (const QJsonObject& entry : *attendees) {
            const bool isSelf = entry.value(QStringLiteral("self")).toBool(false);
            const bool declined = text(entry, QStringLiteral("responseStatus")) == QStringLiteral("declined");
            // Another attendee's refusal doesn't drop the event; it is only recorded with that
            // attendee's name.
            if (isSelf && declined) {
                // The user declined it.
                return std::nullopt;
            }
            std::optional<QString> name = text(entry, QStringLiteral("displayName"));
            if (!name) {
                if (const auto email = text(entry, QStringLiteral("email"))) {
                    const qsizetype at = email->indexOf(QLatin1Char('@'));
                    // Without a display name the part before "@" is used: "room1@host" has at = 5
                    // and gives "room1". An address without "@" is taken whole.
                    name = at < 0 ? *email : email->left(at);
                }
            }
            if (name) {
                event.attendees.append(MeetingAttendee { *name, declined });
            }
        }
    }
    event.organizer = text(item.value(QStringLiteral("organizer")).toObject(), QStringLiteral("displayName"));
    event.meetLink = extractMeetingLink(item);
    return event;
}

// Goes from the most specific source to the least: the Meet link, then a video entry point, then
// free text. Links from the first two are returned as they are; only those found in text are
// checked against the known hosts.
std::optional<QString> GoogleCalendarService::extractMeetingLink(const QJsonObject& item)
{
    if (const auto hangout = text(item, QStringLiteral("hangoutLink")); hangout && !hangout->isEmpty()) {
        return hangout;
    }
    const QJsonObject conference = item.value(QStringLiteral("conferenceData")).toObject();
    for (const QJsonValue& entry : conference.value(QStringLiteral("entryPoints")).toArray()) {
        const QJsonObject point = entry.toObject();
        const auto uri = text(point, QStringLiteral("uri"));
        // Other kinds of entry point, such as telephone numbers, are passed over, as they can't be
        // opened as a video meeting.
        if (text(point, QStringLiteral("entryPointType")) == QStringLiteral("video") && uri && !uri->isEmpty()) {
            return uri;
        }
    }
    // The location is searched first, so its link wins over one in the description.
    for (const QString& key : { QStringLiteral("location"), QStringLiteral("description") }) {
        if (const auto value = text(item, key)) {
            if (auto link = firstConferencingURL(*value)) {
                return link;
            }
        }
    }
    return std::nullopt;
}

// Finds candidates with one pattern, trims them and returns the first whose host is a known
// service. Links to other sites are skipped, so a document link ahead of the meeting link does no
// harm.
std::optional<QString> GoogleCalendarService::firstConferencingURL(const QString& text)
{
    static const QStringList knownHosts = {
        QStringLiteral("zoom.us"),
        QStringLiteral("meet.google.com"),
        QStringLiteral("teams.microsoft.com"),
        QStringLiteral("teams.live.com"),
        QStringLiteral("webex.com"),
        QStringLiteral("whereby.com"),
    };
    // Links with a scheme, and bare host names with an optional port and path; not the domain of
    // an e-mail address.
    static const QRegularExpression linkFinder = Regex::make(QStringLiteral(
        "(?<![\\w@.\\-/])(?:[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s<>\"'`]+"
        "|(?:[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,}(?::[0-9]+)?(?:/[^\\s<>\"'`]*)?)"));
    if (!linkFinder.isValid()) {
        return std::nullopt;
    }
    auto matches = linkFinder.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype after = match.capturedEnd();
        // A name part such as "first.last" looks like a host name to the pattern. The domain after
        // the "@" is already excluded by the pattern's look-behind.
        if (after < text.size() && text.at(after) == QLatin1Char('@')) {
            continue; // the name part of an e-mail address
        }
        QString link = match.captured();
        // The pattern also takes the punctuation of the sentence around a link. From
        // "(zoom.us/j/123)." it matches "zoom.us/j/123).", and the loop removes "." and then ")".
        while (!link.isEmpty() && QStringLiteral(".,;:!?)]}").contains(link.back())) {
            link.chop(1);
        }
        // Without a scheme QUrl would read "zoom.us/j/123" as a path and report no host. The added
        // scheme stays in the returned link.
        if (!link.contains(QStringLiteral("://"))) {
            link.prepend(QStringLiteral("http://"));
        }
        const QUrl address(link);
        const QString host = address.host().toLower();
        if (host.isEmpty()) {
            continue;
        }
        for (const QString& known : knownHosts) {
            // The added dot restricts the match to real subdomains: "us02web.zoom.us" passes,
            // "notzoom.us" does not.
            if (host == known || host.endsWith(QLatin1Char('.') + known)) {
                return link;
            }
        }
    }
    return std::nullopt;
}

// Sorts an internal message into one of four texts by searching it for key phrases; the first
// group that matches wins. "Calendar fetch failed: HTTP 401" gives the expired text, "HTTP 403"
// the permissions text, and "HTTP 500" falls through to the general one.
QString GoogleCalendarService::userFacingCalendarError(const QString& message)
{
    const QString lower = message.toLower();
    // The needles must be written in lower case, since they are compared with the lower-cased
    // message.
    const auto containsAny = [&lower](std::initializer_list<const char*> needles) {
        return std::any_of(needles.begin(), needles.end(),
            [&lower](const char* needle) { return lower.contains(QLatin1String(needle)); });
    };
    if (containsAny({ "http 401", "invalid authentication credentials", "unauthorized", "no access token" })) {
        return QStringLiteral("Google Calendar connection expired. Disconnect and reconnect to continue.");
    }
    if (containsAny({ "http 403", "insufficient" })) {
        return QStringLiteral("Google Calendar needs updated permissions. Disconnect and reconnect to continue.");
    }
    if (containsAny({ "timed out", "not connected", "network", "offline" })) {
        return QStringLiteral("Couldn't reach Google Calendar. Check your connection and try Refresh.");
    }
    return QStringLiteral("Couldn't load Google Calendar. Try Refresh, or Disconnect and reconnect.");
}
