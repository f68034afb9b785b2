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

}  // namespace

NoteDateFormatter NoteDateFormatter::system()
{
    return forLocale(QLocale::system().name());
}

NoteDateFormatter NoteDateFormatter::forLocale(const QString& localeName)
{
    return NoteDateFormatter{
        [localeName](const QDateTime& when) {
            return format(when, icu::DateFormat::kMedium, icu::DateFormat::kShort, localeName);
        },
        [localeName](const QDateTime& when) { return format(when, icu::DateFormat::kNone, icu::DateFormat::kShort, localeName); },
    };
}
