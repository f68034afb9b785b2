/*
 * Turns one change-log event into its JSON text and back. Encoding writes the six required keys
 * and the metadata object every time, and adds the four optional fields when they hold a value.
 * Decoding checks the syntax and the kinds of the required keys first, then parses the id, the
 * date and the actor, and returns nothing as soon as one of these steps fails, so a caller never
 * gets a half-filled event.
 */
#include "Wiki/VorntSaffelHistoryEvent.h"

#include "Support/InternetDateTime.h"
#include "Support/UuidString.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray VorntSaffelHistoryEvent::encoded() const
{
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("createdAt"), InternetDateTime::format(createdAt) },
        { QStringLiteral("actor"), rawValue(actor) },
        { QStringLiteral("operation"), operation },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("relativePath"), relativePath },
    };
    // Skipping an absent optional leaves its key out, which decoding reads back as absent; an
    // empty string is a value and is written.
    const auto put = [&object](const char* key, const std::optional<QString>& value) {
        if (value) {
            object.insert(QLatin1String(key), *value);
        }
    };
    put("beforeHash", beforeHash);
    put("afterHash", afterHash);
    put("beforeSnapshotPath", beforeSnapshotPath);
    put("afterSnapshotPath", afterSnapshotPath);
    QJsonObject details;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        details.insert(it.key(), it.value());
    }
    // Inserted even with no entries, because decoding rejects a line without a metadata object.
    object.insert(QStringLiteral("metadata"), details);
    // In compact JSON a "/" can only stand inside a string, where "\/" is its escaped form.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace('/', "\\/");
}

std::optional<VorntSaffelHistoryEvent> VorntSaffelHistoryEvent::decode(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    for (const char* key : { "id", "createdAt", "actor", "operation", "summary", "relativePath" }) {
        if (!object.value(QLatin1String(key)).isString()) {
            return std::nullopt;
        }
    }
    if (!object.value(QStringLiteral("metadata")).isObject()) {
        return std::nullopt;
    }
    VorntSaffelHistoryEvent event;
    const auto uuid = UuidString::parse(object.value(QStringLiteral("id")).toString());
    const auto created = InternetDateTime::parse(object.value(QStringLiteral("createdAt")).toString());
    const auto actor = fromRawValue<VorntSaffelHistoryActor>(object.value(QStringLiteral("actor")).toString());
    if (!uuid || !created || !actor) {
        return std::nullopt;
    }
    // Writing the id anew from the parsed UUID gives it one spelling, so events compare equal
    // whatever letter case the log line used.
    event.id = UuidString::from(*uuid);
    event.createdAt = *created;
    event.actor = *actor;
    event.operation = object.value(QStringLiteral("operation")).toString();
    event.summary = object.value(QStringLiteral("summary")).toString();
    event.relativePath = object.value(QStringLiteral("relativePath")).toString();
    // A hash or snapshot path of the wrong kind counts as absent, whereas a wrong kind in a
    // required key or inside the metadata rejects the whole event.
    const auto take = [&object](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString()) {
            return value.toString();
        }
        return std::nullopt;
    };
    event.beforeHash = take("beforeHash");
    event.afterHash = take("afterHash");
    event.beforeSnapshotPath = take("beforeSnapshotPath");
    event.afterSnapshotPath = take("afterSnapshotPath");
    const QJsonObject details = object.value(QStringLiteral("metadata")).toObject();
    for (auto it = details.constBegin(); it != details.constEnd(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
        event.metadata.insert(it.key(), it.value().toString());
    }
    return event;
}
