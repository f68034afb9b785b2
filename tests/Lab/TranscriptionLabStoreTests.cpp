#include "Lab/TranscriptionLabStore.h"

#include "Support/UuidString.h"

#include "support/FileMode.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TranscriptionLabEntry entryNamed(const QString& raw)
{
    TranscriptionLabEntry entry;
    entry.id = QUuid::createUuid();
    entry.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    entry.audioFileName = UuidString::from(entry.id) + QStringLiteral(".wav");
    entry.audioDuration = 0.05;
    entry.rawTranscription = raw;
    entry.speechModelID = QStringLiteral("openai_whisper-small.en");
    entry.cleanupModelName = QStringLiteral("Cleanup disabled");
    return entry;
}

}  // namespace

TEST(TranscriptionLabStore, InsertKeepsTheAudioAndTheEntryNewestFirstWithinItsLimit)
{
    QTemporaryDir folder;
    TranscriptionLabStore store(folder.filePath(QStringLiteral("lab")), 2);
    std::vector<TranscriptionLabEntry> entries;
    for (const char* raw : {"one", "two", "three"}) {
        entries.push_back(entryNamed(QString::fromLatin1(raw)));
        TranscriptionLabStageTimings timings;
        timings.transcriptionDuration = 0.5;
        ASSERT_TRUE(store.insert(entries.back(), QByteArray("RIFF") + raw, timings).has_value());
    }
    const QJsonArray stored = store.storedEntries();
    ASSERT_EQ(stored.size(), 2);
    const QJsonObject newest = stored.at(0).toObject();
    EXPECT_EQ(newest.value(QStringLiteral("entry")).toObject(), entries[2].toJson());
    EXPECT_EQ(newest.value(QStringLiteral("stageTimings")).toObject(), (QJsonObject{{QStringLiteral("transcriptionDuration"), 0.5}}));
    EXPECT_EQ(stored.at(1).toObject().value(QStringLiteral("entry")).toObject().value(QStringLiteral("rawTranscription")).toString(),
              QStringLiteral("two"));
    // the oldest entry's audio went with it; the others stay, readable by their owner only
    EXPECT_FALSE(QFile::exists(store.directoryPath() + QLatin1Char('/') + entries[0].audioFileName));
    QFile audio(store.directoryPath() + QLatin1Char('/') + entries[2].audioFileName);
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    EXPECT_EQ(audio.readAll(), QByteArray("RIFFthree"));
    EXPECT_EQ(fileMode(audio.fileName()), 0600);
}

TEST(TranscriptionLabStore, AnEntryWithoutAPlainFileNameIsRefusedAndWritesNothing)
{
    QTemporaryDir folder;
    TranscriptionLabStore store(folder.filePath(QStringLiteral("lab")));
    for (const QString& name : {QString(), QStringLiteral("../escape.wav"), QStringLiteral(".hidden")}) {
        auto entry = entryNamed(QStringLiteral("x"));
        entry.audioFileName = name;
        EXPECT_FALSE(store.insert(entry, QByteArray("RIFF"), {}).has_value()) << name.toStdString();
    }
    EXPECT_TRUE(store.storedEntries().isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("escape.wav"))));
}

TEST(TranscriptionLabEntry, WritesEveryFieldUnderItsNameAndTheWindowTextAsWindowContents)
{
    auto entry = entryNamed(QStringLiteral("raw"));
    entry.windowContext = OCRContext{QStringLiteral("Inbox")};
    entry.correctedTranscription = QStringLiteral("Raw.");
    entry.cleanupUsedFallback = true;
    const QJsonObject json = entry.toJson();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), UuidString::from(entry.id));
    EXPECT_EQ(json.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-01T09:00:00.000Z"));
    EXPECT_EQ(json.value(QStringLiteral("windowContents")).toString(), QStringLiteral("Inbox"));
    EXPECT_EQ(json.value(QStringLiteral("correctedTranscription")).toString(), QStringLiteral("Raw."));
    EXPECT_TRUE(json.value(QStringLiteral("cleanupUsedFallback")).toBool());
    EXPECT_FALSE(json.contains(QStringLiteral("diarizationSummary")));
    EXPECT_EQ(json.keys().size(), 13);
}
