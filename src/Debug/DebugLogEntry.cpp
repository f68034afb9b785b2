/*
 * Creates debug-log entries and converts them to and from JSON. toJson writes the object by hand,
 * which fixes the member order and number format, and fromJson checks each member before it builds
 * an entry. The sensitive flag is not written, so whoever stores entries must filter on it
 * beforehand, and an entry read back is never marked sensitive.
 */
#include "Debug/DebugLogEntry.h"

#include "Support/ReferenceDate.h"
#include "Support/UuidString.h"

#include <QJsonObject>
#include <QLocale>

namespace {

// A JSON string literal, UTF-8. Quotes, backslashes and control characters are escaped; the
// rest is written as is.
void appendJsonString(QByteArray& out, const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : text.toUtf8()) {
        // Bytes of multi-byte UTF-8 characters are 0x80 and above, which is negative where char is
        // signed. Compared unsigned, they fail the test for control characters below and are
        // copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

} // namespace

DebugLogEntry DebugLogEntry::make(DebugLogCategory category, QString message, bool sensitive)
{
    return DebugLogEntry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), category, std::move(message),
        sensitive };
}

QByteArray DebugLogEntry::toJson() const
{
    QByteArray out;
    out.reserve(message.size() + 128);
    out.append("{\"id\":");
    appendJsonString(out, UuidString::from(id));
    out.append(",\"timestamp\":");
    // Shortest form writes just enough digits to read back the same double, and 'f' keeps the
    // number free of an exponent.
    out.append(
        QByteArray::number(ReferenceDate::secondsSinceReference(timestamp), 'f', QLocale::FloatingPointShortest));
    out.append(",\"category\":");
    appendJsonString(out, rawValue(category));
    out.append(",\"message\":");
    appendJsonString(out, message);
    out.append('}');
    return out;
}

std::optional<DebugLogEntry> DebugLogEntry::fromJson(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue timestamp = object.value(QLatin1String("timestamp"));
    const QJsonValue category = object.value(QLatin1String("category"));
    const QJsonValue message = object.value(QLatin1String("message"));
    if (!id.isString() || !timestamp.isDouble() || !category.isString() || !message.isString()) {
        return std::nullopt;
    }
    const auto uuid = UuidString::parse(id.toString());
    const auto kind = fromRawValue<DebugLogCategory>(category.toString());
    if (!uuid || !kind) {
        return std::nullopt;
    }
    return DebugLogEntry { *uuid, ReferenceDate::fromSecondsSinceReference(timestamp.toDouble()), *kind,
        message.toString() };
}
