#include "Audio/WavFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

// Replays the fuzzing corpus (fuzz/corpus/WavByteReader, grown by the libFuzzer target) through the
// reader that callers use: every input reads or is rejected cleanly, within the input's size.
TEST(WavFile, ReadsOrRejectsEveryFuzzCorpusInput)
{
    const QDir corpus(QStringLiteral(VS_SOURCE_DIR "/fuzz/corpus/WavByteReader"));
    const QStringList names = corpus.entryList(QDir::Files);
    ASSERT_GE(names.size(), 10) << corpus.absolutePath().toStdString();
    int accepted = 0;
    int rejected = 0;
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray data = file.readAll();
        const auto samples = WavFile::deserializeArchivedAudioBuffer(data);
        if (!samples) {
            EXPECT_EQ(samples.error(), AudioRecorderPersistenceError::invalidSerializedAudioData) << name.toStdString();
            ++rejected;
            continue;
        }
        ++accepted;
        const bool isWAV = data.startsWith("RIFF");
        EXPECT_LE(qsizetype(samples->size()), isWAV ? data.size() / 2 : data.size() / 4) << name.toStdString();
    }
    // The seeds hold both kinds.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
}
