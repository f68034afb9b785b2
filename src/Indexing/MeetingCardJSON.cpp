#include "Indexing/MeetingCardJSON.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

QString MeetingCardJSON::numberText(double number)
{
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
            list << string(element);
        } else if (element.isObject()) {
            const QJsonObject object = element.toObject();
            for (const char* key : {"name", "text", "value"}) {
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
