// The attendees of a Granola note: part of GranolaImporter.
#include "Meeting/GranolaImporter.h"

#include "Support/Regex.h"

#include <QJsonArray>
#include <QLocale>

#include <functional>

namespace {

// Read where a record's "name" is itself an object; both extraction routines below share this
// list.
const QStringList nameObjectKeys { QStringLiteral("fullName"), QStringLiteral("full_name"),
    QStringLiteral("displayName"), QStringLiteral("display_name"), QStringLiteral("value") };
const QStringList recordNameKeys { QStringLiteral("name"), QStringLiteral("fullName"), QStringLiteral("full_name"),
    QStringLiteral("displayName"), QStringLiteral("display_name") };
const QStringList emailKeys { QStringLiteral("email"), QStringLiteral("emailAddress"), QStringLiteral("email_address"),
    QStringLiteral("mail"), QStringLiteral("primaryEmail"), QStringLiteral("primary_email") };
// Only values under these keys are descended into, so people under other keys are not found.
// "list_note" and "detail_note" are the wrappers that GranolaImporter::Run puts around the two
// answers of the service.
const QStringList walkedKeys {
    QStringLiteral("attendees"),
    QStringLiteral("participants"),
    QStringLiteral("people"),
    QStringLiteral("invitees"),
    QStringLiteral("users"),
    QStringLiteral("members"),
    QStringLiteral("details"),
    QStringLiteral("person"),
    QStringLiteral("user"),
    QStringLiteral("profile"),
    QStringLiteral("author"),
    QStringLiteral("speaker"),
    QStringLiteral("document"),
    QStringLiteral("list_note"),
    QStringLiteral("detail_note"),
    QStringLiteral("metadata"),
};
const QStringList personListKeys { QStringLiteral("attendees"), QStringLiteral("participants"),
    QStringLiteral("people"), QStringLiteral("invitees"), QStringLiteral("users") };
// Here an address can stand in for the name, so somebody known only by address is still listed.
const QStringList personNameKeys { QStringLiteral("name"), QStringLiteral("fullName"), QStringLiteral("full_name"),
    QStringLiteral("displayName"), QStringLiteral("display_name"), QStringLiteral("email"),
    QStringLiteral("emailAddress"), QStringLiteral("email_address") };

} // namespace

// Strips brackets and separators off both ends, then accepts only a text that is an address as a
// whole. An address in angle brackets with a comma behind it passes; a name followed by a
// bracketed address does not, because the space and bracket in the middle remain.
std::optional<QString> GranolaImporter::sanitizedEmail(const std::optional<QString>& value)
{
    if (!value) {
        return std::nullopt;
    }
    QString text = value->trimmed();
    const QStringView edges(u"<>,; ");
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && edges.contains(text[begin])) {
        ++begin;
    }
    while (end > begin && edges.contains(text[end - 1])) {
        --end;
    }
    text = text.mid(begin, end - begin).toLower();
    // The pattern is in capitals and the text already in lower case, so matching depends on the
    // case-insensitive option.
    static const QRegularExpression address = Regex::make(
        QStringLiteral("\\A[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}\\z"), QRegularExpression::CaseInsensitiveOption);
    if (!address.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> GranolaImporter::sanitizedPersonName(const std::optional<QString>& value)
{
    if (!value) {
        return std::nullopt;
    }
    QString name = *value;
    name.replace(u'\n', u' ');
    name.replace(u'\r', u' ');
    name = name.trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

std::optional<QString> GranolaImporter::emailDomain(const QString& email)
{
    // Leading at signs are not separators: "@a@b" gives "b", while "a@" and a text without a
    // separator give none.
    qsizetype start = 0;
    while (start < email.size() && email[start] == u'@') {
        ++start;
    }
    const qsizetype at = email.indexOf(u'@', start);
    if (at < 0 || at + 1 >= email.size()) {
        return std::nullopt;
    }
    return email.mid(at + 1).toLower();
}

// Walks the values depth first and records people in the order met. The first record for a key
// wins whole: a later duplicate does not fill in a field the first one lacks.
QList<GranolaImporter::GranolaAttendeeMetadata> GranolaImporter::extractAttendeeMetadata(
    const QList<QJsonValue>& values)
{
    QList<GranolaAttendeeMetadata> records;

    const auto append = [&records](const std::optional<QString>& name, const std::optional<QString>& email) {
        const auto e = sanitizedEmail(email);
        const auto n = sanitizedPersonName(name);
        if (!e && !n) {
            return;
        }
        // The address identifies a record, and the name does so only where there is no address.
        // "Ann" followed by an Ann with an address therefore makes two records.
        const QString key = (e ? *e : *n).toLower();
        for (const GranolaAttendeeMetadata& record : records) {
            if ((record.email.isEmpty() ? record.name : record.email).toLower() == key) {
                return;
            }
        }
        // A record's name is never empty, since the address fills in for a missing one.
        records.append(
            GranolaAttendeeMetadata { n ? *n : *e, e.value_or(QString()), e ? emailDomain(*e) : std::nullopt });
    };

    // A std::function, as the lambda has to call itself. Null, numbers, booleans and undefined
    // values match no branch, which is why the walk below can pass object.value(key) without
    // checking that the key exists.
    std::function<void(const QJsonValue&)> visit = [&](const QJsonValue& value) {
        if (value.isString()) {
            const QString text = value.toString();
            if (sanitizedEmail(text)) {
                append(std::nullopt, text);
            } else {
                append(text, std::nullopt);
            }
        } else if (value.isArray()) {
            for (const QJsonValue element : value.toArray()) {
                visit(element);
            }
        } else if (value.isObject()) {
            const QJsonObject object = value.toObject();
            std::optional<QString> name;
            if (object.value(QStringLiteral("name")).isObject()) {
                name = firstNonEmptyString(object.value(QStringLiteral("name")).toObject(), nameObjectKeys);
            }
            // Also reached when "name" was an object without a usable text in it.
            if (!name) {
                name = firstNonEmptyString(object, recordNameKeys);
            }
            const auto email = firstNonEmptyString(object, emailKeys);
            if (name || email) {
                append(name, email);
            }
            // The object's own record goes in before those nested in it, so it wins over a nested
            // duplicate.
            for (const QString& key : walkedKeys) {
                visit(object.value(key));
            }
        }
    };

    for (const QJsonValue& value : values) {
        visit(value);
    }
    return records;
}

// Collects names only, compared without regard to case, and keeps the first spelling.
// buildMarkdown adds them to the names from extractAttendeeMetadata.
QStringList GranolaImporter::extractAttendees(const QJsonValue& people)
{
    QStringList names;
    const QLocale locale = QLocale::system();

    const auto append = [&](const std::optional<QString>& value) {
        const auto name = sanitizedPersonName(value);
        if (!name) {
            return;
        }
        const QString folded = locale.toLower(*name);
        for (const QString& listed : names) {
            if (locale.toLower(listed) == folded) {
                return;
            }
        }
        names.append(*name);
    };

    std::function<void(const QJsonValue&)> appendPerson = [&](const QJsonValue& value) {
        if (value.isString()) {
            append(value.toString());
            return;
        }
        if (!value.isObject()) {
            return;
        }
        const QJsonObject object = value.toObject();
        // One branch is taken: "person" before "user", and details itself where neither key
        // exists. This comes before the object's own name, so a name nested here is listed ahead
        // of it.
        if (object.value(QStringLiteral("details")).isObject()) {
            const QJsonObject details = object.value(QStringLiteral("details")).toObject();
            if (details.contains(QStringLiteral("person"))) {
                appendPerson(details.value(QStringLiteral("person")));
            } else if (details.contains(QStringLiteral("user"))) {
                appendPerson(details.value(QStringLiteral("user")));
            } else {
                appendPerson(details);
            }
        }
        for (const char* key : { "person", "user" }) {
            if (object.value(QLatin1String(key)).isObject()) {
                appendPerson(object.value(QLatin1String(key)));
            }
        }
        if (object.value(QStringLiteral("name")).isObject()) {
            append(firstNonEmptyString(object.value(QStringLiteral("name")).toObject(), nameObjectKeys));
        }
        // Runs even after a nested name was added, so one object can yield several names; append
        // drops repeats and missing values.
        append(firstNonEmptyString(object, personNameKeys));
    };

    // A bare string or null matches neither branch and gives an empty list.
    if (people.isObject()) {
        const QJsonObject object = people.toObject();
        for (const QString& key : personListKeys) {
            if (object.value(key).isArray()) {
                for (const QJsonValue element : object.value(key).toArray()) {
                    appendPerson(element);
                }
            }
        }
        // The object may describe a person itself besides holding lists, so it is tried as one
        // after them.
        appendPerson(people);
    } else if (people.isArray()) {
        for (const QJsonValue element : people.toArray()) {
            appendPerson(element);
        }
    }
    return names;
}
