/*
 * Converts a meeting card to and from JSON and draws names and a short summary from it. Reading
 * goes through helpers that return either a value or an error text; fromJson reads each field,
 * stops at the first error and fills the card only when there is none, so a half-read card never
 * gets out. toJson and fromJson use the same keys, and a change to one needs the same change in
 * the other.
 */
#include "Indexing/MeetingCard.h"

#include "Support/GraphemeClusters.h"
#include "Support/InternetDateTime.h"
#include "Support/JsonField.h"

#include <QJsonArray>

namespace {

using Fail = std::unexpected<QString>;

// An absent key reads as an undefined value and fails the same type tests as a wrong one, hence
// one message for both. Malformed numbers and dates are reported with it too.
Fail missing(const QString& key)
{
    return Fail(QStringLiteral("The card's \"") + key + QStringLiteral("\" is missing or of another type."));
}

// Only the type is tested, so an empty text is accepted.
std::expected<QString, QString> cardTextField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        return missing(key);
    }
    return value.toString();
}

std::expected<qint64, QString> integer(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // JSON has a single number type, so whole numbers are recognised by comparison. toInteger()
    // gives 0 for a number that is not whole: 1.5 is compared with 0 and refused, while 3.0 equals
    // 3 and passes.
    if (!value.isDouble() || value.toDouble() != double(value.toInteger())) {
        return missing(key);
    }
    return value.toInteger();
}

std::expected<QDateTime, QString> cardDateField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    const QString string = value.toString();
    // A full stop anywhere refuses the text before it is parsed, so "2026-04-28T15:30:00Z" reaches
    // the parser and "2026-04-28T15:30:00.5Z" does not. A value that is not text turns into an
    // empty string above, and the isString() test rejects it.
    const auto parsed
        = value.isString() && !string.contains(QLatin1Char('.')) ? InternetDateTime::parse(string) : std::nullopt;
    if (!parsed) {
        return missing(key);
    }
    return *parsed;
}

// A required (or, when `optional`, absent-or-null-allowed) array whose elements `read` decodes.
template <class T, class Read>
std::expected<QList<T>, QString> list(const QJsonObject& object, const QString& key, Read read, bool optional = false)
{
    const QJsonValue value = object.value(key);
    // Only absence and null are forgiven; an optional field holding a text or an object still
    // fails below.
    if (optional && (value.isUndefined() || value.isNull())) {
        return QList<T>();
    }
    if (!value.isArray()) {
        return missing(key);
    }
    QList<T> items;
    for (const QJsonValue element : value.toArray()) {
        auto item = read(element);
        if (!item) {
            // One bad element fails the whole list. Its error is passed on unchanged and does not
            // say which position it came from.
            return std::unexpected(item.error());
        }
        items.append(std::move(*item));
    }
    return items;
}

std::expected<QString, QString> stringElement(const QJsonValue& value)
{
    if (!value.isString()) {
        return Fail(QStringLiteral("A card list holds a value that is not text."));
    }
    return value.toString();
}

// Reads the listed text keys of a nested object, all required.
std::expected<QStringList, QString> texts(const QJsonValue& value, std::initializer_list<const char*> keys)
{
    if (!value.isObject()) {
        return Fail(QStringLiteral("A card list holds a value that is not an object."));
    }
    // Values are returned in the order of the keys, and the callers pick them by index, so the two
    // orders must stay in step.
    QStringList values;
    for (const char* key : keys) {
        auto field = cardTextField(value.toObject(), QLatin1String(key));
        if (!field) {
            return std::unexpected(field.error());
        }
        values.append(*field);
    }
    return values;
}

QJsonArray textArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

// Participants come first, then the mentioned people, then mentions of kind "people". Nothing is
// folded: someone who took part and is also mentioned appears twice, and a caller that needs
// unique names must remove the repeats.
QStringList MeetingCard::peopleNames() const
{
    QStringList names;
    for (const Participant& participant : participants) {
        names.append(participant.name);
    }
    for (const MentionedPerson& person : mentionedPeople) {
        names.append(person.name);
    }
    for (const Mention& mention : mentions) {
        if (mention.kind == QLatin1String("people")) {
            names.append(mention.name);
        }
    }
    return names;
}

QStringList MeetingCard::entityNames(const QString& kind) const
{
    // People are spread over three lists, while other kinds are found in mentions alone. The
    // comparison is exact, including case, and a kind that does not occur gives an empty list.
    if (kind == QLatin1String("people")) {
        return peopleNames();
    }
    QStringList names;
    for (const Mention& mention : mentions) {
        if (mention.kind == kind) {
            names.append(mention.name);
        }
    }
    return names;
}

QString MeetingCard::oneLineSummary() const
{
    // Starting from the whole summary covers the case where no line has text: an empty summary, or
    // one of line feeds only, is returned as it is. A line of blanks counts as text and is taken.
    QString line = summary;
    for (const QString& candidate : summary.split(QLatin1Char('\n'))) {
        if (!candidate.isEmpty()) {
            line = candidate;
            break;
        }
    }
    // Counts user-perceived characters, so an accented letter or emoji is not cut in half. A line
    // of exactly 220 stays whole; one of 300 becomes its first 220 and the ellipsis, 221 in total.
    if (GraphemeClusters::count(line) > 220) {
        return GraphemeClusters::prefix(line, 220) + QStringLiteral("…");
    }
    return line;
}

// Writes each key even when its list or text is empty, because fromJson refuses a card that lacks
// a required one.
QJsonObject MeetingCard::toJson() const
{
    QJsonArray participantArray;
    for (const Participant& p : participants) {
        participantArray.append(QJsonObject { { QStringLiteral("name"), p.name }, { QStringLiteral("role"), p.role },
            { QStringLiteral("affiliation"), p.affiliation } });
    }
    QJsonArray peopleArray;
    for (const MentionedPerson& p : mentionedPeople) {
        peopleArray.append(QJsonObject { { QStringLiteral("name"), p.name }, { QStringLiteral("context"), p.context },
            { QStringLiteral("possibleRole"), p.possibleRole }, { QStringLiteral("confidence"), p.confidence } });
    }
    QJsonArray mentionArray;
    for (const Mention& m : mentions) {
        mentionArray.append(QJsonObject { { QStringLiteral("kind"), m.kind }, { QStringLiteral("name"), m.name },
            { QStringLiteral("context"), m.context } });
    }
    QJsonArray quoteArray;
    for (const Quote& q : quotes) {
        quoteArray.append(QJsonObject { { QStringLiteral("text"), q.text }, { QStringLiteral("line"), q.line } });
    }
    // QJsonObject keeps its keys sorted, so the order of this list has no effect on the stored
    // text. The field "date" is plain text, while the two instants go through InternetDateTime.
    return QJsonObject {
        { QStringLiteral("version"), version },
        { QStringLiteral("meetingPath"), meetingPath },
        { QStringLiteral("title"), title },
        { QStringLiteral("date"), date },
        { QStringLiteral("summary"), summary },
        { QStringLiteral("participants"), participantArray },
        { QStringLiteral("mentionedPeople"), peopleArray },
        { QStringLiteral("mentions"), mentionArray },
        { QStringLiteral("topics"), textArray(topics) },
        { QStringLiteral("decisions"), textArray(decisions) },
        { QStringLiteral("openThreads"), textArray(openThreads) },
        { QStringLiteral("quotes"), quoteArray },
        { QStringLiteral("scannedKinds"), textArray(scannedKinds) },
        { QStringLiteral("sourceModifiedAt"), InternetDateTime::format(sourceModifiedAt) },
        { QStringLiteral("generatedByModel"), generatedByModel },
        { QStringLiteral("promptHash"), promptHash },
        { QStringLiteral("generatedAt"), InternetDateTime::format(generatedAt) },
    };
}

std::expected<MeetingCard, QString> MeetingCard::fromJson(const QJsonObject& object)
{
    MeetingCard card;
    const auto version = integer(object, QStringLiteral("version"));
    const auto meetingPath = cardTextField(object, QStringLiteral("meetingPath"));
    const auto title = cardTextField(object, QStringLiteral("title"));
    const auto date = cardTextField(object, QStringLiteral("date"));
    const auto summary = cardTextField(object, QStringLiteral("summary"));
    const auto participants = list<Participant>(
        object, QStringLiteral("participants"), [](const QJsonValue& v) -> std::expected<Participant, QString> {
            // These keys follow the order in which Participant is filled from the indexes below.
            // Swapping two of them would compile and silently exchange the fields.
            auto f = texts(v, { "name", "role", "affiliation" });
            if (!f) {
                return std::unexpected(f.error());
            }
            return Participant { (*f)[0], (*f)[1], (*f)[2] };
        });
    // The final argument makes this list optional, as it does for quotes, so a card without either
    // key still loads with an empty list.
    const auto mentionedPeople = list<MentionedPerson>(
        object, QStringLiteral("mentionedPeople"),
        [](const QJsonValue& v) -> std::expected<MentionedPerson, QString> {
            auto f = texts(v, { "name", "context", "possibleRole", "confidence" });
            if (!f) {
                return std::unexpected(f.error());
            }
            return MentionedPerson { (*f)[0], (*f)[1], (*f)[2], (*f)[3] };
        },
        true);
    const auto mentions
        = list<Mention>(object, QStringLiteral("mentions"), [](const QJsonValue& v) -> std::expected<Mention, QString> {
              auto f = texts(v, { "kind", "name", "context" });
              if (!f) {
                  return std::unexpected(f.error());
              }
              return Mention { (*f)[0], (*f)[1], (*f)[2] };
          });
    const auto topics = list<QString>(object, QStringLiteral("topics"), stringElement);
    const auto decisions = list<QString>(object, QStringLiteral("decisions"), stringElement);
    const auto openThreads = list<QString>(object, QStringLiteral("openThreads"), stringElement);
    const auto quotes = list<Quote>(
        object, QStringLiteral("quotes"),
        [](const QJsonValue& v) -> std::expected<Quote, QString> {
            auto f = texts(v, { "text" });
            if (!f) {
                return std::unexpected(f.error());
            }
            // texts() has already made sure that the element is an object. The line number is read
            // separately because texts() accepts text values only.
            const auto line = integer(v.toObject(), QStringLiteral("line"));
            if (!line) {
                return std::unexpected(line.error());
            }
            return Quote { (*f)[0], *line };
        },
        true);
    const auto scannedKinds = list<QString>(object, QStringLiteral("scannedKinds"), stringElement);
    const auto sourceModifiedAt = cardDateField(object, QStringLiteral("sourceModifiedAt"));
    const auto generatedByModel = cardTextField(object, QStringLiteral("generatedByModel"));
    const auto promptHash = cardTextField(object, QStringLiteral("promptHash"));
    const auto generatedAt = cardDateField(object, QStringLiteral("generatedAt"));
    // This test must come before the assignments, since dereferencing a result that holds an error
    // is undefined behaviour. A newly added field has to be listed here too, or its error would go
    // unnoticed until its value is used.
    if (const auto error = JsonField::firstError(version, meetingPath, title, date, summary, participants,
            mentionedPeople, mentions, topics, decisions, openThreads, quotes, scannedKinds, sourceModifiedAt,
            generatedByModel, promptHash, generatedAt)) {
        return std::unexpected(*error);
    }
    // From here on each result is known to hold a value. Any whole number is accepted as the
    // version, so a caller that cares about it has to compare it.
    card.version = *version;
    card.meetingPath = *meetingPath;
    card.title = *title;
    card.date = *date;
    card.summary = *summary;
    card.participants = *participants;
    card.mentionedPeople = *mentionedPeople;
    card.mentions = *mentions;
    card.topics = *topics;
    card.decisions = *decisions;
    card.openThreads = *openThreads;
    card.quotes = *quotes;
    card.scannedKinds = *scannedKinds;
    card.sourceModifiedAt = *sourceModifiedAt;
    card.generatedByModel = *generatedByModel;
    card.promptHash = *promptHash;
    card.generatedAt = *generatedAt;
    return card;
}
