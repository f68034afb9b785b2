/*
 * Turns a speaker label into display text, and into and out of a JSON object whose one key names
 * the case. Decoding reverses toJson, reports the first mismatch as an error text and builds its
 * result through the public factories.
 */
#include "Meeting/SpeakerLabel.h"

QString SpeakerLabel::displayName() const
{
    if (case_ == Case::me) {
        return QStringLiteral("Me");
    }
    return name_.value_or(QStringLiteral("Others"));
}

QJsonObject SpeakerLabel::toJson() const
{
    if (case_ == Case::me) {
        return QJsonObject { { QStringLiteral("me"), QJsonObject() } };
    }
    QJsonObject payload;
    if (name_) {
        payload.insert(QStringLiteral("name"), *name_);
    }
    return QJsonObject { { QStringLiteral("remote"), payload } };
}

std::expected<SpeakerLabel, QString> SpeakerLabel::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::unexpected(QStringLiteral("Expected to decode a keyed object but found another value."));
    }
    const QJsonObject object = value.toObject();
    const bool hasMe = object.contains(QStringLiteral("me"));
    const bool hasRemote = object.contains(QStringLiteral("remote"));
    // Equal flags mean neither key or both, so {} and {"me": {}, "remote": {}} fail here. Past
    // this check, no "me" implies "remote".
    if (hasMe == hasRemote) {
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    }
    if (hasMe) {
        if (!object.value(QStringLiteral("me")).isObject()) {
            return std::unexpected(QStringLiteral("Expected to decode a keyed object under \"me\"."));
        }
        return SpeakerLabel::me();
    }
    const QJsonValue payload = object.value(QStringLiteral("remote"));
    if (!payload.isObject()) {
        return std::unexpected(QStringLiteral("Expected to decode a keyed object under \"remote\"."));
    }
    const QJsonValue name = payload.toObject().value(QStringLiteral("name"));
    // A missing name and an explicit null both give an unnamed speaker; an empty string stays a
    // name and displays as blank, not as "Others".
    if (name.isUndefined() || name.isNull()) {
        return SpeakerLabel::remote();
    }
    if (!name.isString()) {
        return std::unexpected(QStringLiteral("Expected to decode a string under \"name\"."));
    }
    return SpeakerLabel::remote(name.toString());
}
