/*
 * Checks how transcript JSON becomes Markdown paragraphs, and how the first usable text among
 * several keys is picked. Inputs are written as JSON text, parsed by one helper and passed to
 * GranolaImporter, whose results are compared as whole strings, so spacing and marks count too.
 * The tests share no state and can run in any order.
 */
#include "Meeting/GranolaImporter.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Wrapping the text in an array lets a bare value such as 5 be parsed as [5] and read back from
// index 0. Malformed text gives an empty array, whose element 0 is Undefined, so a typo in a case
// looks like missing input and raises no parse error.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

TEST(GranolaImporter, UtteranceForms)
{
    // Numeric starts turn on 86400: that value stays seconds and prints as 24:00:00, while 125000
    // is above it, so it is read as 125 seconds and prints as 02:05. Fractions are cut, not
    // rounded: 3599.9 gives 59:59.
    const struct {
        const char* name;
        const char* value;
        const char* text;
    } cases[] = {
        { "time and speaker, then time only from milliseconds",
            R"([{"text": "Hello", "speaker": "Ann", "start": 5}, {"text": "Bye", "start_ms": 3723000}])",
            "**[00:05] Ann:** Hello\n\n[1:02:03] Bye" },
        { "more seconds than a day are milliseconds", R"([{"text": "Hello", "speaker": "Ann", "start": 125000}])",
            "**[02:05] Ann:** Hello" },
        { "a day itself stays seconds", R"([{"text": "x", "start": 86400}])", "[24:00:00] x" },
        { "a speaker id number", R"([{"text": "x", "speaker_id": 3}])", "**Speaker 3:** x" },
        { "a speaker id text", R"([{"text": "x", "speaker_id": "speaker-3"}])", "**speaker 3:** x" },
        { "a number as speaker", R"([{"text": "x", "speaker": 1}])", "**1:** x" },
        { "a bold speaker", R"([{"text": "x", "speaker": "**Ann:**"}])", "**Ann:** x" },
        { "a speaker of only marks", R"([{"text": "x", "speaker": "**::**", "participant": {"name": "Bo"}}])", "x" },
        { "a speaker object", R"([{"text": "x", "participant": {"name": {"fullName": "Cy Dee"}}}])", "**Cy Dee:** x" },
        { "a speaker object with only an address", R"([{"text": "x", "user": {"email": "a@b.c"}}])", "**a@b.c:** x" },
        { "minutes and seconds text", R"([{"text": "x", "start": "01:05"}])", "[01:05] x" },
        { "hours text", R"([{"text": "x", "start": "1:02:03"}])", "[1:02:03] x" },
        { "a number as text", R"([{"text": "x", "start": " 12.5 "}])", "[00:12] x" },
        { "a negative start is no start", R"([{"text": "x", "start": -4}])", "x" },
        { "a negative time text clamps to zero", R"([{"text": "x", "start": "-1:30"}])", "[00:00] x" },
        { "an hour exactly", R"([{"text": "x", "start": 3600}])", "[1:00:00] x" },
        { "just below an hour", R"([{"text": "x", "start": 3599.9}])", "[59:59] x" },
        { "words joined", R"([{"words": ["a", {"word": "b"}, {"text": " "}, 3, {"content": "c"}]}])", "a b c" },
        { "text wins over words", R"([{"text": "t", "words": ["w"]}])", "t" },
        { "segments", R"([{"segments": ["a", {"text": "b"}, {"segments": [{"content": "c"}]}]}])", "a b c" },
        { "segments that are no list", R"([{"segments": "a", "words": []}])", "" },
        { "a number as text", R"([{"text": 42}])", "42" },
        { "a boolean as text", R"([{"text": true}])", "1" },
        { "seconds win over milliseconds", R"([{"text": "x", "start_ms": 9000, "offset": 2}])", "[00:02] x" },
        { "an unreadable seconds key falls through", R"([{"text": "x", "start": "soon", "time": 7}])", "[00:07] x" },
        { "a date-time is no time", R"([{"text": "x", "start_time": "2026-01-27T15:30:00Z"}])", "x" },
        { "strings trimmed, blanks skipped", R"(["  one ", "   ", 5, null, "two"])", "one\n\ntwo" },
        { "an object without text", R"([{"speaker": "Ann"}])", "" },
        { "a top-level object", R"({"segments": [{"text": "a"}]})", "" },
        { "a number", "5", "" },
        { "an empty list", "[]", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QString treats null and empty as equal, so the rows expecting "" do not tell which of
        // the two comes back.
        EXPECT_EQ(GranolaImporter::extractTranscript(json(c.value)), QString::fromUtf8(c.text));
    }
}

TEST(GranolaImporter, TextsAndNothing)
{
    // A plain string keeps its outer whitespace, unlike the strings inside a list, which are
    // trimmed.
    EXPECT_EQ(
        GranolaImporter::extractTranscript(QJsonValue(QStringLiteral("  as is \n"))), QStringLiteral("  as is \n"));
    EXPECT_EQ(GranolaImporter::extractTranscript(QJsonValue(QJsonValue::Undefined)), QString());
    EXPECT_EQ(GranolaImporter::extractTranscript(QJsonValue(QJsonValue::Null)), QString());
}

// These starts parse as numbers but have no usable clock time: 1e300 minutes is 6e301 seconds,
// finite yet far beyond a 64-bit integer. Only the time is dropped; speaker and text must remain.
TEST(GranolaImporter, StartsThatCannotBeFormattedGiveNoTime)
{
    for (const char* start : { "\"nan:5\"", "\"1e300:00\"", "\"inf:0:0\"" }) {
        SCOPED_TRACE(start);
        // Each start brings its own quotes, so the joined text is valid JSON.
        const QByteArray text = QByteArray(R"([{"text": "x", "speaker": "Ann", "start": )") + start + "}]";
        const QJsonValue value = json(text.constData());
        EXPECT_EQ(GranolaImporter::extractTranscript(value), QStringLiteral("**Ann:** x"));
    }
}

TEST(GranolaImporter, FirstNonEmptyString)
{
    const QJsonObject object = json(R"({"a": "  ", "b": [1], "c": " found ", "d": 2.5, "e": false})").toObject();
    EXPECT_EQ(GranolaImporter::firstNonEmptyString(object, { "a", "b", "c" }), QStringLiteral("found"));
    // The order of the keys asked for decides, so d wins over c, and its number is returned as
    // text.
    EXPECT_EQ(GranolaImporter::firstNonEmptyString(object, { "missing", "d", "c" }), QStringLiteral("2.5"));
    // False becomes "0", which counts as non-empty.
    EXPECT_EQ(GranolaImporter::firstNonEmptyString(object, { "e" }), QStringLiteral("0"));
    EXPECT_EQ(GranolaImporter::firstNonEmptyString(object, { "a", "b" }), std::nullopt);
}
