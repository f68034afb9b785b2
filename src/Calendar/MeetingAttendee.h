#pragma once
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <expected>

// Someone invited to or seen in a meeting; producers without decline information pass false.
// A value; any thread.
struct MeetingAttendee {
    QString name;
    bool declined = false;

    // Keys "name" (string) and "declined" (boolean), both required when decoding.
    QJsonObject toJson() const;
    static std::expected<MeetingAttendee, QString> fromJson(const QJsonValue& value);

    friend bool operator==(const MeetingAttendee&, const MeetingAttendee&) = default;
};

inline size_t qHash(const MeetingAttendee& attendee, size_t seed = 0)
{
    return qHashMulti(seed, attendee.name, attendee.declined);
}
