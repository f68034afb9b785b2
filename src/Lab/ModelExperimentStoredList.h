#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <optional>

// The stored form of the model lab's two lists (saved functions, run history): one JSON array
// of record objects as UTF-8 data. A list reads whole or not at all: one record that does not
// read makes the list unreadable. `T` has `toJson()` and a static `fromJson(QJsonObject)` that
// answers a std::expected.
struct ModelExperimentStoredList {
    template <class T> static std::optional<QList<T>> decode(const QByteArray& data)
    {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            return std::nullopt;
        }
        QList<T> records;
        const QJsonArray array = document.array();
        records.reserve(array.size());
        for (const QJsonValue& value : array) {
            if (!value.isObject()) {
                return std::nullopt;
            }
            auto record = T::fromJson(value.toObject());
            if (!record) {
                return std::nullopt;
            }
            records.append(std::move(*record));
        }
        return records;
    }

    template <class T> static QByteArray encode(const QList<T>& records)
    {
        QJsonArray array;
        for (const T& record : records) {
            array.append(record.toJson());
        }
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    // A JSON number that is a whole number within the 64-bit range ("5" or "5.0"); nothing for a
    // fraction, another type or a number out of range.
    static std::optional<qint64> integer(const QJsonValue& value)
    {
        if (!value.isDouble()) {
            return std::nullopt;
        }
        if (value.toVariant().metaType().id() == QMetaType::LongLong) {
            return value.toInteger();
        }
        const double number = value.toDouble();
        // 2^63 is the first double past the range
        if (!std::isfinite(number) || number != std::trunc(number) || number < -9223372036854775808.0
            || number >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return qint64(number);
    }
};
