/*
 * Reads typed fields from a JSON object, giving either the value or a message for the caller to
 * pass on. The type is tested before each conversion, because Qt's conversions silently give a
 * default for a value of another type. The optional readers let an absent or null field through as
 * an empty success, so an error from them means a value was there but unusable.
 */
#include "Support/JsonField.h"

#include "Support/UuidString.h"

namespace {

// One message covers both cases, since an absent key reads as an undefined value and fails the
// same type test.
QString missing(const QString& key, const char* what)
{
    return QStringLiteral("\"%1\" is missing or not %2").arg(key, QLatin1String(what));
}

} // namespace

std::expected<double, QString> JsonField::number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) {
        return std::unexpected(missing(key, "a number"));
    }
    return value.toDouble();
}

std::expected<bool, QString> JsonField::boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool()) {
        return std::unexpected(missing(key, "true or false"));
    }
    return value.toBool();
}

std::expected<QString, QString> JsonField::string(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        return std::unexpected(missing(key, "a string"));
    }
    return value.toString();
}

std::expected<QJsonArray, QString> JsonField::array(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        return std::unexpected(missing(key, "an array"));
    }
    return value.toArray();
}

std::expected<QUuid, QString> JsonField::uuid(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // A value that is not a string and a string that does not parse both end as nothing here.
    const auto parsed = value.isString() ? UuidString::parse(value.toString()) : std::nullopt;
    if (!parsed) {
        return std::unexpected(missing(key, "a UUID"));
    }
    return *parsed;
}

std::expected<std::optional<QUuid>, QString> JsonField::optionalUuid(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        // A success holding an empty optional: callers test the expected first, then the optional.
        return std::optional<QUuid>();
    }
    const auto parsed = uuid(object, key);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return std::optional<QUuid>(*parsed);
}

std::expected<std::optional<QString>, QString> JsonField::optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::optional<QString>();
    }
    if (!value.isString()) {
        // Absence has already been accepted above, so the shared "missing" wording would not fit.
        return std::unexpected(QStringLiteral("\"%1\" is not a string").arg(key));
    }
    return std::optional<QString>(value.toString());
}
