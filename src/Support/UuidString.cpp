/*
 * Creates, prints and parses UUID text, with from() fixing the one printed form that make()
 * shares.
 */
#include "Support/UuidString.h"

QString UuidString::make()
{
    return from(QUuid::createUuid());
}

QString UuidString::from(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> UuidString::parse(QStringView text)
{
    // QUuid also reads the 38-character form in braces; the length test shuts it out.
    if (text.size() != 36) {
        return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // A null UUID is also how fromString() signals failure, so it counts as a value when the text
    // spells out the zeros.
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000")) {
        return std::nullopt;
    }
    return uuid;
}
