/*
 * Turns key codes into names, display ranks and JSON, and reads them back from JSON. Two constant
 * tables hold the named keys and the letters; a name lookup tries the named keys first, then the
 * letters, and last builds a name from the number, so every code gets one. The display order rests
 * on the same ranks and names, so editing a table also changes how keys sort.
 */
#include "Platform/PhysicalKey.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

struct NamedKey {
    quint16 keyCode;
    const char16_t* displayName;
    int sortOrder;
    const char16_t* recorderName;
};

// Super and Alt are what this desktop calls the keys at the Command and Option positions. The
// recorder shows every key by its name, side first, as KDE's and GNOME's shortcut editors do
// ("Right Super + Right Alt"): the sign forms other desktops use are not printed on these keyboards.
constexpr std::array namedKeys {
    NamedKey { 36, u"Return", 100, u"Return" },
    NamedKey { 48, u"Tab", 100, u"Tab" },
    NamedKey { 49, u"Space", 100, u"Space" },
    NamedKey { 51, u"Delete", 100, u"Delete" },
    NamedKey { 53, u"Escape", 100, u"Escape" },
    NamedKey { 54, u"Right Super", 0, u"Right Super" },
    NamedKey { 55, u"Left Super", 0, u"Left Super" },
    NamedKey { 56, u"Left Shift", 3, u"Left Shift" },
    NamedKey { 57, u"Caps Lock", 100, u"Caps Lock" },
    NamedKey { 58, u"Left Alt", 1, u"Left Alt" },
    NamedKey { 59, u"Left Control", 2, u"Left Control" },
    NamedKey { 60, u"Right Shift", 3, u"Right Shift" },
    NamedKey { 61, u"Right Alt", 1, u"Right Alt" },
    NamedKey { 62, u"Right Control", 2, u"Right Control" },
    NamedKey { 63, u"Fn / Globe", 4, u"Fn / Globe" },
};

// Code 0 is the A key, so zero cannot be used to mean "no key".
constexpr std::array<std::pair<quint16, char16_t>, 26> letterKeys { {
    { 0, u'A' },
    { 1, u'S' },
    { 2, u'D' },
    { 3, u'F' },
    { 4, u'H' },
    { 5, u'G' },
    { 6, u'Z' },
    { 7, u'X' },
    { 8, u'C' },
    { 9, u'V' },
    { 11, u'B' },
    { 12, u'Q' },
    { 13, u'W' },
    { 14, u'E' },
    { 15, u'R' },
    { 16, u'Y' },
    { 17, u'T' },
    { 31, u'O' },
    { 32, u'U' },
    { 34, u'I' },
    { 35, u'P' },
    { 37, u'L' },
    { 38, u'J' },
    { 40, u'K' },
    { 45, u'N' },
    { 46, u'M' },
} };

const NamedKey* namedKey(quint16 keyCode)
{
    for (const auto& key : namedKeys) {
        if (key.keyCode == keyCode) {
            return &key;
        }
    }
    return nullptr;
}

std::optional<QString> letterKeyName(quint16 keyCode)
{
    for (const auto& [code, letter] : letterKeys) {
        if (code == keyCode) {
            return QString(QChar(letter));
        }
    }
    return std::nullopt;
}

} // namespace

QString PhysicalKey::displayName() const
{
    if (const NamedKey* key = namedKey(keyCode)) {
        return QString::fromUtf16(key->displayName);
    }
    if (auto letter = letterKeyName(keyCode)) {
        return *letter;
    }
    return QStringLiteral("Key Code ") + QString::number(keyCode);
}

QString PhysicalKey::shortcutRecorderDisplayName() const
{
    if (const NamedKey* key = namedKey(keyCode)) {
        return QString::fromUtf16(key->recorderName);
    }
    // Keys outside the named table have no recorder form of their own, so letters and numbered
    // keys reuse the display name.
    return displayName();
}

int PhysicalKey::sortOrder() const
{
    if (const NamedKey* key = namedKey(keyCode)) {
        return key->sortOrder;
    }
    // The same rank as Return, Tab and the other non-modifiers in the table, so letters mix with
    // them by name: A, Return, Space, V.
    return 100;
}

QJsonObject PhysicalKey::toJson() const
{
    return QJsonObject { { QStringLiteral("keyCode"), int(keyCode) } };
}

std::expected<PhysicalKey, ChordDecodingError> PhysicalKey::fromJson(const QJsonValue& value, const QString& codingPath)
{
    if (!value.isObject()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::typeMismatch, codingPath, QStringLiteral("Expected a key object.") });
    }
    // The error path extends the caller's: "keys[0]" gives "keys[0].keyCode", an empty one just
    // "keyCode".
    const QString path = codingPath.isEmpty() ? QStringLiteral("keyCode") : codingPath + QStringLiteral(".keyCode");
    const QJsonValue code = value.toObject().value(QStringLiteral("keyCode"));
    // Only an absent member counts as not found; a JSON null goes on to the type check below.
    if (code.isUndefined()) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::keyNotFound, path, QStringLiteral("No value for the key \"keyCode\".") });
    }
    const double number = code.toDouble(-1.0);
    // These checks must come before the cast to quint16, which cannot hold other values: 54
    // passes, 54.5 fails the truncation test, 70000 the range and the string "54" the type.
    if (!code.isDouble() || std::trunc(number) != number || number < 0 || number > 65535) {
        return std::unexpected(ChordDecodingError {
            ChordDecodingError::Kind::typeMismatch, path, QStringLiteral("Expected an integer from 0 to 65535.") });
    }
    return PhysicalKey(quint16(number));
}

bool PhysicalKey::displaysBefore(PhysicalKey a, PhysicalKey b)
{
    if (a.sortOrder() != b.sortOrder()) {
        return a.sortOrder() < b.sortOrder();
    }
    // Order of Unicode scalar values, which UTF-16 code-unit order is not once surrogates appear.
    const QList<uint> nameA = a.displayName().toUcs4();
    const QList<uint> nameB = b.displayName().toUcs4();
    // Names compare as text, so "Key Code 118" comes before "Key Code 20".
    if (nameA != nameB) {
        return std::lexicographical_compare(nameA.begin(), nameA.end(), nameB.begin(), nameB.end());
    }
    // With the present tables no two codes share a name, so only equal keys get here and the
    // answer is false, as a strict ordering needs.
    return a.keyCode < b.keyCode;
}
