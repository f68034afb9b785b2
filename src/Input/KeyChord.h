#pragma once
#include "Platform/ChordDecodingError.h"
#include "Platform/PhysicalKey.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <initializer_list>
#include <optional>

// Keys that are held together; never empty. Two chords are equal when they hold the same keys,
// in whatever order they were pressed. A chord knows nothing of modifiers: any key may be part of
// one.
class KeyChord {
public:
    // No chord for an empty set.
    static std::optional<KeyChord> make(PhysicalKeySet keys);
    // For constant chords: the list must not be empty (std::invalid_argument otherwise).
    KeyChord(std::initializer_list<PhysicalKey> keys);

    const PhysicalKeySet& keys() const { return keys_; }

    // The keys in display order by their display names, joined with " + "
    // ("Right Super + Right Alt + Space").
    QString displayString() const;
    // The same order with the recorder's names ("Right Super + Right Alt + Space").
    QString shortcutRecorderDisplayString() const;

    // {"keys":[{"keyCode":54},{"keyCode":61}]}, compact. Each key once.
    QJsonObject toJsonObject() const;
    QByteArray toJson() const;
    // Accepts the keys in any order and collapses repeats; fails for a missing or malformed "keys"
    // member, a bad key, and an empty list ("Key chords cannot be empty.").
    static std::expected<KeyChord, ChordDecodingError> fromJson(const QByteArray& json);
    static std::expected<KeyChord, ChordDecodingError> fromJsonValue(const QJsonValue& value);

    friend bool operator==(const KeyChord&, const KeyChord&) = default;

private:
    explicit KeyChord(PhysicalKeySet keys)
        : keys_(std::move(keys))
    {
    }

    PhysicalKeySet keys_;
};

size_t qHash(const KeyChord& chord, size_t seed = 0) noexcept;

template <> struct std::hash<KeyChord> {
    size_t operator()(const KeyChord& chord) const noexcept { return qHash(chord); }
};
