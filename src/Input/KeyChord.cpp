/*
 * Builds key chords from sets, lists or JSON, and turns them into display text, JSON and a hash.
 * Each way in refuses an empty key set in its own manner: nullopt, an exception or a decoding
 * error. Decoding from bytes checks the document and then shares the member checks with decoding
 * from a JSON value.
 */
#include "Input/KeyChord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

std::vector<PhysicalKey> inDisplayOrder(const PhysicalKeySet& keys)
{
    // Sorting works on a copy, so the chord's own set keeps the order that the JSON and the hash
    // use.
    std::vector<PhysicalKey> ordered(keys.begin(), keys.end());
    std::sort(ordered.begin(), ordered.end(), PhysicalKey::displaysBefore);
    return ordered;
}

} // namespace

std::optional<KeyChord> KeyChord::make(PhysicalKeySet keys)
{
    if (keys.empty()) {
        return std::nullopt;
    }
    // The private constructor checks nothing, so callers must rule out an empty set first, as
    // here.
    return KeyChord(std::move(keys));
}

KeyChord::KeyChord(std::initializer_list<PhysicalKey> keys)
    : keys_(keys)
{
    if (keys_.empty()) {
        throw std::invalid_argument("a key chord needs at least one key");
    }
}

QString KeyChord::displayString() const
{
    QStringList names;
    for (PhysicalKey key : inDisplayOrder(keys_)) {
        names.append(key.displayName());
    }
    return names.join(QStringLiteral(" + "));
}

QString KeyChord::shortcutRecorderDisplayString() const
{
    QStringList names;
    for (PhysicalKey key : inDisplayOrder(keys_)) {
        names.append(key.shortcutRecorderDisplayName());
    }
    return names.join(QStringLiteral(" + "));
}

QJsonObject KeyChord::toJsonObject() const
{
    QJsonArray keys;
    // Keys are written in the set's own order, which may differ from the display order.
    for (PhysicalKey key : keys_) {
        keys.append(key.toJson());
    }
    return QJsonObject { { QStringLiteral("keys"), keys } };
}

QByteArray KeyChord::toJson() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);
}

std::expected<KeyChord, ChordDecodingError> KeyChord::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::dataCorrupted, {}, QStringLiteral("The data is not valid JSON.") });
    }
    if (!document.isObject()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::typeMismatch, {}, QStringLiteral("Expected a chord object.") });
    }
    return fromJsonValue(document.object());
}

std::expected<KeyChord, ChordDecodingError> KeyChord::fromJsonValue(const QJsonValue& value)
{
    const QString path = QStringLiteral("keys");
    if (!value.isObject()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::typeMismatch, {}, QStringLiteral("Expected a chord object.") });
    }
    const QJsonValue keysValue = value.toObject().value(path);
    // Only an absent member counts as not found; "keys": null is present and fails the array check
    // below as a type mismatch.
    if (keysValue.isUndefined()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::keyNotFound, path, QStringLiteral("No value for the key \"keys\".") });
    }
    if (!keysValue.isArray()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::typeMismatch, path, QStringLiteral("Expected an array of keys.") });
    }
    PhysicalKeySet keys;
    const QJsonArray array = keysValue.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The path names the entry, so an error in the second key can point to "keys[1]". The
        // first bad key ends decoding, and no partial chord is returned.
        auto key = PhysicalKey::fromJson(array.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
        if (!key) {
            return std::unexpected(key.error());
        }
        keys.insert(*key);
    }
    // Bad entries have already returned, so the set is empty only when the array was.
    if (keys.empty()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::dataCorrupted, path, QStringLiteral("Key chords cannot be empty.") });
    }
    return KeyChord(std::move(keys));
}

size_t qHash(const KeyChord& chord, size_t seed) noexcept
{
    // qHashRange depends on order, so equal chords hash alike only while equal sets iterate in the
    // same order.
    return qHashRange(chord.keys().begin(), chord.keys().end(), seed);
}
