// Card files under ".indexes/_cards": names, atomic writes, listing and the currency test.
#include "Indexing/MeetingCardStore.h"

#include "support/FileContents.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a small card whose title is its path. The default time is a whole second, because the
// file stores times without fractions and a card with milliseconds would not compare equal after a
// round trip.
MeetingCard card(const QString& meetingPath, const QDateTime& modified = QDateTime::fromSecsSinceEpoch(1'784'000'000))
{
    MeetingCard card;
    card.meetingPath = meetingPath;
    card.title = meetingPath;
    card.scannedKinds = { QStringLiteral("people") };
    card.sourceModifiedAt = modified.toUTC();
    card.generatedAt = modified.toUTC();
    return card;
}

// Creates a note with a chosen modification time. An ASSERT here leaves only this helper, not the
// calling test, which goes on after the failure is recorded.
void writeNote(const QString& path, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("note");
    file.close();
    // The file is closed first so that the pending write can't move the time afterwards. It is
    // reopened for reading and writing because WriteOnly alone would empty it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

TEST(MeetingCardStore, FileNames)
{
    // Each "/" of the meeting path becomes "__", and ".json" is added after the note's own ".md",
    // so all cards lie side by side in one folder.
    EXPECT_EQ(MeetingCardStore::cardURL(QStringLiteral("/a"), QStringLiteral("2026-07-16/weekly-sync.md")),
        QStringLiteral("/a/.indexes/_cards/2026-07-16__weekly-sync.md.json"));
    EXPECT_EQ(MeetingCardStore::cardURL(QStringLiteral("/a"), QStringLiteral("Reads/2026/x.md")),
        QStringLiteral("/a/.indexes/_cards/Reads__2026__x.md.json"));
    EXPECT_EQ(MeetingCardStore::cardURL(QStringLiteral("/a"), QStringLiteral("loose.md")),
        QStringLiteral("/a/.indexes/_cards/loose.md.json"));
}

TEST(MeetingCardStore, WritesAndReadsInAFreshArchive)
{
    QTemporaryDir dir;
    const MeetingCard stored = card(QStringLiteral("2026-07-16/weekly-sync.md"));
    // The temporary folder is empty, so writing has to create ".indexes/_cards" itself.
    ASSERT_TRUE(MeetingCardStore::write(stored, dir.path()).has_value());
    // Looks at the raw bytes to pin the stored form: UTC, whole seconds, and a space after the
    // colon.
    EXPECT_TRUE(fileContents(MeetingCardStore::cardURL(dir.path(), stored.meetingPath))
                    .contains("\"sourceModifiedAt\": \"2026-07-14T03:33:20Z\""));
    EXPECT_EQ(MeetingCardStore::read(dir.path(), stored.meetingPath), stored);
    EXPECT_EQ(MeetingCardStore::read(dir.path(), QStringLiteral("2026-07-16/other.md")), std::nullopt);
}

TEST(MeetingCardStore, ACardIsOnlyHandedOutForItsOwnMeeting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(MeetingCardStore::write(card(QStringLiteral("a__b/c.md")), dir.path()).has_value());
    // Both paths flatten to "a__b__c.md.json", so the two meetings share one file.
    EXPECT_EQ(MeetingCardStore::cardURL(dir.path(), QStringLiteral("a/b__c.md")),
        MeetingCardStore::cardURL(dir.path(), QStringLiteral("a__b/c.md")));
    // The file exists but holds the other meeting's path. Reading compares that path with the one
    // asked for and gives nothing on a mismatch.
    EXPECT_EQ(MeetingCardStore::read(dir.path(), QStringLiteral("a/b__c.md")), std::nullopt);
    // Writing the second card replaces the first, which is why the first can't be read at the end.
    ASSERT_TRUE(MeetingCardStore::write(card(QStringLiteral("a/b__c.md")), dir.path()).has_value());
    EXPECT_EQ(
        MeetingCardStore::read(dir.path(), QStringLiteral("a/b__c.md"))->meetingPath, QStringLiteral("a/b__c.md"));
    EXPECT_EQ(MeetingCardStore::read(dir.path(), QStringLiteral("a__b/c.md")), std::nullopt);
}

TEST(MeetingCardStore, ListsReadableJsonCardsSortedByPath)
{
    QTemporaryDir dir;
    // A cards folder that does not exist yet counts as an empty list.
    EXPECT_TRUE(MeetingCardStore::allCards(dir.path()).isEmpty());
    // Written in reverse order, so that the order of writing can't pass for sorting.
    for (const char* path : { "2026-07-17/b.md", "2026-07-16/a.md" }) {
        ASSERT_TRUE(MeetingCardStore::write(card(QString::fromUtf8(path)), dir.path()).has_value());
    }
    const QString folder = MeetingCardStore::cardsRoot(dir.path());
    // The copy holds a readable card and is listed, so a.md appears twice: listing goes by what
    // the files contain and does not remove duplicates. The next two copies are skipped for their
    // names, as the ".json" ending is matched with its case.
    QFile::copy(MeetingCardStore::cardURL(dir.path(), QStringLiteral("2026-07-16/a.md")),
        folder + QStringLiteral("/copy.json"));
    QFile::copy(MeetingCardStore::cardURL(dir.path(), QStringLiteral("2026-07-16/a.md")),
        folder + QStringLiteral("/upper.JSON"));
    QFile::copy(
        MeetingCardStore::cardURL(dir.path(), QStringLiteral("2026-07-16/a.md")), folder + QStringLiteral("/none"));
    QFile junk(folder + QStringLiteral("/junk.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Valid JSON, but without the keys a card needs. The file is passed over and the other cards
    // are still listed.
    junk.write("{\"version\": 2}");
    junk.close();
    QStringList paths;
    for (const MeetingCard& c : MeetingCardStore::allCards(dir.path())) {
        paths.append(c.meetingPath);
    }
    EXPECT_EQ(paths,
        (QStringList {
            QStringLiteral("2026-07-16/a.md"), QStringLiteral("2026-07-16/a.md"), QStringLiteral("2026-07-17/b.md") }));
}

TEST(MeetingCardStore, CurrencyTable)
{
    QTemporaryDir dir;
    const QString note = dir.filePath(QStringLiteral("2026-07-16/a.md"));
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1'784'000'000'000);
    writeNote(note, modified);
    // A card is current if its version is exactly 2 and its time is less than one second from the
    // note's, in either direction: 900 ms passes, 1000 ms does not. The tolerance is needed
    // because a stored card has lost the fraction of its second.
    const struct {
        qint64 version;
        qint64 offsetMs;
        bool current;
    } cases[] = { { 2, 0, true }, { 2, 900, true }, { 2, -900, true }, { 2, 1000, false }, { 2, -1000, false },
        { 1, 0, false }, { 3, 0, false } };
    for (const auto& c : cases) {
        // The offset moves the time in the card; the note on disk stays as it is for all rows.
        MeetingCard stored = card(QStringLiteral("2026-07-16/a.md"), modified.addMSecs(c.offsetMs));
        stored.version = c.version;
        EXPECT_EQ(MeetingCardStore::isCurrent(stored, note), c.current) << c.version << " " << c.offsetMs;
    }
    // With no note to compare against, a card is not current.
    EXPECT_FALSE(
        MeetingCardStore::isCurrent(card(QStringLiteral("x"), modified), dir.filePath(QStringLiteral("gone.md"))));
}
