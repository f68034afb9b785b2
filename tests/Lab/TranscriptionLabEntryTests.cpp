/*
 * Checks how a lab entry is written as JSON and read back: which keys appear, which may be absent
 * or null, which values make a record unreadable, and what equality covers. The tests start from
 * one fully filled entry, or from the same entry with its four optionals emptied, and then vary a
 * single thing at a time. The round trips go through compact bytes instead of the object in
 * memory, so number formatting and string escaping are covered along with the keys.
 */
#include "Lab/TranscriptionLabEntry.h"

#include "Support/UuidString.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The id and all values are fixed, so two calls give equal entries and tests can compare against a
// fresh one. The numbers agree with each other: S1 speaks from 0.0 to 1.5, which is the only kept
// span and gives 1.5 seconds of kept audio out of 2.25.
TranscriptionLabEntry fullEntry()
{
    DiarizationSummary summary;
    summary.spans = { { QStringLiteral("S1"), 0.0, 1.5, true }, { QStringLiteral("S2"), 1.5, 2.25, false } };
    summary.mergedKeptSpans = { { 0.0, 1.5 } };
    summary.targetSpeakerID = QStringLiteral("S1");
    summary.targetSpeakerDuration = 1.5;
    summary.keptAudioDuration = 1.5;
    summary.usedFallback = true;
    summary.fallbackReason = DiarizationSummary::FallbackReason::ambiguousDominantSpeaker;
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    return TranscriptionLabEntry {
        .id = id,
        .createdAt = 760000000.123456,
        .audioFileName = UuidString::from(id) + QStringLiteral(".wav"),
        .audioDuration = 2.25,
        .windowContext = OCRContext { QStringLiteral("Inbox \"today\"\n  two lines") },
        .rawTranscription = QStringLiteral("um send it"),
        .correctedTranscription = QStringLiteral("Send it."),
        .speechModelID = QStringLiteral("openai_whisper-small.en"),
        .cleanupModelName = QStringLiteral("Qwen 3.5 0.8B"),
        .cleanupUsedFallback = false,
        .speakerFilteringEnabled = true,
        .speakerFilteringRan = true,
        .speakerFilteringUsedFallback = true,
        .diarizationSummary = summary,
    };
}

// The ten required fields keep their values, so any difference from the full entry comes from the
// four optionals.
TranscriptionLabEntry bareEntry()
{
    auto entry = fullEntry();
    entry.windowContext.reset();
    entry.rawTranscription.reset();
    entry.correctedTranscription.reset();
    entry.diarizationSummary.reset();
    return entry;
}

// QJsonObject keeps its keys sorted, so equal objects give equal bytes and the results can be
// compared directly.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Written, parsed from the bytes and read again, as the store does.
std::expected<TranscriptionLabEntry, QString> throughBytes(const TranscriptionLabEntry& entry)
{
    // Bytes that do not parse become an empty object, which lacks the required keys and so
    // surfaces as a read error.
    return TranscriptionLabEntry::fromJson(QJsonDocument::fromJson(compact(entry.toJson())).object());
}

// The text outside the JSON strings of `json`.
QByteArray outsideStrings(const QByteArray& json)
{
    QByteArray outside;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        // The character after a backslash is skipped, so an escaped quote does not end the string.
        // For {"a":"x\"y"} the result is {:}.
        if (inString && c == '\\') {
            ++i;
        } else if (c == '"') {
            inString = !inString;
        } else if (!inString) {
            outside.append(c);
        }
    }
    return outside;
}

} // namespace

TEST(TranscriptionLabEntry, AFullEntryRoundTripsEqualWithItsCreationTimeExact)
{
    const auto entry = fullEntry();
    const auto read = throughBytes(entry);
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    EXPECT_EQ(*read, entry);
    EXPECT_EQ(read->createdAt, 760000000.123456);
    // the same number is written back, to the last digit
    EXPECT_EQ(compact(read->toJson()), compact(entry.toJson()));
    // The number has 15 significant digits, which a double can carry through text and back without
    // loss.
    EXPECT_TRUE(compact(entry.toJson()).contains("\"createdAt\":760000000.123456"))
        << compact(entry.toJson()).constData();

    const QJsonObject json = entry.toJson();
    // The id was parsed from lower case but is written in upper case.
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    // The window context is stored flat, as a plain string under this key, not as a nested object.
    EXPECT_EQ(json.value(QStringLiteral("windowContents")), QJsonValue(entry.windowContext->windowContents));
    EXPECT_EQ(json.value(QStringLiteral("diarizationSummary")).toObject(), entry.diarizationSummary->toJson());
    EXPECT_EQ(json.keys().size(), 14);
}

TEST(TranscriptionLabEntry, AbsentOptionalsAreLeftOutAndReadBackAbsent)
{
    const auto entry = bareEntry();
    const QJsonObject json = entry.toJson();
    for (const char* key : { "windowContents", "rawTranscription", "correctedTranscription", "diarizationSummary" }) {
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(json.keys().size(), 10);
    const auto read = throughBytes(entry);
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    EXPECT_EQ(*read, entry);
}

TEST(TranscriptionLabEntry, ANullOptionalReadsAsAbsent)
{
    for (const char* key : { "windowContents", "rawTranscription", "correctedTranscription", "diarizationSummary" }) {
        QJsonObject json = fullEntry().toJson();
        // Inserting under an existing key replaces its value, so the other 13 keys stay valid.
        json.insert(QLatin1String(key), QJsonValue::Null);
        const auto read = TranscriptionLabEntry::fromJson(json);
        ASSERT_TRUE(read.has_value()) << key << ": " << read.error().toStdString();
        auto expected = fullEntry();
        const QString name = QLatin1String(key);
        // The JSON key and the member differ in name here: windowContents fills windowContext.
        if (name == QLatin1String("windowContents")) {
            expected.windowContext.reset();
        } else if (name == QLatin1String("rawTranscription")) {
            expected.rawTranscription.reset();
        } else if (name == QLatin1String("correctedTranscription")) {
            expected.correctedTranscription.reset();
        } else {
            expected.diarizationSummary.reset();
        }
        EXPECT_EQ(*read, expected) << key;
    }
}

TEST(TranscriptionLabEntry, AMissingRequiredKeyOrAWrongTypeMakesTheRecordUnreadable)
{
    const QJsonObject full = fullEntry().toJson();
    for (const char* key :
        { "id", "createdAt", "audioFileName", "audioDuration", "speechModelID", "cleanupModelName",
            "cleanupUsedFallback", "speakerFilteringEnabled", "speakerFilteringRan", "speakerFilteringUsedFallback" }) {
        QJsonObject json = full;
        json.remove(QLatin1String(key));
        const auto read = TranscriptionLabEntry::fromJson(json);
        ASSERT_FALSE(read.has_value()) << "without " << key;
        // The error has to name the missing key, so an unreadable record can be traced to its
        // field.
        EXPECT_TRUE(read.error().contains(QLatin1String(key))) << read.error().toStdString();
    }
    // Values are not converted: digits in a string are no number and 1 is no boolean. Null is
    // refused for a required key, though an optional one accepts it. An optional of the wrong type
    // fails the record instead of reading as absent, and so does a summary that holds nothing but
    // its spans.
    const std::pair<const char*, QJsonValue> wrong[] = {
        { "audioDuration", QStringLiteral("1") },
        { "createdAt", QStringLiteral("2026-03-01T09:00:00Z") },
        { "id", QStringLiteral("not-a-uuid") },
        { "id", 7 },
        { "audioFileName", QJsonValue::Null },
        { "cleanupUsedFallback", 1 },
        { "speakerFilteringRan", QStringLiteral("true") },
        { "rawTranscription", 3 },
        { "windowContents", QJsonObject { { QStringLiteral("windowContents"), QStringLiteral("Inbox") } } },
        { "diarizationSummary", QJsonObject { { QStringLiteral("spans"), QJsonArray() } } },
    };
    for (const auto& [key, value] : wrong) {
        QJsonObject json = full;
        json.insert(QLatin1String(key), value);
        // The value is wrapped in an array for the message because a QJsonDocument takes only an
        // object or an array at its top.
        EXPECT_FALSE(TranscriptionLabEntry::fromJson(json).has_value())
            << key << " = " << QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).constData();
    }
}

TEST(TranscriptionLabEntry, ALowerCaseIdReads)
{
    QJsonObject json = fullEntry().toJson();
    json.insert(QStringLiteral("id"), QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    const auto read = TranscriptionLabEntry::fromJson(json);
    ASSERT_TRUE(read.has_value()) << read.error().toStdString();
    EXPECT_EQ(*read, fullEntry());
}

TEST(TranscriptionLabEntry, TheOutputHoldsNoWhiteSpaceOutsideStrings)
{
    const QByteArray json = compact(fullEntry().toJson());
    // Blanks inside string values are legitimate, so the search runs on what is left once the
    // strings are cut out.
    const QByteArray outside = outsideStrings(json);
    EXPECT_FALSE(outside.contains(' ')) << outside.constData();
    EXPECT_FALSE(outside.contains('\n')) << outside.constData();
    // the window text keeps its own blanks and line breaks
    EXPECT_TRUE(json.contains("Inbox \\\"today\\\"\\n  two lines")) << json.constData();
}

TEST(TranscriptionLabEntry, EqualityComparesEveryField)
{
    const auto base = fullEntry();
    // One change for each of the 14 fields. The creation time moves by 0.000001, which still
    // counts: near 760000000 neighbouring doubles lie about 0.00000012 apart.
    const std::vector<std::function<void(TranscriptionLabEntry&)>> changes = {
        [](auto& e) { e.id = QUuid::createUuid(); },
        [](auto& e) { e.createdAt += 0.000001; },
        [](auto& e) { e.audioFileName += QLatin1Char('x'); },
        [](auto& e) { e.audioDuration += 0.001; },
        [](auto& e) { e.windowContext = OCRContext { QStringLiteral("Other") }; },
        [](auto& e) { e.rawTranscription.reset(); },
        [](auto& e) { e.correctedTranscription = QString(); },
        [](auto& e) { e.speechModelID.clear(); },
        [](auto& e) { e.cleanupModelName = QStringLiteral("Cleanup disabled"); },
        [](auto& e) { e.cleanupUsedFallback = true; },
        [](auto& e) { e.speakerFilteringEnabled = false; },
        [](auto& e) { e.speakerFilteringRan = false; },
        [](auto& e) { e.speakerFilteringUsedFallback = false; },
        [](auto& e) { e.diarizationSummary->keptAudioDuration = 1.0; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Each change works on a fresh copy, so an earlier difference cannot hide a field that
        // equality ignores.
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
    }
}
