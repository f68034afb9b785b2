/*
 * Writes date-times as UTC text and reads them back: a pattern fixes the form, the captured
 * numbers are then checked for range, and the result is converted to UTC.
 */
#include "Support/InternetDateTime.h"

#include "Support/Regex.h"

#include <QTimeZone>

QString InternetDateTime::format(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> InternetDateTime::parse(const QString& text)
{
    static const QRegularExpression pattern
        = Regex::make(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(\\.[0-9]+)?(Z|"
                                     "([+-])([0-9]{2}):?([0-9]{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    if (match.hasCaptured(7)) {
        // Digits beyond the third are dropped and a short fraction is filled on the right: ".5"
        // gives 500, ".1239" gives 123.
        milliseconds
            = int(QStringView(match.captured(7)).mid(1).left(3).toString().leftJustified(3, QLatin1Char('0')).toInt());
    }
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern checks digits only; a day such as February 30 or a second of 60 is refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    int offset = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // Seconds east of UTC: "+02:30" gives 9000, "-02:30" gives -9000.
        offset = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}
