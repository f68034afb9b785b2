// The saved function of the model lab: its stored JSON form, read and written back.
#include "Lab/SavedModelExperimentPrompt.h"

#include "Lab/ModelExperimentStoredList.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// If the file does not open, the empty bytes returned here do not decode either, so the test stops
// at its first ASSERT.
QByteArray savedPromptGolden()
{
    QFile file(QStringLiteral(VS_SOURCE_DIR "/tests/Lab/golden/modelExperimentSavedPrompts.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A record with every key, the optional default model included, built anew at each call so that a
// test can change its copy freely. The date is the number 12.5, which lets the "date as text" case
// differ from it in type alone.
QJsonObject validSavedPromptObject()
{
    return QJsonObject { { QStringLiteral("id"), QStringLiteral("8C1D2E3F-4A5B-4C6D-8E7F-9012A3B4C5D6") },
        { QStringLiteral("title"), QStringLiteral("Summarise") },
        { QStringLiteral("systemPrompt"), QStringLiteral("Be brief.") },
        { QStringLiteral("defaultModelKindRaw"), QStringLiteral("qwen35_2b_q4_k_m") },
        { QStringLiteral("updatedAt"), 12.5 } };
}

} // namespace

TEST(SavedModelExperimentPrompt, GoldenListReadsToEqualRecordsAndWritesBackTheSameKeysAndValues)
{
    const QByteArray golden = savedPromptGolden();
    const auto prompts = ModelExperimentStoredList::decode<SavedModelExperimentPrompt>(golden);
    ASSERT_TRUE(prompts);
    ASSERT_EQ(prompts->size(), 2);

    SavedModelExperimentPrompt first;
    // fromString ignores letter case, so this checks the id's value; its spelling is checked on
    // the written text further down.
    first.id = QUuid::fromString(QStringLiteral("8C1D2E3F-4A5B-4C6D-8E7F-9012A3B4C5D6"));
    first.title = QStringLiteral("Summarise");
    first.systemPrompt = QStringLiteral("Summarise the notes.\nKeep every name.");
    first.defaultModelKindRaw = QStringLiteral("qwen35_4b_q4_k_m");
    first.updatedAt = 787654321.123456;
    EXPECT_EQ(prompts->at(0), first);
    EXPECT_FALSE(prompts->at(1).defaultModelKindRaw.has_value());
    // A fraction of .5 is exact in a double, so plain equality is enough here.
    EXPECT_EQ(prompts->at(1).updatedAt, 787650000.5);

    const QByteArray written = ModelExperimentStoredList::encode(*prompts);
    // Comparing parsed arrays leaves key order and spacing out of it, but still catches a key that
    // was added or lost.
    EXPECT_EQ(QJsonDocument::fromJson(written).array(), QJsonDocument::fromJson(golden).array());
    // the date with its fraction is written as the same number, the id upper-case
    EXPECT_TRUE(written.contains("787654321.123456")) << written.toStdString();
    EXPECT_TRUE(written.contains("\"8C1D2E3F-4A5B-4C6D-8E7F-9012A3B4C5D6\"")) << written.toStdString();
    // the absent default model is left out, never written as null
    EXPECT_FALSE(
        QJsonDocument::fromJson(written).array().at(1).toObject().contains(QStringLiteral("defaultModelKindRaw")));
    // The search covers the text of both records, so it holds only while no golden title or prompt
    // contains "null".
    EXPECT_FALSE(written.contains("null"));
}

// Each case changes one key of a complete record, then reads it twice: alone through fromJson and
// as the second element of a list through decode. Both must agree.
TEST(SavedModelExperimentPrompt, ReadsOnlyWithEveryRequiredKeyOfItsType)
{
    struct Case {
        const char* name;
        // Empty means that the record is left as it is.
        QString key;
        QJsonValue value; // Undefined removes the key
        bool reads;
    };
    // Only the type of the default model is checked, not whether the name is known: "llama_99b"
    // reads, the number 1 does not. Null and a missing key are both accepted there, while each of
    // the other keys must be present.
    const Case cases[] = {
        { "complete", QString(), QJsonValue(), true },
        { "no id", QStringLiteral("id"), QJsonValue(QJsonValue::Undefined), false },
        { "no title", QStringLiteral("title"), QJsonValue(QJsonValue::Undefined), false },
        { "no system prompt", QStringLiteral("systemPrompt"), QJsonValue(QJsonValue::Undefined), false },
        { "no date", QStringLiteral("updatedAt"), QJsonValue(QJsonValue::Undefined), false },
        { "date as text", QStringLiteral("updatedAt"), QJsonValue(QStringLiteral("12.5")), false },
        { "id not a UUID", QStringLiteral("id"), QJsonValue(QStringLiteral("not-a-uuid")), false },
        { "title a number", QStringLiteral("title"), QJsonValue(3), false },
        { "default model a number", QStringLiteral("defaultModelKindRaw"), QJsonValue(1), false },
        { "no default model", QStringLiteral("defaultModelKindRaw"), QJsonValue(QJsonValue::Undefined), true },
        { "null default model", QStringLiteral("defaultModelKindRaw"), QJsonValue(QJsonValue::Null), true },
        { "unknown default model", QStringLiteral("defaultModelKindRaw"), QJsonValue(QStringLiteral("llama_99b")),
            true },
        { "extra key", QStringLiteral("colour"), QJsonValue(QStringLiteral("blue")), true },
        { "lower-case id", QStringLiteral("id"), QJsonValue(QStringLiteral("8c1d2e3f-4a5b-4c6d-8e7f-9012a3b4c5d6")),
            true },
    };
    for (const Case& c : cases) {
        QJsonObject object = validSavedPromptObject();
        // The "complete" case carries a null value that must not be inserted, or the record would
        // gain an entry under an empty key.
        if (!c.key.isEmpty()) {
            if (c.value.isUndefined()) {
                object.remove(c.key);
            } else {
                object.insert(c.key, c.value);
            }
        }
        const auto prompt = SavedModelExperimentPrompt::fromJson(object);
        EXPECT_EQ(prompt.has_value(), c.reads) << c.name;
        // a list with that record in it reads whole or not at all
        const QByteArray list = QJsonDocument(QJsonArray { validSavedPromptObject(), object }).toJson();
        // The first element is complete, so when the list does not read, the changed record alone
        // is the cause.
        EXPECT_EQ(ModelExperimentStoredList::decode<SavedModelExperimentPrompt>(list).has_value(), c.reads) << c.name;
    }
}

// Follows one record through fromJson and toJson, to show which differences in the input survive a
// rewrite and which are brought to one form.
TEST(SavedModelExperimentPrompt, ALowerCaseIdIsWrittenUpperCaseANullDefaultLeftOutAndAnUnknownOneKept)
{
    QJsonObject object = validSavedPromptObject();
    object.insert(QStringLiteral("id"), QStringLiteral("8c1d2e3f-4a5b-4c6d-8e7f-9012a3b4c5d6"));
    object.insert(QStringLiteral("defaultModelKindRaw"), QJsonValue(QJsonValue::Null));
    const auto prompt = SavedModelExperimentPrompt::fromJson(object);
    ASSERT_TRUE(prompt);
    const QJsonObject written = prompt->toJson();
    // QString compares letter case, and QUuid::toString gives lower case, so toJson has to raise
    // the id itself for this to hold.
    EXPECT_EQ(written.value(QStringLiteral("id")).toString(), QStringLiteral("8C1D2E3F-4A5B-4C6D-8E7F-9012A3B4C5D6"));
    // A null that was read becomes an absent key, so null and absent can no longer be told apart
    // after one rewrite.
    EXPECT_FALSE(written.contains(QStringLiteral("defaultModelKindRaw")));

    // insert replaces the null set above in the same object; the id stays lower-case.
    object.insert(QStringLiteral("defaultModelKindRaw"), QStringLiteral("llama_99b"));
    // The name comes back letter for letter, so a model name this build does not know is not lost
    // when the list is saved again.
    EXPECT_EQ(
        SavedModelExperimentPrompt::fromJson(object)->toJson().value(QStringLiteral("defaultModelKindRaw")).toString(),
        QStringLiteral("llama_99b"));
}

TEST(SavedModelExperimentPrompt, ListsThatAreNotArraysOfObjectsDoNotRead)
{
    // Four ways to fail: valid JSON that is not an array, an array whose element is not an object,
    // text that does not parse, and no bytes at all.
    for (const QByteArray& data : { QByteArray("{}"), QByteArray("[1]"), QByteArray("not json"), QByteArray() }) {
        EXPECT_FALSE(ModelExperimentStoredList::decode<SavedModelExperimentPrompt>(data)) << data.toStdString();
    }
    // An empty array is a result, not a failure: the optional holds a list with nothing in it.
    // Callers can thus tell "nothing saved" from "could not be read".
    const auto empty = ModelExperimentStoredList::decode<SavedModelExperimentPrompt>("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}
