#include "Meeting/NoteDateFormatter.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// One ICU style, in the local time zone at that instant (the offset Qt finds for it, so Qt's and
// ICU's idea of the local day never differ).
QString format(const QDateTime& when, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
    const QString& localeName)
{
    const QDateTime local = when.toLocalTime();
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale(localeName.toUtf8().constData())));
    if (!formatter) {
        return QLocale(localeName).toString(local, QLocale::ShortFormat);
    }
    formatter->adoptTimeZone(new icu::SimpleTimeZone(local.offsetFromUtc() * 1000, icu::UnicodeString(u"local")));
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(local.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

// The wall-clock fields of a text in one ICU style, read in the local time zone; nothing when
// the whole text is not of that form.
std::optional<QDateTime> readLocal(const QString& text, icu::DateFormat::EStyle dateStyle,
    icu::DateFormat::EStyle timeStyle, const QString& localeName)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale(localeName.toUtf8().constData())));
    if (!formatter) {
        return std::nullopt;
    }
    // Read as UTC, so that the fields come back as written whatever ICU takes the zone to be.
    formatter->adoptTimeZone(new icu::SimpleTimeZone(0, icu::UnicodeString(u"UTC")));
    formatter->setLenient(false);
    const icu::UnicodeString source(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    icu::ParsePosition position(0);
    const UDate read = formatter->parse(source, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length()) {
        return std::nullopt;
    }
    const QDateTime fields = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(read), Qt::UTC);
    return QDateTime(fields.date(), fields.time(), Qt::LocalTime);
}

} // namespace

NoteDateFormatter NoteDateFormatter::system()
{
    return forLocale(QLocale::system().name());
}

NoteDateFormatter NoteDateFormatter::forLocale(const QString& localeName)
{
    return NoteDateFormatter {
        [localeName](const QDateTime& when) {
            return format(when, icu::DateFormat::kMedium, icu::DateFormat::kShort, localeName);
        },
        [localeName](const QDateTime& when) {
            return format(when, icu::DateFormat::kNone, icu::DateFormat::kShort, localeName);
        },
        [localeName](const QString& text) -> std::optional<QDateTime> {
            const auto local = readLocal(text, icu::DateFormat::kMedium, icu::DateFormat::kShort, localeName);
            return local ? std::optional<QDateTime>(local->toUTC()) : std::nullopt;
        },
        [localeName](const QString& text, const QDateTime& start) -> std::optional<QDateTime> {
            const auto time = readLocal(text, icu::DateFormat::kNone, icu::DateFormat::kShort, localeName);
            if (!time) {
                return std::nullopt;
            }
            const QDateTime localStart = start.toLocalTime();
            QDateTime end(localStart.date(), time->time(), Qt::LocalTime);
            if (end < localStart.addSecs(-59)) {
                end = end.addDays(1);
            }
            return end.toUTC();
        },
    };
}
