#pragma once
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Notes imported from Granola: how the pieces of a note, as Granola's API delivers them, become
// the text of an archive note (frontmatter with the note's identity and attendees, title,
// sections, and the data as received in "## Granola Import Data"), and how a note file that
// exists already is looked into and enriched. Pure functions of texts and JSON values (an absent
// value is an undefined QJsonValue); no files; any thread.
struct GranolaImporter {
    // One attendee: the display name (the address when no name is known; never empty), the
    // address in lower case (empty when none is known) and its domain.
    struct GranolaAttendeeMetadata {
        QString name;
        QString email;
        std::optional<QString> domain;

        friend bool operator==(const GranolaAttendeeMetadata&, const GranolaAttendeeMetadata&) = default;
        friend size_t qHash(const GranolaAttendeeMetadata& record, size_t seed = 0)
        {
            return qHashMulti(seed, record.name, record.email, record.domain.value_or(QString()), record.domain.has_value());
        }
    };

    // --- The note file -------------------------------------------------------------------------

    // The whole note text (LF line ends, one final LF). `chapters` are Granola's chapter objects;
    // `chaptersMarkdown` is used only when they are absent or empty. A line break inside a
    // frontmatter value or the title is written as one space, so that no value can end the
    // frontmatter or add keys to it.
    static QString buildMarkdown(const QString& docId, const QString& title, const QString& createdAt,
                                 const std::optional<QString>& summary, const std::optional<QString>& notes,
                                 const std::optional<QList<QJsonObject>>& chapters, const QJsonValue& people,
                                 const std::optional<QString>& transcript, const std::optional<QString>& chaptersMarkdown,
                                 const QJsonValue& rawGranolaPayload);
    // Backslashes doubled, then double quotes escaped by a backslash.
    static QString escapedYAMLString(const QString& value);
    // Trimmed, blanks dropped, later values equal ignoring case dropped; first-seen order and case.
    static QStringList uniqueStrings(const QStringList& values);
    // An array or object pretty-printed with sorted keys; none for anything else or a value that
    // holds a non-finite number.
    static std::optional<QString> prettyJSONString(const QJsonValue& value);
    // The note's file-name stem: lower case, only word characters, marks, blanks and "-" kept,
    // runs of blanks and "_" as one "-", "-" trimmed, then the first 60 characters; "untitled"
    // for none or nothing.
    static QString slugify(const std::optional<QString>& title);
    // The trimmed body of the first "## <header>" section (up to the next "## " line); none when
    // absent or blank.
    static std::optional<QString> extractSectionBody(const QString& text, const QString& header);
    // Whether the note has a transcript section with more than the "*No transcript yet.*"
    // placeholder.
    static bool hasRealTranscriptSection(const QString& text);
    // Whether the text mentions any sign of the import data (its section or one of its keys).
    static bool hasGranolaEnrichment(const QString& text);
    // `existingText` with the import-data frontmatter keys and import-data section of `newText`
    // in place of its own; everything else of it stays, apart from blank frontmatter lines and
    // blank space at the ends of its body.
    static QString mergeGranolaEnrichment(const QString& newText, const QString& existingText);

    // --- Attendees -----------------------------------------------------------------------------

    // Attendee records found anywhere in `values` (each visited in order; an object's own record
    // before those inside it), one per distinct address or, without one, per distinct name.
    static QList<GranolaAttendeeMetadata> extractAttendeeMetadata(const QList<QJsonValue>& values);
    // Display names from a note's "people" value, each once (compared ignoring case).
    static QStringList extractAttendees(const QJsonValue& people);
    // Trimmed, then "<>,; " trimmed, lower-cased; none unless it looks like an e-mail address.
    static std::optional<QString> sanitizedEmail(const std::optional<QString>& value);
    // Line feeds and carriage returns as spaces, trimmed; none when empty.
    static std::optional<QString> sanitizedPersonName(const std::optional<QString>& value);
    // The lower-cased part after the first "@" (leading ones skipped); none without one.
    static std::optional<QString> emailDomain(const QString& email);

    // --- Transcripts ---------------------------------------------------------------------------

    // The markdown of a note's transcript from Granola's "transcript" value: for an array, one
    // paragraph per usable utterance ("**[time] speaker:** text", "[time] text",
    // "**speaker:** text" or the text alone), joined by one blank line; a text is returned
    // unchanged; anything else, or none (an undefined value), gives the empty text.
    static QString extractTranscript(const QJsonValue& value);

    // The first of `keys`, in order, present in `object` with a usable value: a string that is not
    // blank (trimmed), or a number's decimal text (a Boolean gives "1" or "0"). Other values are
    // passed over.
    static std::optional<QString> firstNonEmptyString(const QJsonObject& object, const QStringList& keys);

private:
    static std::pair<std::optional<QString>, QString> splitFrontmatter(const QString& text);
    static QStringList selectedFrontmatterLines(const std::optional<QString>& frontmatter, const QStringList& keys);
    static QStringList removingFrontmatterLines(const QString& frontmatter, const QStringList& keys);
    static QStringList frontmatterLines(const QString& frontmatter, const QStringList& matching, bool includeMatches);
    static QString removingGranolaImportDataSection(const QString& body);
    static std::optional<QString> granolaImportDataSection(const QString& text);

    static std::optional<QString> formattedTranscriptEntry(const QJsonObject& object);
    static std::optional<QString> transcriptText(const QJsonObject& object);
    static std::optional<QString> transcriptSpeaker(const QJsonObject& object);
    static std::optional<QString> personName(const QJsonObject& object);
    static QString fallbackSpeakerName(const QString& identifier);
    static std::optional<QString> sanitizedSpeakerName(const QString& name);
    static std::optional<double> transcriptStartTime(const QJsonObject& object);
    static std::optional<double> numericTimeInterval(const QJsonValue& value, bool normalizes = true);
    static std::optional<double> normalizedTranscriptOffset(double value);
    static std::optional<double> parseTimestampString(const QString& text);
    static std::optional<QString> formatTranscriptTimestamp(double seconds);
};
