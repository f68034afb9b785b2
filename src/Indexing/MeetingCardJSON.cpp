/*
 * Turns loosely shaped JSON values into the plain parts of a meeting card. The list readers build
 * on `string`, `integer` and `firstPresent`, so a missing or mistyped field becomes an empty text
 * or nothing, and an element lacking what its reader requires is dropped without an error.
 * `quotes` checks shape alone; `validatedQuotes` is a separate later step that needs the note's
 * lines. No state is kept between calls.
 */
#include "Indexing/MeetingCardJSON.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"

#include <cmath>

QString MeetingCardJSON::numberText(double number)
{
    // The bound stays just below 2^63 (about 9.22e18), so the cast to qint64 cannot overflow. 3.0
    // gives "3", while 0.5 and 1e19 take the floating-point form below.
    if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18) {
        return QString::number(qint64(number));
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString MeetingCardJSON::string(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().trimmed();
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return {};
    }
}

QStringList MeetingCardJSON::stringList(const QJsonValue& value)
{
    QStringList list;
    if (!value.isArray()) {
        return list;
    }
    for (const QJsonValue element : value.toArray()) {
        if (element.isString()) {
            const QString text = element.toString().trimmed();
            if (!text.isEmpty()) {
                list << text;
            }
        } else if (element.isDouble() || element.isBool()) {
            // A number or boolean never yields an empty text, so no emptiness check is needed
            // here.
            list << string(element);
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            // The first non-empty string wins, so { "name": "", "text": "Budget" } gives "Budget".
            // An object with none of the three adds nothing.
            for (const char* key : { "name", "text", "value" }) {
                const QJsonValue field = object.value(QLatin1String(key));
                if (field.isString() && !field.toString().isEmpty()) {
                    list << field.toString();
                    break;
                }
            }
        }
    }
    return list;
}

namespace {

// The value under `key`, else (only when the object has no `key` at all) under the next keys.
QJsonValue firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        // Presence decides, not content: { "role": null, "role_hint": "chair" } returns the null,
        // which `string` then turns into "".
        if (object.contains(QLatin1String(key))) {
            return object.value(QLatin1String(key));
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace

std::optional<qint64> MeetingCardJSON::integer(const QJsonValue& value)
{
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isDouble()) {
        // Truncation goes toward zero: 12.9 gives 12 and -0.5 gives 0.
        const double number = std::trunc(value.toDouble());
        // Converting a double outside the qint64 range is undefined behaviour, so such values are
        // turned away before the cast.
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18) {
            return std::nullopt;
        }
        return qint64(number);
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = UnicodeText::trimmedBlanks(value.toString());
    qsizetype index = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        index = 1;
    }
    // Catches both an empty text (index 0, size 0) and a lone sign (index 1, size 1).
    if (index == text.size()) {
        return std::nullopt;
    }
    // Only ASCII digits may follow the sign, so the text "3.0" gives nothing although the number
    // 3.0 gives 3.
    for (qsizetype i = index; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    // A leading "+" is cut off and a "-" stays for the conversion. `ok` turns false when the
    // digits exceed 64 bits, as with 9223372036854775808.
    const qint64 number = text.mid(text.startsWith(QLatin1Char('+')) ? 1 : 0).toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

QList<MeetingCard::Participant> MeetingCardJSON::participants(const QJsonValue& value)
{
    QList<MeetingCard::Participant> list;
    // `toArray` gives an empty array for anything that is not one, so a missing or mistyped value
    // ends as an empty list.
    for (const QJsonValue element : value.toArray()) {
        if (element.isString()) {
            const QString name = element.toString().trimmed();
            if (!name.isEmpty()) {
                list.append({ name, QString(), QString() });
            }
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            // Going through `string` means a numeric name such as 7 is accepted as "7"; a null or
            // nested one becomes "" and drops the element.
            const QString name = string(object.value(QStringLiteral("name")));
            if (!name.isEmpty()) {
                list.append({ name, string(firstPresent(object, { "role", "role_hint" })),
                    string(firstPresent(object, { "affiliation", "company", "org" })) });
            }
        }
    }
    return list;
}

QList<MeetingCard::MentionedPerson> MeetingCardJSON::mentionedPeople(const QJsonValue& value)
{
    QList<MeetingCard::MentionedPerson> list;
    for (const QJsonValue element : value.toArray()) {
        if (element.isString()) {
            const QString name = element.toString().trimmed();
            if (!name.isEmpty()) {
                list.append({ name, QString(), QString(), QString() });
            }
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            const QString name = string(object.value(QStringLiteral("name")));
            if (!name.isEmpty()) {
                // These fields are optional: whatever is missing is stored as an empty text and
                // the person is still kept.
                list.append({ name, string(object.value(QStringLiteral("context"))),
                    string(firstPresent(object, { "possible_role", "possibleRole", "role", "job" })),
                    string(object.value(QStringLiteral("confidence"))) });
            }
        }
    }
    return list;
}

QList<MeetingCard::Mention> MeetingCardJSON::mentions(
    const QJsonValue& value, const std::optional<QString>& defaultKind)
{
    QList<MeetingCard::Mention> list;
    for (const QJsonValue element : value.toArray()) {
        // Without a default kind a plain name could not be filed under any index, so it matches
        // neither branch and is dropped.
        if (element.isString() && defaultKind) {
            const QString name = element.toString().trimmed();
            if (!name.isEmpty()) {
                list.append({ *defaultKind, name, QString() });
            }
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            const QString name = string(object.value(QStringLiteral("name")));
            // A given default kind overrides the object's own "kind", which is then not even read.
            const QString kind = defaultKind ? *defaultKind : string(object.value(QStringLiteral("kind")));
            if (!name.isEmpty() && !kind.isEmpty()) {
                list.append({ kind, name, string(object.value(QStringLiteral("context"))) });
            }
        }
    }
    return list;
}

QList<MeetingCard::Quote> MeetingCardJSON::quotes(const QJsonValue& value)
{
    QList<MeetingCard::Quote> list;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject()) {
            continue;
        }
        const QJsonObject object = element.toObject();
        const QString text = string(firstPresent(object, { "text", "quote" }));
        // The line may arrive as a number or as text, so 12 and "12" both work. Its range is not
        // checked here, since the note's length is unknown.
        const auto line = integer(object.value(QStringLiteral("line")));
        if (!text.isEmpty() && line) {
            list.append({ text, *line });
        }
    }
    return list;
}

QList<MeetingCard::Quote> MeetingCardJSON::validatedQuotes(
    const QList<MeetingCard::Quote>& quotes, const QStringList& fileLines)
{
    QList<MeetingCard::Quote> kept;
    const qint64 lineCount = fileLines.size();
    for (const MeetingCard::Quote& quote : quotes) {
        // Quote lines count from 1, so 0 and negative numbers are rejected along with those past
        // the end.
        if (quote.line < 1 || quote.line > lineCount) {
            continue;
        }
        const qint64 from = std::max<qint64>(quote.line - 3, 0);
        const qint64 to = std::min<qint64>(quote.line + 2, lineCount);
        // Joining with spaces lets a quote match that runs across a line break in the note. Both
        // sides are lowercased, so case does not matter.
        const QString window = fileLines.mid(from, to - from).join(QLatin1Char(' ')).toLower();
        const QString needle = UnicodeText::trimmedBlanks(GraphemeClusters::prefix(quote.text, 40).toLower());
        // A needle under 8 characters is too short to judge and passes unchecked, an empty one
        // included. The 16-character test accepts a quote whose beginning matches but whose later
        // words differ from the note.
        if (GraphemeClusters::count(needle) < 8 || window.contains(needle)
            || window.contains(GraphemeClusters::prefix(needle, 16))) {
            // The quote is kept as it came, with its full text and stated line, even if the match
            // was on a neighbouring line.
            kept.append(quote);
        }
    }
    return kept;
}
