/*
 * Turns the transcript value of a note into Markdown paragraphs, one per utterance that has usable
 * text. extractTranscript walks the array and hands each object to formattedTranscriptEntry, which
 * gathers text, speaker and start time separately and picks the layout from what was found. The
 * same data may sit under many key spellings, so each lookup tries its keys in order of preference
 * and takes the first usable value. A missing piece travels as an empty optional: without text the
 * entry is dropped, while without speaker or time it only loses that part. The functions work on
 * their arguments alone, so they need no order of calls.
 */
#include "Meeting/GranolaImporter.h"

#include "Meeting/TranscriptSegment.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace {

// Whole numbers are written as integers so that 12.0 reads "12" and large ones don't turn into
// exponent form; 1.5 stays "1.5". The bound 9.0e15 lies just under 2^53, up to which a double
// holds each integer exactly, and it keeps the cast within qint64.
QString numberText(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15) {
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The whole text read as a floating-point number: optional sign, digits, fraction and exponent,
// or the words for infinity and not-a-number.
std::optional<double> wholeTextAsDouble(const QString& text)
{
    // The words are compared in lower case with an optional sign, because the pattern below admits
    // digits only. Infinity and not-a-number are real results here; the callers refuse them later.
    const QString lower = text.toLower();
    for (const auto& [word, value] : { std::pair { QStringLiteral("inf"), INFINITY },
             std::pair { QStringLiteral("infinity"), INFINITY }, std::pair { QStringLiteral("nan"), NAN } }) {
        if (lower == word || lower == u'+' + word) {
            return value;
        }
        if (lower == u'-' + word) {
            return -value;
        }
    }
    // Anchored at both ends because from_chars stops quietly at the first character it can't use:
    // without this check "1:30" would read as 1 instead of falling through to the clock reading.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    // The pattern let only ASCII through, so Latin-1 loses nothing. from_chars accepts a leading
    // minus but not a plus, hence the skipped character.
    const QByteArray latin = text.toLatin1();
    const char* begin = latin.constData() + (latin.startsWith('+') ? 1 : 0);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, latin.constData() + latin.size(), value);
    // On a range error from_chars leaves `value` untouched, so the result is chosen from the text:
    // "1e999" gives infinity, "-1e999" minus infinity and "1e-999" zero.
    if (error == std::errc::result_out_of_range) {
        // Too large is infinite, too small is zero, as a plain conversion gives them.
        const qsizetype exponent = latin.indexOf('e') >= 0 ? latin.indexOf('e') : latin.indexOf('E');
        const bool large = exponent < 0 || latin.at(exponent + 1) != '-';
        return large ? (latin.startsWith('-') ? -INFINITY : INFINITY) : 0.0;
    }
    return value;
}

} // namespace

QString GranolaImporter::extractTranscript(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (!value.isArray()) {
        return QString();
    }
    QStringList paragraphs;
    for (const QJsonValue element : value.toArray()) {
        if (element.isString()) {
            const QString text = element.toString().trimmed();
            if (!text.isEmpty()) {
                paragraphs << text;
            }
        } else if (element.isObject()) {
            // An object without usable text gives nothing and leaves no empty paragraph behind.
            if (auto paragraph = formattedTranscriptEntry(element.toObject())) {
                paragraphs << *paragraph;
            }
        }
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Key order is priority. A blank string lets the search go on, but a number or Boolean ends it,
// even 0 or false; null, arrays and objects are passed over like absent keys.
std::optional<QString> GranolaImporter::firstNonEmptyString(const QJsonObject& object, const QStringList& keys)
{
    for (const QString& key : keys) {
        const QJsonValue value = object.value(key);
        if (value.isString()) {
            const QString text = value.toString().trimmed();
            if (!text.isEmpty()) {
                return text;
            }
        } else if (value.isDouble()) {
            return numberText(value.toDouble());
        } else if (value.isBool()) {
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        }
    }
    return std::nullopt;
}

// Text is the one required part. A start that can't be formatted counts as no time, so the entry
// falls back to the layouts without one.
std::optional<QString> GranolaImporter::formattedTranscriptEntry(const QJsonObject& object)
{
    const auto text = transcriptText(object);
    if (!text) {
        return std::nullopt;
    }
    const auto speaker = transcriptSpeaker(object);
    const auto start = transcriptStartTime(object);
    const auto time = start ? formatTranscriptTimestamp(*start) : std::nullopt;
    if (time && speaker) {
        // All values go into one arg() call, which replaces the markers in a single pass. Chained
        // calls would also replace a "%2" that happened to stand in a speaker's name.
        return QStringLiteral("**[%1] %2:** %3").arg(*time, *speaker, *text);
    }
    if (time) {
        return QStringLiteral("[%1] %2").arg(*time, *text);
    }
    if (speaker) {
        return QStringLiteral("**%1:** %2").arg(*speaker, *text);
    }
    return *text;
}

// Tries a direct text first, then the pieces in "words", then those in "segments"; a source that
// yields only blanks passes on to the next. For example, words ["Hi", {"word": "there"}] give "Hi
// there".
std::optional<QString> GranolaImporter::transcriptText(const QJsonObject& object)
{
    if (auto text = firstNonEmptyString(object,
            { QStringLiteral("text"), QStringLiteral("content"), QStringLiteral("transcript"),
                QStringLiteral("utterance"), QStringLiteral("sentence") })) {
        return text;
    }
    if (object.value(QStringLiteral("words")).isArray()) {
        QStringList pieces;
        for (const QJsonValue word : object.value(QStringLiteral("words")).toArray()) {
            if (word.isString()) {
                pieces << word.toString();
            } else if (word.isObject()) {
                if (auto piece = firstNonEmptyString(word.toObject(),
                        { QStringLiteral("word"), QStringLiteral("text"), QStringLiteral("content") })) {
                    pieces << *piece;
                }
            }
        }
        const QString joined = pieces.join(u' ').trimmed();
        if (!joined.isEmpty()) {
            return joined;
        }
    }
    if (object.contains(QStringLiteral("segments"))) {
        const QJsonValue segments = object.value(QStringLiteral("segments"));
        if (!segments.isArray()) {
            return std::nullopt;
        }
        QStringList pieces;
        for (const QJsonValue segment : segments.toArray()) {
            if (segment.isString()) {
                pieces << segment.toString();
            } else if (segment.isObject()) {
                // Recursion lets a segment carry its text in any form an entry can, including
                // words or further segments.
                if (auto piece = transcriptText(segment.toObject())) {
                    pieces << *piece;
                }
            }
        }
        const QString joined = pieces.join(u' ').trimmed();
        if (!joined.isEmpty()) {
            return joined;
        }
    }
    return std::nullopt;
}

// Plain names come first, then person objects, then identifiers, which yield only a label. So
// "speaker": 2 gives "2", while "speaker_id": 2 gives "Speaker 2". The first name found decides:
// if cleaning leaves nothing of it, the entry has no speaker and later keys aren't tried.
std::optional<QString> GranolaImporter::transcriptSpeaker(const QJsonObject& object)
{
    if (auto name = firstNonEmptyString(object,
            { QStringLiteral("speaker"), QStringLiteral("speaker_name"), QStringLiteral("speakerName"),
                QStringLiteral("speaker_label"), QStringLiteral("speakerLabel"), QStringLiteral("name"),
                QStringLiteral("display_name"), QStringLiteral("displayName"), QStringLiteral("author") })) {
        return sanitizedSpeakerName(*name);
    }
    // Keys such as "speaker" and "author" appear again because the lookup above passes over
    // objects; here their object form is read.
    for (const char* key : { "speaker", "participant", "person", "user", "author" }) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isObject()) {
            if (auto name = personName(value.toObject())) {
                return sanitizedSpeakerName(*name);
            }
        }
    }
    if (auto identifier = firstNonEmptyString(object,
            { QStringLiteral("speaker_id"), QStringLiteral("speakerId"), QStringLiteral("participant_id"),
                QStringLiteral("participantId") })) {
        return sanitizedSpeakerName(fallbackSpeakerName(*identifier));
    }
    return std::nullopt;
}

std::optional<QString> GranolaImporter::personName(const QJsonObject& object)
{
    if (auto name = firstNonEmptyString(object,
            { QStringLiteral("name"), QStringLiteral("fullName"), QStringLiteral("full_name"),
                QStringLiteral("displayName"), QStringLiteral("display_name"), QStringLiteral("email") })) {
        return name;
    }
    // "name" may itself be an object, which the string lookup above skipped.
    if (object.value(QStringLiteral("name")).isObject()) {
        return firstNonEmptyString(object.value(QStringLiteral("name")).toObject(),
            { QStringLiteral("fullName"), QStringLiteral("displayName"), QStringLiteral("value") });
    }
    return std::nullopt;
}

QString GranolaImporter::fallbackSpeakerName(const QString& identifier)
{
    QString name = identifier.trimmed();
    name.replace(u'_', u' ');
    name.replace(u'-', u' ');
    // The prefix is tested after "_" and "-" became blanks, so "speaker_1" becomes "speaker 1" and
    // isn't prefixed twice, while "a-7" becomes "Speaker a 7".
    if (name.toLower().startsWith(QStringLiteral("speaker "))) {
        return name;
    }
    return QStringLiteral("Speaker ") + name;
}

// The name is set in bold and followed by a colon within one paragraph, so line breaks, "**" and
// outer colons would disturb that layout. "**Ana:**" becomes "Ana"; a name of colons alone gives
// none.
std::optional<QString> GranolaImporter::sanitizedSpeakerName(const QString& name)
{
    QString cleaned = name;
    cleaned.replace(u'\n', u' ');
    cleaned.replace(u'\r', u' ');
    // Removed before trimming, so that blanks inside the markers go too: "** Ana **" becomes
    // "Ana".
    cleaned.remove(QStringLiteral("**"));
    cleaned = cleaned.trimmed();
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && cleaned[begin] == u':') {
        ++begin;
    }
    while (end > begin && cleaned[end - 1] == u':') {
        --end;
    }
    cleaned = cleaned.mid(begin, end - begin);
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    return cleaned;
}

std::optional<double> GranolaImporter::transcriptStartTime(const QJsonObject& object)
{
    // A value that can't be read as a time doesn't end the search. A date text such as
    // "2024-05-01T10:00:00Z" splits at its colons into parts that aren't numbers, so the next key
    // is tried.
    for (const char* key : { "start", "start_time", "startTime", "start_seconds", "startSeconds", "timestamp", "time",
             "offset", "offset_seconds", "offsetSeconds" }) {
        if (auto seconds = numericTimeInterval(object.value(QLatin1String(key)))) {
            return seconds;
        }
    }
    for (const char* key : { "start_ms", "startMs", "timestamp_ms", "timestampMs", "offset_ms", "offsetMs" }) {
        // Passing false keeps large values from being scaled twice: 90000 ms becomes 90 s here,
        // where normalizing first would leave 0.09.
        if (auto milliseconds = numericTimeInterval(object.value(QLatin1String(key)), false)) {
            return *milliseconds / 1000.0;
        }
    }
    return std::nullopt;
}

// `normalizes` false reads milliseconds: the same refusals, but no reading of large values as
// milliseconds.
std::optional<double> GranolaImporter::numericTimeInterval(const QJsonValue& value, bool normalizes)
{
    const auto normalized = [normalizes](double number) -> std::optional<double> {
        if (!normalizes) {
            if (number < 0 || !std::isfinite(number)) {
                return std::nullopt;
            }
            return number;
        }
        return normalizedTranscriptOffset(number);
    };
    if (value.isDouble()) {
        return normalized(value.toDouble());
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        // A plain number is tried before the clock form, and a refused one such as "-5" ends the
        // reading. Clock texts skip the normalizing, so "25:00:00" stays 90000 seconds instead of
        // being taken for milliseconds.
        if (auto number = wholeTextAsDouble(text)) {
            return normalized(*number);
        }
        return parseTimestampString(text);
    }
    return std::nullopt;
}

std::optional<double> GranolaImporter::normalizedTranscriptOffset(double value)
{
    // Not-a-number passes the comparison with zero, so the finiteness test is needed as well.
    if (value < 0 || !std::isfinite(value)) {
        return std::nullopt;
    }
    // Above one day (86400 seconds) a value is taken for milliseconds: 90000 becomes 90, while
    // 86400 itself stays as it is.
    if (value > 86400) {
        return value / 1000.0;
    }
    return value;
}

// Reads minutes:seconds or hours:minutes:seconds: "1:30.5" gives 90.5 and "1:02:03" gives 3723.
// Parts have no upper limit, so "90:00" is 5400. Empty parts are dropped before counting, which
// leaves ":45" with one part and no result.
std::optional<double> GranolaImporter::parseTimestampString(const QString& text)
{
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() != 2 && pieces.size() != 3) {
        return std::nullopt;
    }
    QList<double> numbers;
    for (const QString& piece : pieces) {
        const auto number = wholeTextAsDouble(piece);
        if (!number) {
            return std::nullopt;
        }
        numbers << *number;
    }
    if (numbers.size() == 2) {
        return numbers[0] * 60 + numbers[1];
    }
    return numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
}

// A start that is not finite or beyond a 64-bit count of seconds gives no time.
std::optional<QString> GranolaImporter::formatTranscriptTimestamp(double seconds)
{
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double whole = std::floor(seconds);
    // The limit lies just below 2^63 (about 9.22e18), beyond which the cast to qint64 would be
    // undefined.
    if (whole >= 9.2e18 || whole <= -9.2e18) {
        return std::nullopt;
    }
    const auto n = static_cast<qint64>(whole);
    // Negative starts can still arrive from clock texts, which aren't checked for sign: "-1:30"
    // gives -60 + 30 = -30 and is shown as zero.
    return TranscriptSegment::formatSeconds(n < 0 ? 0 : n);
}
