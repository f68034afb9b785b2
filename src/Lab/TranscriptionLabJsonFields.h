#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Reads the members of one stored lab record by JSON type. A required member that is missing or
// of another type, or an optional one of another type, is remembered as the record's first
// fault and answers an undefined value; a missing or null optional member answers nothing.
// Nothing is ever filled in.
class TranscriptionLabJsonFields {
public:
    explicit TranscriptionLabJsonFields(const QJsonObject& object)
        : object_(object)
    {
    }

    QJsonValue required(const QString& key, QJsonValue::Type type)
    {
        const QJsonValue value = object_.value(key);
        if (value.type() != type) {
            fail(key, value.isUndefined() ? QStringLiteral("missing") : QStringLiteral("not %1").arg(typeName(type)));
            return { QJsonValue::Undefined };
        }
        return value;
    }

    std::optional<QJsonValue> optional(const QString& key, QJsonValue::Type type)
    {
        const QJsonValue value = object_.value(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (value.type() != type) {
            fail(key, QStringLiteral("not %1").arg(typeName(type)));
            return std::nullopt;
        }
        return value;
    }

    // The first fault met, for example "\"audioDuration\" is not a number".
    const std::optional<QString>& fault() const { return fault_; }

private:
    static QString typeName(QJsonValue::Type type)
    {
        switch (type) {
        case QJsonValue::Bool:
            return QStringLiteral("true or false");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        default:
            return QStringLiteral("null");
        }
    }

    void fail(const QString& key, const QString& what)
    {
        if (!fault_) {
            fault_ = QLatin1Char('"') + key + QStringLiteral("\" is ") + what;
        }
    }

    QJsonObject object_;
    std::optional<QString> fault_;
};
