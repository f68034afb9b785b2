#pragma once
#include "Platform/ChordDecodingError.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <set>

// One key of the keyboard, named by its stored key code: a position on the keyboard, not a
// character, so left and right modifiers are different keys and the names of the letter keys are
// those of the US layout whatever layout the user types with. The codes are those that chords are
// stored with (Right Super is 54, Right Alt 61); the platform layer translates the system's own
// key codes into them. Every 16-bit value is a valid key.
struct PhysicalKey {
    quint16 keyCode = 0;

    constexpr PhysicalKey() = default;
    constexpr explicit PhysicalKey(quint16 code)
        : keyCode(code)
    {
    }

    // The name used in lists, logs and the settings ("Right Super", "A", "Key Code 10").
    QString displayName() const;
    // The form on the shortcut recorder's button: the display name, side modifiers included
    // ("Right Super"), as this desktop's shortcut editors write keys.
    QString shortcutRecorderDisplayName() const;
    // Rank in display order: 0 Super, 1 Alt, 2 Control, 3 Shift, 4 Fn / Globe, 100 the rest.
    int sortOrder() const;

    // {"keyCode":54}
    QJsonObject toJson() const;
    // Needs a "keyCode" member holding an integer from 0 to 65535; other members are ignored.
    // `codingPath` is where the value sits, for the error.
    static std::expected<PhysicalKey, ChordDecodingError> fromJson(
        const QJsonValue& value, const QString& codingPath = {});

    // Display order: sortOrder, then display name, then key code.
    static bool displaysBefore(PhysicalKey a, PhysicalKey b);

    friend constexpr bool operator==(PhysicalKey, PhysicalKey) = default;
    friend constexpr auto operator<=>(PhysicalKey, PhysicalKey) = default;

    static const PhysicalKey returnKey;
    static const PhysicalKey tab;
    static const PhysicalKey space;
    static const PhysicalKey deleteKey;
    static const PhysicalKey escape;
    static const PhysicalKey rightSuper;
    static const PhysicalKey leftSuper;
    static const PhysicalKey leftShift;
    static const PhysicalKey capsLock;
    static const PhysicalKey leftAlt;
    static const PhysicalKey leftControl;
    static const PhysicalKey rightShift;
    static const PhysicalKey rightAlt;
    static const PhysicalKey rightControl;
    static const PhysicalKey function;
    static const PhysicalKey a;
    static const PhysicalKey o;
};

inline constexpr PhysicalKey PhysicalKey::returnKey { 36 };
inline constexpr PhysicalKey PhysicalKey::tab { 48 };
inline constexpr PhysicalKey PhysicalKey::space { 49 };
inline constexpr PhysicalKey PhysicalKey::deleteKey { 51 };
inline constexpr PhysicalKey PhysicalKey::escape { 53 };
inline constexpr PhysicalKey PhysicalKey::rightSuper { 54 };
inline constexpr PhysicalKey PhysicalKey::leftSuper { 55 };
inline constexpr PhysicalKey PhysicalKey::leftShift { 56 };
inline constexpr PhysicalKey PhysicalKey::capsLock { 57 };
inline constexpr PhysicalKey PhysicalKey::leftAlt { 58 };
inline constexpr PhysicalKey PhysicalKey::leftControl { 59 };
inline constexpr PhysicalKey PhysicalKey::rightShift { 60 };
inline constexpr PhysicalKey PhysicalKey::rightAlt { 61 };
inline constexpr PhysicalKey PhysicalKey::rightControl { 62 };
inline constexpr PhysicalKey PhysicalKey::function { 63 };
inline constexpr PhysicalKey PhysicalKey::a { 0 };
inline constexpr PhysicalKey PhysicalKey::o { 31 };

// A set of keys; ordered by key code, which has no meaning beyond making iteration repeatable.
using PhysicalKeySet = std::set<PhysicalKey>;

inline size_t qHash(PhysicalKey key, size_t seed = 0) noexcept
{
    return ::qHash(key.keyCode, seed);
}

template <> struct std::hash<PhysicalKey> {
    size_t operator()(PhysicalKey key) const noexcept { return std::hash<quint16> {}(key.keyCode); }
};
