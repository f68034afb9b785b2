/*
 * Converts a paste target to and from a JSON object with two string members.
 */
#include "Input/PasteTargetApplication.h"

QJsonObject PasteTargetApplication::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("bundleIdentifier"), bundleIdentifier);
    object.insert(QStringLiteral("displayName"), displayName);
    return object;
}

std::optional<PasteTargetApplication> PasteTargetApplication::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue bundle = object.value(QStringLiteral("bundleIdentifier"));
    const QJsonValue name = object.value(QStringLiteral("displayName"));
    // An absent member reads as undefined, so it is refused just like null or a number. Empty
    // strings are accepted.
    if (!bundle.isString() || !name.isString()) {
        return std::nullopt;
    }
    return PasteTargetApplication { bundle.toString(), name.toString() };
}
