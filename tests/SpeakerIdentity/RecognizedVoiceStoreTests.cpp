/*
 * Runs RecognizedVoiceStore against real files in a temporary folder and checks what it writes,
 * how it orders voices and what it refuses. Voices go in through upsert() and come back through
 * loadProfiles(), while the raw index file is read beside them to tell the stored order from the
 * loaded one. Other tests write the index themselves, past the store, to feed it hand-made or
 * damaged JSON. Failures must come back as an error and, for an upsert, leave the bytes on disk
 * unchanged.
 */
#include "SpeakerIdentity/RecognizedVoiceStore.h"

#include "Support/AtomicFile.h"

#include "support/FileContents.h"
#include "support/FileMode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

QDateTime at(qint64 millisecondsSince1970)
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSince1970, Qt::UTC);
}

// Each call draws a new UUID, so upserting two results adds two voices; to replace one, a test has
// to change and upsert the same object. The value 0.1f / 3.0f has no short decimal form, so
// comparing loaded voices also shows that floats survive the JSON text exactly.
RecognizedVoiceProfile voice(const char* name, qint64 updated, qint64 created = 1'700'000'000'000)
{
    return RecognizedVoiceProfile { QUuid::createUuid(), QString::fromLatin1(name), false, { 0.6f, -0.8f, 0.1f / 3.0f },
        1, at(created), at(updated), QStringLiteral("hello") };
}

// Gives the names in file order, without the sorting that loadProfiles() applies.
QStringList storedNames(const QString& path)
{
    QStringList names;
    for (const QJsonValue& value : QJsonDocument::fromJson(fileContents(path)).array()) {
        names.append(value[QStringLiteral("displayName")].toString());
    }
    return names;
}

QStringList names(const QList<RecognizedVoiceProfile>& voices)
{
    QStringList result;
    for (const auto& voice : voices) {
        result.append(voice.displayName);
    }
    return result;
}

} // namespace

TEST(RecognizedVoiceStore, FirstUpsertCreatesAPrivateFolderAndAOneElementArray)
{
    QTemporaryDir root;
    // Neither data nor recognized-voices exists yet: loading gives an empty list, not an error,
    // and the first upsert has to create both levels.
    const RecognizedVoiceStore store(root.filePath(QStringLiteral("data/recognized-voices")));
    EXPECT_EQ(store.loadProfiles().value(), QList<RecognizedVoiceProfile>());
    const RecognizedVoiceProfile first = voice("Ada", 1'700'000'000'123);
    ASSERT_TRUE(store.upsert(first).has_value());

    // The modes are octal: access for the owner alone, to the folder and to the file.
    EXPECT_EQ(fileMode(store.directoryPath()), 0700);
    EXPECT_EQ(fileMode(store.indexPath()), 0600);
    EXPECT_TRUE(store.indexPath().endsWith(QStringLiteral("/recognized-voices/recognized-voices.json")));
    const QByteArray text = fileContents(store.indexPath());
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(text).array().size(), 1);
    EXPECT_EQ(store.loadProfiles().value(), QList<RecognizedVoiceProfile> { first });
}

TEST(RecognizedVoiceStore, ReplacingByIdKeepsTheOthersSortedAndTheNextLoadSortsItIn)
{
    QTemporaryDir root;
    const RecognizedVoiceStore store(root.path());
    RecognizedVoiceProfile oldest = voice("oldest", 1000);
    for (const auto& profile : { voice("middle", 2000), oldest, voice("newest", 3000) }) {
        ASSERT_TRUE(store.upsert(profile).has_value());
    }
    oldest.displayName = QStringLiteral("renamed");
    oldest.updatedAt = at(2500);
    ASSERT_TRUE(store.upsert(oldest).has_value());

    // The replacement keeps the old record's place, so the file still has it last although 2500 is
    // later than 2000. The next load sorts by update time, newest first: 3000, 2500, 2000.
    EXPECT_EQ(storedNames(store.indexPath()), (QStringList { "newest", "middle", "renamed" }));
    EXPECT_EQ(names(store.loadProfiles().value()), (QStringList { "newest", "renamed", "middle" }));
}

TEST(RecognizedVoiceStore, EqualUpdateTimesPutTheNewerCreationFirstAndKeepTiesInOrder)
{
    QTemporaryDir root;
    const RecognizedVoiceStore store(root.path());
    // The first pair ties on update time and is decided by creation, 200 before 100. The twins tie
    // on both, so they must stay in the order they were upserted.
    for (const auto& profile : { voice("older", 5000, 100), voice("newer", 5000, 200), voice("twin a", 4000, 50),
             voice("twin b", 4000, 50) }) {
        ASSERT_TRUE(store.upsert(profile).has_value());
    }
    EXPECT_EQ(names(store.loadProfiles().value()), (QStringList { "newer", "older", "twin a", "twin b" }));
}

TEST(RecognizedVoiceStore, ABrokenFileFailsTheLoadAndTheUpsertLeavesItAsItWas)
{
    QTemporaryDir root;
    const RecognizedVoiceStore store(root.path());
    ASSERT_TRUE(store.upsert(voice("Ada", 1000)).has_value());
    ASSERT_TRUE(store.upsert(voice("Bob", 2000)).has_value());
    QJsonArray array = QJsonDocument::fromJson(fileContents(store.indexPath())).array();
    QJsonObject second = array[1].toObject();
    second.remove(QStringLiteral("evidenceTranscript"));
    array[1] = second;
    const QByteArray broken = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QFile file(store.indexPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(broken);
    // QFile buffers its writes, so the file must be closed before the store reads it.
    file.close();

    const auto loaded = store.loadProfiles();
    ASSERT_FALSE(loaded.has_value());
    // The error names the missing key.
    EXPECT_TRUE(loaded.error().contains(QStringLiteral("evidenceTranscript")));
    // The new voice is valid; it is the unreadable list that stops the upsert. Writing anyway
    // would lose the records already in the file.
    EXPECT_FALSE(store.upsert(voice("Cy", 3000)).has_value());
    EXPECT_EQ(fileContents(store.indexPath()), broken);
}

TEST(RecognizedVoiceStore, AVoiceJsonCannotCarryFailsAndWritesNothing)
{
    QTemporaryDir root;
    const RecognizedVoiceStore store(root.path());
    ASSERT_TRUE(store.upsert(voice("Ada", 1000)).has_value());
    const QByteArray before = fileContents(store.indexPath());
    // JSON has no number for NaN or infinity, so the store has to refuse the voice before it
    // replaces the file.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        RecognizedVoiceProfile broken = voice("Bob", 2000);
        broken.embedding[1] = bad;
        EXPECT_FALSE(store.upsert(broken).has_value());
        EXPECT_EQ(fileContents(store.indexPath()), before);
    }
    EXPECT_EQ(store.loadProfiles().value().size(), 1);
}

TEST(RecognizedVoiceStore, AHandWrittenFileLoadsAndIsWrittenBackEqual)
{
    QTemporaryDir root;
    const RecognizedVoiceStore store(root.path());
    const QByteArray handWritten
        = R"([{"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","displayName":"Ada","isMe":true,)"
          R"("embedding":[0.1,-0.25,0.3333333432674408,1e-7],"updateCount":3,)"
          R"("createdAt":700000000.123,"updatedAt":700000100.5,"evidenceTranscript":"hi there"}])";
    // Written past the store, so the text keeps forms the store itself would not produce, such as
    // the lower-case id.
    ASSERT_TRUE(AtomicFile::write(store.indexPath(), handWritten).has_value());

    const auto loaded = store.loadProfiles();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    ASSERT_EQ(loaded->size(), 1);
    const RecognizedVoiceProfile ada = loaded->first();
    EXPECT_EQ(ada.id, QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    EXPECT_TRUE(ada.isMe);
    // JSON numbers are read as doubles and narrowed: 0.3333333432674408 is the double value of
    // 1.0f / 3.0f, so exact comparison holds.
    EXPECT_EQ(ada.embedding, (std::vector<float> { 0.1f, -0.25f, 1.0f / 3.0f, 1e-7f }));
    EXPECT_EQ(ada.updateCount, 3);
    // File times are seconds counted from 978307200 s after the Unix epoch. So 700000000.123
    // becomes 1678307200123 ms, with the fraction kept to the millisecond.
    EXPECT_EQ(ada.createdAt, at((978307200LL + 700000000LL) * 1000 + 123));
    EXPECT_EQ(ada.updatedAt, at((978307200LL + 700000100LL) * 1000 + 500));

    ASSERT_TRUE(store.upsert(ada).has_value());
    const QByteArray written = fileContents(store.indexPath());
    // An id read in lower case is written in upper case, and the count is written without a
    // fraction.
    EXPECT_TRUE(written.contains("\"id\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\""));
    EXPECT_TRUE(written.contains("\"updateCount\":3"));
    EXPECT_EQ(store.loadProfiles().value(), QList<RecognizedVoiceProfile> { ada });
}

TEST(RecognizedVoiceStore, RefusesARecordWithAWrongTypeOrAFractionalCount)
{
    QTemporaryDir root;
    const RecognizedVoiceStore store(root.path());
    const QByteArray valid
        = R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","displayName":"Ada","isMe":false,"embedding":[0.5],)"
          R"("updateCount":1,"createdAt":1,"updatedAt":2,"evidenceTranscript":""})";
    // Each left side must occur literally in the valid record. If it did not, nothing would be
    // replaced, the record would load and the check would fail.
    const QList<std::pair<const char*, const char*>> breaks {
        { "\"updateCount\":1", "\"updateCount\":1.5" },
        { "\"isMe\":false", "\"isMe\":0" },
        { "[0.5]", "[\"0.5\"]" },
        { "\"createdAt\":1", "\"createdAt\":\"1\"" },
        { "0A1B2C3D-4E5F", "not-a-uuid" },
    };
    // The untouched record has to load first, which shows that the later refusals come from the
    // replacement alone.
    ASSERT_TRUE(AtomicFile::write(store.indexPath(), "[" + valid + "]").has_value());
    ASSERT_TRUE(store.loadProfiles().has_value());
    for (const auto& [from, to] : breaks) {
        QByteArray broken = valid;
        broken.replace(from, to);
        ASSERT_TRUE(AtomicFile::write(store.indexPath(), "[" + broken + "]").has_value());
        EXPECT_FALSE(store.loadProfiles().has_value()) << to;
    }
}
