#pragma once
#include "Calendar/MeetingAttendee.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/NoteDateFormatter.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>

// Archive notes: the markdown a `MeetingTranscript` is written as, where a new note goes, and
// the lenient reader that turns any note of the archive back into a transcript.
//
// Two forms: the meeting note ("# title", the date line, attendees, Notes, Summary, Transcript)
// and, when the transcript carries an article body, the reader note (a short frontmatter with its
// source and fetch time, then Article and Notes). UTF-8, LF line ends, one final LF. A new note
// goes into the archive folder's "yyyy-MM-dd" folder of its local start day (ASCII digits,
// Gregorian, whatever the locale), named by its title's slug; a taken name gets "-2", "-3", ….
//
// A note read back keeps what the note form has no field for (its frontmatter, its date line,
// sections the reader does not know) and writes it back unchanged.
//
// Stateless. Rendering and writing run on the main thread with the transcript; `parse` and
// `slugify` on any thread.
struct MeetingMarkdownWriter {
    // Writes the note of `transcript`: to `existingFileURL` when given (nothing is created or
    // renamed), else to a new file in `directory`'s day folder (through GuardedFileWrite).
    // Returns the file's path, or "<why>: “<name>” was not saved"; a failed write leaves an
    // earlier file as it was and makes no new one.
    static std::expected<QString, QString> write(const MeetingTranscript& transcript, const QString& directory,
        const std::optional<QString>& existingFileURL = std::nullopt);

    // The note's text: the reader form when the transcript has an article body (even an empty
    // one), otherwise the meeting form.
    static QString renderMarkdown(const MeetingTranscript& transcript);
    // The transcript's last line while the rest of its recording waits for the next launch.
    static QString restWillFollowLine()
    {
        return QStringLiteral(
            "*The app ended before the rest of this recording was transcribed. The rest will follow when "
            "Vornt Saffel starts again.*");
    }

    // A file-name stem: lower-cased; every Unicode scalar that is not a letter, mark, number or
    // "-" becomes "-"; runs of "-" folded and trimmed; at most 100 bytes of UTF-8, cut between
    // characters; "meeting" when nothing is left.
    static QString slugify(const QString& text);

    // Reads a note of the archive (any markdown file, see the .cpp for the rules). Fails only
    // when the file cannot be read or is not UTF-8; the start is the time of reading unless the
    // frontmatter has a "date:", and each reopened note gets a fresh session identity.
    static std::expected<std::unique_ptr<MeetingTranscript>, QString> parse(const QString& fileURL);

    // The texts of the date line; the system's locale forms unless a test pinned others (none
    // restores the system's).
    static NoteDateFormatter dateFormatter();
    static void setDateFormatter(std::optional<NoteDateFormatter> formatter);

    // The reader note's text for `transcript` with `articleBody` as its article.
    static QString renderReaderMarkdown(const MeetingTranscript& transcript, const QString& articleBody);
    // The day folder's name of `date`: its local day as "yyyy-MM-dd" (Gregorian, ASCII digits).
    static QString dateFolderName(const QDateTime& date);
    // The path of `fileName` in `directory`, or, when that is taken, of the first free name with
    // "-2", "-3", … before the extension. Looks at the file system; never names an existing file.
    static QString deduplicatedFileURL(const QString& directory, const QString& fileName);

private:
    static QString renderMeetingMarkdown(const MeetingTranscript& transcript);

    struct ParsedSpeakerLine {
        QString speakerName;
        QString text;
        std::optional<double> timestamp;
    };

    static std::optional<QDateTime> parseFrontmatterDate(const QString& value);
    static QList<MeetingAttendee> parseFrontmatterAttendees(const QString& value);
    static QList<MeetingAttendee> parseInlineAttendees(const QString& value);
    static QList<MeetingAttendee> parseDelimitedAttendees(const QString& value);
    static QStringList splitCSVLike(const QString& value);
    static QString stripWrappingQuotes(const QString& value);
    static QList<TranscriptSegment> parseTranscriptSegments(const QStringList& lines);
    static std::optional<ParsedSpeakerLine> parseSpeakerLine(const QString& line);
    static QString stripListMarker(const QString& line);
    static QString trimMarkdownLineBreak(const QString& line);
    static std::optional<std::pair<double, QString>> parseTimestampPrefix(const QString& line);
    static std::optional<double> parseTimestamp(const QString& text);
    static std::optional<std::pair<QString, QString>> parseSpeakerAndText(const QString& line, bool allowsPlainColon);
    static std::optional<std::pair<QString, QString>> normalizedSpeakerAndText(
        const QString& speakerName, const QString& text);
    static bool isPlausibleSpeakerName(const QString& name);
    static SpeakerLabel speakerLabel(const QString& name);
    static QList<TranscriptSegment> extractGranolaTranscriptFallback(const QString& text);
    static QJsonValue value(const QJsonObject& object, const QStringList& path);
};
