// One run of the model lab's history: its stored JSON form, read and written back.
#include "Lab/ModelExperimentRunResult.h"

#include "Lab/ModelExperimentStoredList.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// A file that does not open is reported here without stopping the test; readAll then gives empty
// bytes, and the caller fails a second time when it cannot decode them. VS_SOURCE_DIR has to
// expand to a string literal, since it is joined to the path when compiled.
QByteArray runResultGolden()
{
    QFile file(QStringLiteral(VS_SOURCE_DIR "/tests/Lab/golden/modelExperimentRunHistory.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The second golden record has neither rating nor errorMessage, so a case that sets one of them
// adds the key instead of replacing a value.
QJsonObject validRunObject()
{
    return QJsonDocument::fromJson(runResultGolden()).array().at(1).toObject();
}

} // namespace

TEST(ModelExperimentRunResult, GoldenListReadsToEqualRecordsAndWritesBackTheSameKeysAndValues)
{
    const QByteArray golden = runResultGolden();
    const auto runs = ModelExperimentStoredList::decode<ModelExperimentRunResult>(golden);
    // ASSERT stops the test here, because everything below dereferences the decoded list and takes
    // elements 0 and 1.
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2);

    ModelExperimentRunResult rated;
    rated.id = QUuid::fromString(QStringLiteral("A1B2C3D4-E5F6-4A0B-9C8D-7E6F5A4B3C2D"));
    rated.title = QStringLiteral("Qwen 3.5 4B Q4_K_M (Full) · notes.md");
    rated.modelDisplayName = QStringLiteral("Qwen 3.5 4B Q4_K_M (Full)");
    rated.sourceName = QStringLiteral("notes.md");
    rated.systemPrompt = QStringLiteral("You are a careful assistant. Use only the provided context.");
    rated.contextPreview = QStringLiteral("Meeting notes\n– Ana: ship on Friday 🚀");
    rated.output = QStringLiteral("Hello");
    // The raw output keeps its think block and trailing blank while output is plain "Hello", so
    // reading must neither trim the one nor derive it from the other.
    rated.rawOutput = QStringLiteral("<think>x</think>\n\nHello ");
    // past 2^53: a double would lose the last digit
    rated.tokenCount = 9007199254740993LL;
    rated.duration = 2.5;
    rated.rating = 4;
    rated.errorMessage = QStringLiteral("The model returned no tokens. Estimated prompt size is ~21 tokens.");
    // Nine digits before the point and six after make 15 significant digits, which a double holds,
    // so the same text can come back when the list is written.
    rated.createdAt = 787654321.987654;
    EXPECT_EQ(runs->at(0), rated);
    EXPECT_FALSE(runs->at(1).rating.has_value());
    EXPECT_FALSE(runs->at(1).errorMessage.has_value());

    const QByteArray written = ModelExperimentStoredList::encode(*runs);
    // Both sides are parsed first, so key order and spacing do not count. The text searches below
    // cover how the numbers are spelled.
    EXPECT_EQ(QJsonDocument::fromJson(written).array(), QJsonDocument::fromJson(golden).array());
    // The count is 2^53 + 1; through a double it would become 9007199254740992. The search text
    // has no blank after the colon, so it also depends on encode writing compact JSON.
    EXPECT_TRUE(written.contains("\"tokenCount\":9007199254740993")) << written.toStdString();
    EXPECT_TRUE(written.contains("787654321.987654")) << written.toStdString();
    const QJsonObject unrated = QJsonDocument::fromJson(written).array().at(1).toObject();
    EXPECT_FALSE(unrated.contains(QStringLiteral("rating")));
    EXPECT_FALSE(unrated.contains(QStringLiteral("errorMessage")));
    // This searches the whole text, titles and outputs included, so no golden text may contain the
    // word "null".
    EXPECT_FALSE(written.contains("null"));
}

TEST(ModelExperimentRunResult, ReadsOnlyWithEveryRequiredKeyOfItsType)
{
    const QStringList required { QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("modelDisplayName"),
        QStringLiteral("sourceName"), QStringLiteral("systemPrompt"), QStringLiteral("contextPreview"),
        QStringLiteral("output"), QStringLiteral("rawOutput"), QStringLiteral("tokenCount"), QStringLiteral("duration"),
        QStringLiteral("createdAt") };
    for (const QString& key : required) {
        // A fresh copy for each key keeps exactly one key missing at a time; rating and
        // errorMessage are not in the list because a record reads without them.
        QJsonObject object = validRunObject();
        object.remove(key);
        EXPECT_FALSE(ModelExperimentRunResult::fromJson(object)) << key.toStdString();
    }

    struct Case {
        const char* name;
        QString key;
        QJsonValue value;
        bool reads;
    };
    // An optional key may be absent or null, but a value of the wrong type still fails the whole
    // record: a null rating reads, "3" and 2.5 do not. Whole numbers go by value, not by spelling,
    // so 7.0 is a count and 1.5 is not. QUuid::fromString accepts braces by itself, so refusing
    // the id in braces takes a stricter check in fromJson.
    const Case cases[] = {
        { "count as text", QStringLiteral("tokenCount"), QJsonValue(QStringLiteral("5")), false },
        { "count with a fraction", QStringLiteral("tokenCount"), QJsonValue(1.5), false },
        { "count written as a whole double", QStringLiteral("tokenCount"), QJsonValue(7.0), true },
        { "rating as text", QStringLiteral("rating"), QJsonValue(QStringLiteral("3")), false },
        { "rating with a fraction", QStringLiteral("rating"), QJsonValue(2.5), false },
        { "null rating", QStringLiteral("rating"), QJsonValue(QJsonValue::Null), true },
        { "error as a number", QStringLiteral("errorMessage"), QJsonValue(1), false },
        { "duration as text", QStringLiteral("duration"), QJsonValue(QStringLiteral("2.5")), false },
        { "date as text", QStringLiteral("createdAt"), QJsonValue(QStringLiteral("today")), false },
        { "output as a number", QStringLiteral("output"), QJsonValue(0), false },
        { "id in braces", QStringLiteral("id"), QJsonValue(QStringLiteral("{B2C3D4E5-F6A7-4B1C-8D9E-0F1A2B3C4D5E}")),
            false },
        { "extra key", QStringLiteral("temperature"), QJsonValue(0.7), true },
    };
    for (const Case& c : cases) {
        QJsonObject object = validRunObject();
        // insert replaces the value of a key that exists and adds one that does not, as with
        // "temperature".
        object.insert(c.key, c.value);
        EXPECT_EQ(ModelExperimentRunResult::fromJson(object).has_value(), c.reads) << c.name;
    }
}

TEST(ModelExperimentRunResult, OneRecordWithoutItsCountMakesTheWholeListUnreadable)
{
    QJsonArray list = QJsonDocument::fromJson(runResultGolden()).array();
    QJsonObject broken = list.at(1).toObject();
    broken.remove(QStringLiteral("tokenCount"));
    // toObject gave a copy, so the changed record has to be put back into the array.
    list.replace(1, broken);
    // Record 0 is still complete, yet decode gives no value at all instead of a list of one, so a
    // damaged record cannot vanish unnoticed.
    EXPECT_FALSE(ModelExperimentStoredList::decode<ModelExperimentRunResult>(QJsonDocument(list).toJson()));
}
