#pragma once
#include "Indexing/MeetingCard.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Lenient readers of values in JSON objects that the local model replied with. A missing key
// is passed as the undefined value `QJsonObject::value` gives. Pure; never fail; any thread.
struct MeetingCardJSON {
    // A string trimmed of white space and line breaks; a number's decimal text (a boolean gives
    // "1" or "0"); anything else "".
    static QString string(const QJsonValue& value);
    // For an array: each string trimmed (empty ones dropped), each number's decimal text, each
    // object's first non-empty string under "name", "text" or "value" (untrimmed); other elements
    // dropped. Anything but an array gives an empty list.
    static QStringList stringList(const QJsonValue& value);
    // A number's integer part (a boolean gives 1 or 0); a text trimmed of spaces and tabs that is
    // a decimal integer with an optional sign and fits in 64 bits; anything else nothing.
    static std::optional<qint64> integer(const QJsonValue& value);
    // Plain names, or objects with a non-empty "name" ("role" else "role_hint"; "affiliation"
    // else "company" else "org").
    static QList<MeetingCard::Participant> participants(const QJsonValue& value);
    // Plain names, or objects with a non-empty "name" ("possible_role" else "possibleRole" else
    // "role" else "job").
    static QList<MeetingCard::MentionedPerson> mentionedPeople(const QJsonValue& value);
    // Objects with a non-empty "name" and kind (the default kind when given, else "kind"); plain
    // names only with a default kind. Duplicates are kept.
    static QList<MeetingCard::Mention> mentions(const QJsonValue& value, const std::optional<QString>& defaultKind);
    // Objects with a non-empty "text" (else "quote") and an integer "line".
    static QList<MeetingCard::Quote> quotes(const QJsonValue& value);
    // The quotes whose line lies in the note and whose text (its first 40 characters, or their
    // first 16) occurs within two lines of it; a needle under 8 characters passes.
    static QList<MeetingCard::Quote> validatedQuotes(
        const QList<MeetingCard::Quote>& quotes, const QStringList& fileLines);

    // The decimal text of a number as the model's JSON decoder writes it: integers without a
    // fraction, others in their shortest form.
    static QString numberText(double number);
};
