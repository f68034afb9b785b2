#pragma once
#include <QJsonValue>
#include <QString>
#include <QStringList>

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
    // The decimal text of a number as the model's JSON decoder writes it: integers without a
    // fraction, others in their shortest form.
    static QString numberText(double number);
};
