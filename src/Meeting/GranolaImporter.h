#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Notes imported from Granola: how the pieces of a note, as Granola's API delivers them, become
// the text of an archive note. Pure functions of JSON values; any thread.
struct GranolaImporter {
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
