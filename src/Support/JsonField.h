#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <expected>
#include <optional>

// Required and optional fields of a JSON object, each failing with a message that names the key.
struct JsonField {
    static std::expected<double, QString> number(const QJsonObject& object, const QString& key);
    static std::expected<bool, QString> boolean(const QJsonObject& object, const QString& key);
    static std::expected<QString, QString> string(const QJsonObject& object, const QString& key);
    static std::expected<QJsonArray, QString> array(const QJsonObject& object, const QString& key);
    // A canonical UUID text in either case.
    static std::expected<QUuid, QString> uuid(const QJsonObject& object, const QString& key);
    // Absent or null gives nothing; any other value must be a canonical UUID text.
    static std::expected<std::optional<QUuid>, QString> optionalUuid(const QJsonObject& object, const QString& key);
    // Absent or null gives nothing; any other value must be a string.
    static std::expected<std::optional<QString>, QString> optionalString(const QJsonObject& object, const QString& key);

    // The message of the first field that failed, or nothing when every field was read.
    template <class... Fields> static std::optional<QString> firstError(const Fields&... fields)
    {
        std::optional<QString> error;
        ((error = error ? error : (fields ? std::nullopt : std::optional<QString>(fields.error()))), ...);
        return error;
    }
};
