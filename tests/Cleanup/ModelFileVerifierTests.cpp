// The verification of model files on disk: digests remembered beside the file with its size and
// modification time, so that a launch trusts an unchanged file without reading it again.
#include "Cleanup/ModelFileVerifier.h"

#include "CleanupTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace cleanuptest;

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Replaces the content in place and puts the modification time back, as a change that leaves
// size and time alone would.
void replaceKeepingStamp(const QString& path, const QByteArray& content)
{
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_TRUE(writeFile(path, content));
    const struct timespec times[2] = { before.st_atim, before.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

TEST(ModelFileVerifier, ALaunchTrustsTheRecordOfAnUnchangedFileAndHashesAChangedOneAgain)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/model.gguf");
    const QByteArray original = QByteArray("weights ").repeated(1000);
    ASSERT_TRUE(writeFile(path, original));
    ASSERT_TRUE(ModelFileVerifier::isVerifiedFile(path, original.size(), sha256Of(original)));
    ASSERT_TRUE(QFileInfo::exists(ModelFileVerifier::verificationRecordPath(path)));

    // a new launch: nothing in memory. The unchanged file is answered from the record.
    ModelFileVerifier::clearCache();
    EXPECT_EQ(ModelFileVerifier::cachedDigest(path), sha256Of(original));
    EXPECT_EQ(ModelFileVerifier::cachedVerdict(path, original.size(), sha256Of(original)), true);

    // content swapped behind the file's back with the same size and modification time: its
    // status-change time moved, so neither memory nor the record answers for it
    QByteArray swapped = original;
    swapped[5] = '#';
    replaceKeepingStamp(path, swapped);
    EXPECT_EQ(ModelFileVerifier::cachedDigest(path), std::nullopt);
    EXPECT_EQ(ModelFileVerifier::cachedVerdict(path, original.size(), sha256Of(original)), std::nullopt);
    EXPECT_FALSE(ModelFileVerifier::isVerifiedFile(path, original.size(), sha256Of(original)));

    // a new modification time: the record no longer applies and the file is read again
    ModelFileVerifier::clearCache();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(1), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(ModelFileVerifier::cachedDigest(path), std::nullopt);
    EXPECT_FALSE(ModelFileVerifier::isVerifiedFile(path, original.size(), sha256Of(original)));
    EXPECT_EQ(ModelFileVerifier::cachedDigest(path), sha256Of(swapped));

    // a new size: the same
    ModelFileVerifier::clearCache();
    ASSERT_TRUE(writeFile(path, original + "!"));
    EXPECT_EQ(ModelFileVerifier::cachedDigest(path), std::nullopt);
}

// A model replaced by garbage of the same size and time stamp, then the good file put back the
// same way: the garbage's digest was never recorded, and the good file passes at the next launch.
TEST(ModelFileVerifier, ADamagedFilesDigestIsNeverRecordedSoTheGoodFilePutBackPasses)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/model.gguf");
    const QByteArray good = QByteArray("weights ").repeated(1000);
    const QByteArray garbage(good.size(), 'x');
    ASSERT_TRUE(writeFile(path, good));
    ASSERT_TRUE(ModelFileVerifier::isVerifiedFile(path, good.size(), sha256Of(good)));
    const QString record = ModelFileVerifier::verificationRecordPath(path);
    QFile recordFile(record);
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const QByteArray goodRecord = recordFile.readAll();
    recordFile.close();

    replaceKeepingStamp(path, garbage);
    ModelFileVerifier::clearCache();
    EXPECT_FALSE(ModelFileVerifier::isVerifiedFile(path, good.size(), sha256Of(good)));
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(recordFile.readAll().contains(sha256Of(garbage).toLatin1()))
        << "the garbage's digest went into the record";
    recordFile.close();

    replaceKeepingStamp(path, good);
    ModelFileVerifier::clearCache();
    EXPECT_TRUE(ModelFileVerifier::isVerifiedFile(path, good.size(), sha256Of(good))) << "the good file is refused";
    ModelFileVerifier::clearCache();
    EXPECT_EQ(ModelFileVerifier::cachedVerdict(path, good.size(), sha256Of(good)), true) << "and recorded again";
    EXPECT_NE(goodRecord, QByteArray());
}

// Hashing a file without knowing the digest it should have writes no record.
TEST(ModelFileVerifier, AHashWithoutAnExpectedDigestWritesNoRecord)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/model.gguf");
    ASSERT_TRUE(writeFile(path, "weights"));
    EXPECT_EQ(ModelFileVerifier::sha256Hex(path, QString()), sha256Of("weights"));
    EXPECT_EQ(ModelFileVerifier::sha256Hex(path, QString(64, QLatin1Char('0'))), sha256Of("weights"));
    EXPECT_FALSE(QFileInfo::exists(ModelFileVerifier::verificationRecordPath(path)));
    EXPECT_EQ(ModelFileVerifier::sha256Hex(path, sha256Of("weights")), sha256Of("weights"));
    EXPECT_TRUE(QFileInfo::exists(ModelFileVerifier::verificationRecordPath(path)));
}

TEST(ModelFileVerifier, AnUnchangedGigabyteModelIsTrustedWithoutReadingIt)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/large.gguf");
    const qint64 size = qint64(1) << 30;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size)); // sparse: no blocks written
    }
    // a digest that is not the content's: only an answer taken from the record can match it
    const QString recorded = QString(64, QLatin1Char('a'));
    ModelFileVerifier::remember(path, recorded);
    ModelFileVerifier::clearCache();
    EXPECT_TRUE(ModelFileVerifier::isVerifiedFile(path, size, recorded));
    EXPECT_FALSE(ModelFileVerifier::isVerifiedFile(path, size - 1, recorded));
}

TEST(ModelFileVerifier, ARecordThatIsDamagedOrNamesAnotherFileIsIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/model.gguf");
    const QByteArray content("weights");
    ASSERT_TRUE(writeFile(path, content));
    const QString record = ModelFileVerifier::verificationRecordPath(path);
    const QByteArray texts[] = {
        "not json",
        R"({"size":"7","modifiedNanoseconds":"1","sha256":")" + sha256Of(content).toLatin1() + "\"}",
        R"({"size":"7","sha256":")" + sha256Of(content).toLatin1() + "\"}",
        R"({"size":"7","modifiedNanoseconds":"x","sha256":"ZZ"})",
        // a record of the older kind, with size and modification time only
        R"({"size":"7","modifiedNanoseconds":")"
            + QByteArray::number(qint64(QFileInfo(path).lastModified().toMSecsSinceEpoch()) * 1000000)
            + R"(","sha256":")" + sha256Of(content).toLatin1() + "\"}",
    };
    for (const QByteArray& text : texts) {
        ModelFileVerifier::clearCache();
        ASSERT_TRUE(writeFile(record, text));
        EXPECT_EQ(ModelFileVerifier::cachedDigest(path), std::nullopt) << text.constData();
        EXPECT_EQ(ModelFileVerifier::cachedVerdict(path, content.size(), sha256Of(content)), std::nullopt)
            << text.constData();
    }
    // hashing replaces a damaged record
    EXPECT_TRUE(ModelFileVerifier::isVerifiedFile(path, content.size(), sha256Of(content)));
    ModelFileVerifier::clearCache();
    EXPECT_EQ(ModelFileVerifier::cachedDigest(path), sha256Of(content));
}
