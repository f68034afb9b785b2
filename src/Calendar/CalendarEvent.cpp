/*
 * Converts a calendar event to a JSON object and back. Encoding leaves absent optional fields out;
 * decoding reads all fields first, reports a field error if there is one, and only then builds the
 * event and decodes its attendees one by one. The two directions must agree on key names and on
 * the date unit, or stored events stop loading.
 */
#include "Calendar/CalendarEvent.h"

#include "Support/JsonField.h"
#include "Support/ReferenceDate.h"

#include <QJsonArray>

#include <climits>
#include <cmath>

namespace {

// Has three outcomes: a missing or null key is an absent date, a number is a date, and anything
// else is an error. A date given as text therefore fails the whole decode instead of silently
// disappearing.
std::expected<std::optional<QDateTime>, QString> optionalDate(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isDouble()) {
        return std::unexpected(QStringLiteral("Expected a number of seconds under \"%1\".").arg(key));
    }
    return ReferenceDate::fromSecondsSinceReference(value.toDouble());
}

} // namespace

QJsonObject CalendarEvent::toJson() const
{
    QJsonArray attendeeArray;
    for (const MeetingAttendee& attendee : attendees) {
        attendeeArray.append(attendee.toJson());
    }
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("title"), title },
        { QStringLiteral("startTime"), startTime },
        { QStringLiteral("isAllDay"), isAllDay },
        { QStringLiteral("attendees"), attendeeArray },
        { QStringLiteral("attendeeCount"), attendeeCount },
    };
    if (startDate) {
        object.insert(QStringLiteral("startDate"), ReferenceDate::secondsSinceReference(*startDate));
    }
    if (endDate) {
        object.insert(QStringLiteral("endDate"), ReferenceDate::secondsSinceReference(*endDate));
    }
    if (organizer) {
        object.insert(QStringLiteral("organizer"), *organizer);
    }
    if (meetLink) {
        object.insert(QStringLiteral("meetLink"), *meetLink);
    }
    return object;
}

std::expected<CalendarEvent, QString> CalendarEvent::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::unexpected(QStringLiteral("Expected to decode a keyed object but found another value."));
    }
    const QJsonObject object = value.toObject();
    const auto id = JsonField::string(object, QStringLiteral("id"));
    const auto title = JsonField::string(object, QStringLiteral("title"));
    const auto startTime = JsonField::string(object, QStringLiteral("startTime"));
    const auto startDate = optionalDate(object, QStringLiteral("startDate"));
    const auto endDate = optionalDate(object, QStringLiteral("endDate"));
    const auto isAllDay = JsonField::boolean(object, QStringLiteral("isAllDay"));
    const auto attendeeArray = JsonField::array(object, QStringLiteral("attendees"));
    const auto attendeeCount = JsonField::number(object, QStringLiteral("attendeeCount"));
    const auto organizer = JsonField::optionalString(object, QStringLiteral("organizer"));
    const auto meetLink = JsonField::optionalString(object, QStringLiteral("meetLink"));
    // Everything below dereferences these results, so a new field has to be added to this list as
    // well. For the optional fields the dereference gives the inner optional, which may still be
    // absent.
    if (const auto error = JsonField::firstError(
            id, title, startTime, startDate, endDate, isAllDay, attendeeArray, attendeeCount, organizer, meetLink)) {
        return std::unexpected(*error);
    }
    // JSON numbers are doubles: 3.0 passes, while 2.5 differs from its truncated 2 and is
    // rejected. The count is not compared with the attendee list, because entries without a name
    // are counted but not listed.
    if (*attendeeCount != double(qint64(*attendeeCount)) || std::abs(*attendeeCount) > INT_MAX) {
        return std::unexpected(QStringLiteral("Expected a whole number under \"attendeeCount\"."));
    }
    // The values are matched to the fields by position, so this order must follow the declaration;
    // swapping two strings would still compile. The empty braces are the attendee list, filled
    // below.
    CalendarEvent event { *id, *title, *startTime, *startDate, *endDate, *isAllDay, {}, int(*attendeeCount), *organizer,
        *meetLink };
    for (const QJsonValue& entry : *attendeeArray) {
        auto attendee = MeetingAttendee::fromJson(entry);
        // One undecodable attendee rejects the whole event; no partial list is returned.
        if (!attendee) {
            return std::unexpected(attendee.error());
        }
        event.attendees.append(*attendee);
    }
    return event;
}
