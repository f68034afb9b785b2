#pragma once
#include "Debug/DebugLogger.h"

#include <QFuture>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class SerialQueue;

// Notes imported from Granola into the archive folder.
//
// An importer (main thread) keeps the user's API key (each change stored in the keyring under
// "granolaApiKey") and runs an import: it lists every note of the account page by page, fetches
// each note that its archive file lacks with the transcript, and writes one note file per Granola
// note into a folder per creation day. Progress and outcome are published in `state`.
//
// The static functions say how the pieces of a note, as Granola's API delivers them, become the
// text of an archive note (frontmatter with the note's identity and attendees, title, sections,
// and the data as received in "## Granola Import Data"), and how a note file that exists already
// is looked into and enriched. Pure functions of texts and JSON values (an absent value is an
// undefined QJsonValue); no files; any thread.
class GranolaImporter : public QObject {
    Q_OBJECT

public:
    // Progress and outcome of the current or last run.
    class ImportState {
    public:
        enum class Case { idle, needsApiKey, fetchingNotes, done, error };

        static ImportState idle() { return ImportState(Case::idle); }
        static ImportState needsApiKey() { return ImportState(Case::needsApiKey); }
        static ImportState fetchingNotes(int current, int total);
        static ImportState done(int imported, int transcripts, int enriched);
        static ImportState error(const QString& message);

        Case kind() const { return case_; }
        // fetchingNotes: (0, 0) while the list is read, then (i, n) for the i-th of n notes.
        int current() const { return first_; }
        int total() const { return second_; }
        // done
        int imported() const { return first_; }
        int transcripts() const { return second_; }
        int enriched() const { return third_; }
        // error
        const QString& message() const { return message_; }

        friend bool operator==(const ImportState&, const ImportState&) = default;

    private:
        explicit ImportState(Case kind)
            : case_(kind)
        {
        }
        Case case_ = Case::idle;
        int first_ = 0;
        int second_ = 0;
        int third_ = 0;
        QString message_;
    };

    // The result of a run.
    struct ImportCounts {
        int imported = 0; // written to a file that did not exist
        int transcripts = 0; // written with a transcript
        int enriched = 0; // written to a file that existed (merged or rewritten)
        friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
    };

    static constexpr int defaultWaitMilliseconds = 200;
    static QString defaultBaseAddress() { return QStringLiteral("https://public-api.granola.ai"); }

    // `baseAddress` is where the API answers; the key is sent only where
    // NetworkAccess::allowsCredentials agrees. `waitMilliseconds` is the pause after each page and
    // each detail request. Reads nothing and starts nothing.
    explicit GranolaImporter(QString baseAddress = defaultBaseAddress(), int waitMilliseconds = defaultWaitMilliseconds,
        DebugLogger logger = {}, QObject* parent = nullptr);
    ~GranolaImporter() override;

    const ImportState& state() const { return state_; }
    void setState(const ImportState& state);

    const QString& granolaApiKey() const { return granolaApiKey_; }
    // Every change is stored in the keyring (without interaction, on a worker) unless it is the
    // stored key being loaded; an empty key removes the stored one.
    void setGranolaApiKey(const QString& key);
    // Fills the key from the keyring once per importer (on a worker); a key typed meanwhile wins.
    void loadStoredKeyIfNeeded();

    // One import run into `folder`. Never fails: every failure ends in `state` and in the counts.
    // A call while a run is under way answers (0, 0, 0) at once and changes nothing.
    QFuture<ImportCounts> fetchTranscripts(const QString& apiKey, const QString& folder);
    bool isRunning() const { return running_; }

    // Whether the Granola desktop app is installed. It is not made for Linux: false unless a test
    // overrides it.
    static bool isInstalled();
    static void setInstalledOverrideForTesting(std::optional<bool> installed);
    // How many notes wait for import in `folder`: never known.
    static std::optional<int> pendingImportCount(const QString& folder);

    // The day folder of a creation text: its first ten characters when it has ten and none of
    // them is "/", else "undated".
    static QString dateFolder(const QString& createdAt);
    // The Granola id in a note text's frontmatter ("granola_id"), quotes removed; none without.
    static std::optional<QString> frontmatterGranolaId(const QString& text);

Q_SIGNALS:
    void stateChanged();
    void granolaApiKeyChanged();

private:
    class Run;
    friend class Run;

    QString baseAddress_;
    int waitMilliseconds_;
    DebugLogger logger_;
    ImportState state_ = ImportState::idle();
    QString granolaApiKey_;
    bool didLoadStoredKey_ = false;
    bool isLoadingStoredKey_ = false;
    bool running_ = false;
    // Keyring calls block: they run here, in order. Last member, so that it goes first.
    std::unique_ptr<SerialQueue> keyQueue_;

public:
    // One attendee: the display name (the address when no name is known; never empty), the
    // address in lower case (empty when none is known) and its domain.
    struct GranolaAttendeeMetadata {
        QString name;
        QString email;
        std::optional<QString> domain;

        friend bool operator==(const GranolaAttendeeMetadata&, const GranolaAttendeeMetadata&) = default;
        friend size_t qHash(const GranolaAttendeeMetadata& record, size_t seed = 0)
        {
            return qHashMulti(
                seed, record.name, record.email, record.domain.value_or(QString()), record.domain.has_value());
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
