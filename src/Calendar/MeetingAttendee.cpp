/*
 * Converts an attendee to and from a JSON object with the same two keys; decoding returns the
 * first problem it finds as text.
 */
#include "Calendar/MeetingAttendee.h"

QJsonObject MeetingAttendee::toJson() const
{
    return QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("declined"), declined } };
}

std::expected<MeetingAttendee, QString> MeetingAttendee::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::unexpected(QStringLiteral("Expected to decode a keyed object but found another value."));
    }
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue declined = object.value(QStringLiteral("declined"));
    // Missing keys are tested before types so that each gets its own message. A key holding null
    // is not undefined and fails the type check below instead.
    if (name.isUndefined()) {
        return std::unexpected(QStringLiteral("No value associated with key \"name\"."));
    }
    if (declined.isUndefined()) {
        return std::unexpected(QStringLiteral("No value associated with key \"declined\"."));
    }
    if (!name.isString() || !declined.isBool()) {
        return std::unexpected(QStringLiteral("Expected a string under \"name\" and a boolean under \"declined\"."));
    }
    return MeetingAttendee { name.toString(), declined.toBool() };
}
