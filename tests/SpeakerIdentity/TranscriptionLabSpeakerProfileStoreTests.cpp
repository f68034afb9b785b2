/*
 * Exercises a store that keeps one JSON array of speaker profiles per recording, using real files
 * in temporary folders. Profiles go in through upsert, or as raw bytes through AtomicFile::write
 * when a test needs content that upsert would not produce. They come back through loadProfiles for
 * one recording or loadAllProfiles for the folder. Some checks read the file itself, because the
 * order of the stored array differs from the sorted order a load returns.
 */
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"

#include "Support/AtomicFile.h"
#include "Support/UuidString.h"
#include "support/FileContents.h"
#include "support/FileMode.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Written in lower case so that the upper-case file name and JSON id checked below must come from
// the store. entryA sorts before entryB.
const QUuid entryA = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid entryB = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002"));

// Equal arguments give equal profiles, so a loaded profile can be compared with one built afresh.
// The display name follows from the speaker: "S1" gives "Name of S1".
TranscriptionLabSpeakerProfile profile(
    const QUuid& entry, const char* speaker, std::optional<QUuid> voice = std::nullopt)
{
    return TranscriptionLabSpeakerProfile { entry, QString::fromLatin1(speaker),
        QStringLiteral("Name of ") + QString::fromLatin1(speaker), false, voice, QStringLiteral("said something") };
}

// Keeps the list's order, so one comparison checks both which speakers are there and how they are
// sorted.
QStringList speakers(const QList<TranscriptionLabSpeakerProfile>& profiles)
{
    QStringList result;
    for (const auto& stored : profiles) {
        result.append(stored.speakerID);
    }
    return result;
}

} // namespace

TEST(TranscriptionLabSpeakerProfileStore, FirstUpsertCreatesAPrivateFolderAndAFileNamedByTheUpperCaseId)
{
    QTemporaryDir root;
    // QTemporaryDir makes only the root, so "profiles" does not exist yet. Both loads must answer
    // an empty list rather than an error, and the first upsert has to create the folder.
    const TranscriptionLabSpeakerProfileStore store(root.filePath(QStringLiteral("profiles")));
    EXPECT_EQ(store.loadProfiles(entryA).value(), QList<TranscriptionLabSpeakerProfile>());
    EXPECT_EQ(store.loadAllProfiles().value(), QList<TranscriptionLabSpeakerProfile>());
    ASSERT_TRUE(store.upsert(profile(entryA, "Speaker 1")).has_value());

    const QString path = store.directoryPath() + QStringLiteral("/AAAAAAAA-0000-4000-8000-000000000001.json");
    EXPECT_EQ(store.profilesPath(entryA), path);
    EXPECT_EQ(fileMode(store.directoryPath()), 0700);
    EXPECT_EQ(fileMode(path), 0600);
    const QJsonArray array = QJsonDocument::fromJson(fileContents(path)).array();
    ASSERT_EQ(array.size(), 1);
    // A profile without a voice has no such key at all, rather than a null.
    EXPECT_FALSE(array[0].toObject().contains(QStringLiteral("recognizedVoiceID")));
    EXPECT_EQ(array[0][QStringLiteral("entryID")].toString(), UuidString::from(entryA));
    EXPECT_EQ(
        store.loadProfiles(entryA).value(), QList<TranscriptionLabSpeakerProfile> { profile(entryA, "Speaker 1") });
}

TEST(TranscriptionLabSpeakerProfileStore, SpeakersSortByNumberIgnoringCase)
{
    QTemporaryDir root;
    const TranscriptionLabSpeakerProfileStore store(root.path());
    // Saved out of order on purpose. Compared as plain text, "Speaker 10" would come before
    // "Speaker 2", and "speaker 3" would come after every capitalised name.
    for (const char* speaker : { "Speaker 10", "speaker 3", "Speaker 2", "Speaker 1" }) {
        ASSERT_TRUE(store.upsert(profile(entryA, speaker)).has_value());
    }
    EXPECT_EQ(speakers(store.loadProfiles(entryA).value()),
        (QStringList { "Speaker 1", "Speaker 2", "speaker 3", "Speaker 10" }));
}

TEST(TranscriptionLabSpeakerProfileStore, ReplacingASpeakerLeavesOtherRecordingsAlone)
{
    QTemporaryDir root;
    const TranscriptionLabSpeakerProfileStore store(root.path());
    for (const auto& stored :
        { profile(entryA, "S1"), profile(entryA, "S2"), profile(entryA, "S3"), profile(entryB, "S1") }) {
        ASSERT_TRUE(store.upsert(stored).has_value());
    }
    // Taken before the replacement, so the last check can show that the other recording's file
    // kept the same bytes, although it also has a speaker "S1".
    const QByteArray otherRecording = fileContents(store.profilesPath(entryB));
    // Entry and speaker match a stored profile while voice, name and flag differ, so this upsert
    // must replace and not add.
    TranscriptionLabSpeakerProfile renamed = profile(entryA, "S1", QUuid::createUuid());
    renamed.displayName = QStringLiteral("Ada");
    renamed.isMe = true;
    ASSERT_TRUE(store.upsert(renamed).has_value());

    // Read from the raw JSON, since loadProfiles sorts and would hide the stored order.
    QStringList stored;
    for (const QJsonValue& value : QJsonDocument::fromJson(fileContents(store.profilesPath(entryA))).array()) {
        stored.append(value[QStringLiteral("speakerID")].toString());
    }
    // The replaced profile moves to the end: S1, S2, S3 becomes S2, S3, S1 in the file, while a
    // load still gives S1 first.
    EXPECT_EQ(stored, (QStringList { "S2", "S3", "S1" }));
    const auto loaded = store.loadProfiles(entryA).value();
    EXPECT_EQ(speakers(loaded), (QStringList { "S1", "S2", "S3" }));
    EXPECT_EQ(loaded[0], renamed);
    EXPECT_EQ(fileContents(store.profilesPath(entryB)), otherRecording);
}

TEST(TranscriptionLabSpeakerProfileStore, LoadAllReadsOnlyExactJsonFilesIncludingHiddenOnesInEntryOrder)
{
    QTemporaryDir root;
    const TranscriptionLabSpeakerProfileStore store(root.path());
    // Saved in the reverse of the expected order, both between recordings and within entryB, so
    // the result cannot simply follow the order of writing.
    ASSERT_TRUE(store.upsert(profile(entryB, "Speaker 10")).has_value());
    ASSERT_TRUE(store.upsert(profile(entryB, "Speaker 9")).has_value());
    ASSERT_TRUE(store.upsert(profile(entryA, "S1")).has_value());
    // Has a lower-case id and an explicit null voice, which must load like a missing one.
    const QByteArray hiddenEntry
        = R"([{"entryID":"cccccccc-0000-4000-8000-000000000003","speakerID":"S1","displayName":"C",)"
          R"("isMe":false,"recognizedVoiceID":null,"evidenceTranscript":""}])";
    ASSERT_TRUE(AtomicFile::write(root.filePath(QStringLiteral(".hidden.json")), hiddenEntry).has_value());
    // Neither this file nor the next holds valid JSON, so loading either would make
    // loadAllProfiles fail. Its success shows that the suffix match is case-sensitive and skips
    // both.
    ASSERT_TRUE(AtomicFile::write(root.filePath(QStringLiteral("x.JSON")), "broken").has_value());
    ASSERT_TRUE(AtomicFile::write(root.filePath(QStringLiteral("x.txt")), "broken").has_value());

    const auto all = store.loadAllProfiles();
    ASSERT_TRUE(all.has_value()) << all.error().toStdString();
    // Sorted by the entryID inside the files: by file name, ".hidden.json" would not come after
    // the two named by their ids. Within entryB, 9 precedes 10.
    EXPECT_EQ(speakers(*all), (QStringList { "S1", "Speaker 9", "Speaker 10", "S1" }));
    EXPECT_EQ((*all)[0].entryID, entryA);
    EXPECT_EQ((*all)[3].entryID, QUuid::fromString(QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003")));
    EXPECT_EQ((*all)[3].recognizedVoiceID, std::nullopt);

    // Well-formed JSON, but the id is a number. One unreadable profile fails the whole load
    // instead of being left out of the list.
    ASSERT_TRUE(AtomicFile::write(root.filePath(QStringLiteral("broken.json")), "[{\"entryID\":1}]").has_value());
    EXPECT_FALSE(store.loadAllProfiles().has_value());
}

TEST(TranscriptionLabSpeakerProfileStore, ABrokenRecordingFileRefusesUpsertsAndStaysAsItWas)
{
    QTemporaryDir root;
    const TranscriptionLabSpeakerProfileStore store(root.path());
    // Valid JSON whose profile lacks evidenceTranscript, which is required. The missing
    // recognizedVoiceID alone would be accepted.
    const QByteArray broken
        = R"([{"entryID":"AAAAAAAA-0000-4000-8000-000000000001","speakerID":"S1","displayName":"x","isMe":false}])";
    ASSERT_TRUE(AtomicFile::write(store.profilesPath(entryA), broken).has_value());
    EXPECT_FALSE(store.loadProfiles(entryA).has_value());
    // S2 is not in the file, yet the upsert must still fail: it rewrites the whole array, and
    // would lose the profile it could not read.
    EXPECT_FALSE(store.upsert(profile(entryA, "S2")).has_value());
    EXPECT_EQ(fileContents(store.profilesPath(entryA)), broken);
}

TEST(TranscriptionLabSpeakerProfileStore, AHandWrittenFileLoadsAndIsWrittenBackEqual)
{
    QTemporaryDir root;
    const TranscriptionLabSpeakerProfileStore store(root.path());
    // Mixes what a reader must tolerate: ids in either case, speakers out of order, and a voice
    // that is present in one profile and absent in the other.
    const QByteArray handWritten
        = R"([{"entryID":"aaaaaaaa-0000-4000-8000-000000000001","speakerID":"S2","displayName":"Ada",)"
          R"("isMe":true,"recognizedVoiceID":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","evidenceTranscript":"hi"},)"
          R"({"entryID":"AAAAAAAA-0000-4000-8000-000000000001","speakerID":"S1","displayName":"S1",)"
          R"("isMe":false,"evidenceTranscript":""}])";
    ASSERT_TRUE(AtomicFile::write(store.profilesPath(entryA), handWritten).has_value());
    const auto loaded = store.loadProfiles(entryA);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
    ASSERT_EQ(speakers(*loaded), (QStringList { "S1", "S2" }));
    EXPECT_EQ(
        (*loaded)[1].recognizedVoiceID, QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    EXPECT_TRUE((*loaded)[1].isMe);

    // Saving an unchanged profile still rewrites the file, which turns the lower-case voice id
    // into upper case. The loaded values stay equal, because QUuid ignores the case of its text.
    ASSERT_TRUE(store.upsert((*loaded)[1]).has_value());
    EXPECT_TRUE(fileContents(store.profilesPath(entryA))
                    .contains("\"recognizedVoiceID\":\"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\""));
    EXPECT_EQ(store.loadProfiles(entryA).value(), *loaded);
}
