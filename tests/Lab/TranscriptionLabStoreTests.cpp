/*
 * Exercises the on-disk archive of lab entries through real files in a temporary folder. Each test
 * gets a LabFolder, asks it for a store on that folder, then compares what the store returns with
 * the index, timings and audio files read directly from disk. The direct reads matter because
 * loading entries can itself change files: it prunes short recordings and moves a damaged index
 * aside. The free helpers build entries and turn failed store calls into test failures, so the
 * tests mostly state the expected order and the files that must remain.
 */
#include "Lab/TranscriptionLabStore.h"

#include "Support/AppPaths.h"
#include "Support/UuidString.h"

#include "support/FileMode.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Returns an empty array both for a file that cannot be opened and for an empty one. Tests that
// need to know a file is gone therefore check for existence separately.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file. The assertion needs a void function and leaves only this helper when it
// fails, so the calling test carries on after the recorded failure. The bytes are flushed when the
// QFile is destroyed on return.
void put(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing parent folders, and several tests write below a lab folder
    // that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Every file and folder below `folder` with its bytes and modification time.
QMap<QString, std::pair<QByteArray, QDateTime>> snapshot(const QString& folder)
{
    QMap<QString, std::pair<QByteArray, QDateTime>> files;
    // Hidden entries are included so that a leftover dot file would show up as a difference. The
    // starting folder itself is not part of the result.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A folder is recorded with empty bytes but with its modification time, so adding or
        // removing a file inside a subfolder can be noticed through the folder as well. The time
        // also exposes a file that was rewritten with the same bytes.
        files.insert(path, { info.isFile() ? contents(path) : QByteArray(), info.lastModified() });
    }
    return files;
}

// A folder for one store, which logs into `logLines`.
struct LabFolder {
    // Has to be declared before root, whose initializer calls temp.filePath. The "lab" folder
    // below it is not created here, which lets tests check whether a store creates it.
    QTemporaryDir temp;
    QString root = temp.filePath(QStringLiteral("lab"));
    QStringList logLines;

    TranscriptionLabStore store(int maxEntries = TranscriptionLabStore::defaultMaxEntries)
    {
        // The callback captures this and appends to logLines, so the LabFolder must stay in place
        // for as long as the store can log. Stores made from one LabFolder share its files and its
        // log.
        return TranscriptionLabStore(root, maxEntries, [this](DebugLogCategory category, const QString& line) {
            EXPECT_EQ(category, DebugLogCategory::model);
            logLines << line;
        });
    }

    QString audio(const QString& name) const { return root + QStringLiteral("/audio/") + name; }
    QString index() const { return root + QStringLiteral("/transcription-lab-index.json"); }
    QString timings() const { return root + QStringLiteral("/transcription-lab-timings.json"); }
    // Reads the file without going through the store, so no pruning happens on the way. A missing
    // or malformed file gives an empty array here, just like an empty index.
    QJsonArray rawIndex() const { return QJsonDocument::fromJson(contents(index())).array(); }
    QJsonObject rawTimings() const { return QJsonDocument::fromJson(contents(timings())).object(); }

    // Writes the entries in exactly the order given, with no audio and no timings. This lets tests
    // set up states that insert would not produce, such as an unsorted index or an entry with a
    // path as its audio file name.
    void writeIndex(const QList<TranscriptionLabEntry>& entries) const
    {
        QJsonArray array;
        for (const auto& entry : entries) {
            array.append(entry.toJson());
        }
        put(index(), QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
};

TranscriptionLabEntry entryAt(double createdAt, double audioDuration = 1.0)
{
    // A fresh id on each call keeps entries with equal times distinct, and the audio file name is
    // derived from it, so two entries do not share a file.
    const QUuid id = QUuid::createUuid();
    return TranscriptionLabEntry {
        .id = id,
        .createdAt = createdAt,
        .audioFileName = UuidString::from(id) + QStringLiteral(".wav"),
        .audioDuration = audioDuration,
        .windowContext = std::nullopt,
        .rawTranscription = QStringLiteral("words at %1").arg(createdAt),
        .correctedTranscription = std::nullopt,
        .speechModelID = QStringLiteral("openai_whisper-small.en"),
        .cleanupModelName = QStringLiteral("Cleanup disabled"),
        .cleanupUsedFallback = false,
        .speakerFilteringEnabled = false,
        .speakerFilteringRan = false,
        .speakerFilteringUsedFallback = false,
        .diarizationSummary = std::nullopt,
    };
}

QByteArray audioOf(const TranscriptionLabEntry& entry)
{
    // Puts the file name into the bytes, so audio stored under the wrong entry's name would fail a
    // comparison.
    return QByteArray("RIFF") + entry.audioFileName.toLatin1();
}

// Fails the test if the store refuses the entry. Success does not mean that the entry is still
// listed, since one that is too old at the cap is accepted and dropped in the same call.
void insert(TranscriptionLabStore& store, const TranscriptionLabEntry& entry,
    TranscriptionLabStageTimings timings = { 0.5, 0.25 })
{
    const auto inserted = store.insert(entry, audioOf(entry), timings);
    ASSERT_TRUE(inserted.has_value()) << inserted.error().toStdString();
}

// Entries made and inserted one after the other.
QList<TranscriptionLabEntry> insertAt(TranscriptionLabStore& store, std::initializer_list<double> times)
{
    // The result is in insertion order, whereas the store lists newest first. For times 100 and
    // 200, element 0 is the entry that a load returns last.
    QList<TranscriptionLabEntry> entries;
    for (const double createdAt : times) {
        entries.append(entryAt(createdAt));
        insert(store, entries.last());
    }
    return entries;
}

QList<TranscriptionLabEntry> loaded(TranscriptionLabStore& store)
{
    // This call can write to disk, so tests that check what insert alone left behind look at
    // rawIndex before using this helper.
    auto entries = store.loadEntries();
    EXPECT_TRUE(entries.has_value()) << entries.error().toStdString();
    // Falls back to an empty list after a recorded failure, so the test goes on without reading a
    // value that is not there.
    return entries.value_or(QList<TranscriptionLabEntry>());
}

TranscriptionLabStore::StageTimingsByID loadedTimings(TranscriptionLabStore& store)
{
    auto timings = store.loadStageTimings();
    EXPECT_TRUE(timings.has_value()) << timings.error().toStdString();
    return timings.value_or(TranscriptionLabStore::StageTimingsByID());
}

QString key(const TranscriptionLabEntry& entry)
{
    // The spelling the store uses for its keys in the timings file. Lower-case keys are read as
    // well but come out in this form after a rewrite.
    return UuidString::from(entry.id);
}

} // namespace

TEST(TranscriptionLabStore, DefaultsToTheLabFolderOfTheDataFolderAndFifty)
{
    const TranscriptionLabStore store;
    EXPECT_EQ(store.directoryPath(), AppPaths::applicationSupport() + QStringLiteral("/transcription-lab"));
    EXPECT_TRUE(store.directoryPath().endsWith(QStringLiteral("/VorntSaffel/transcription-lab")));
    EXPECT_EQ(store.maxEntries(), 50);
}

TEST(TranscriptionLabStore, AtTheCapANewerEntryPushesOutTheOldestWithItsAudioAndTimings)
{
    LabFolder lab;
    auto store = lab.store(50);
    QList<TranscriptionLabEntry> entries;
    for (int i = 0; i < 50; ++i) {
        // Creation times run from 1000 to 1049, so entries[0] is the oldest and the first to go
        // when the entry at 2000 arrives.
        entries.append(entryAt(1000 + i));
        insert(store, entries.last());
    }
    ASSERT_EQ(lab.rawIndex().size(), 50);
    const auto newest = entryAt(2000);
    insert(store, newest);

    const auto listed = loaded(store);
    ASSERT_EQ(listed.size(), 50);
    EXPECT_EQ(listed.first(), newest);
    // With 51 candidates and room for 50, only the entry at 1000 falls out, which leaves the one
    // at 1001 at the end of the list.
    EXPECT_EQ(listed.last(), entries[1]);
    EXPECT_FALSE(listed.contains(entries[0]));
    EXPECT_FALSE(QFile::exists(lab.audio(entries[0].audioFileName)));
    EXPECT_FALSE(lab.rawTimings().contains(key(entries[0])));
    EXPECT_EQ(lab.rawTimings().size(), 50);
    EXPECT_EQ(contents(lab.audio(newest.audioFileName)), audioOf(newest));
    EXPECT_EQ(contents(lab.audio(entries[1].audioFileName)), audioOf(entries[1]));
    // newest first in the file as well, written compactly
    EXPECT_EQ(lab.rawIndex().first().toObject(), newest.toJson());
    // A compact document has no line breaks, so a single newline would show that the indented
    // format was used.
    EXPECT_FALSE(contents(lab.index()).contains('\n'));
}

TEST(TranscriptionLabStore, AnEntryOlderThanAllItKeepsAtTheCapIsDroppedAtOnce)
{
    LabFolder lab;
    // With a cap of one the order of creation times decides, not the order of insertion: 500 sorts
    // before 100, so the entry just inserted is the one cut. Its audio and timings must not be
    // left behind either.
    auto store = lab.store(1);
    const auto kept = entryAt(500);
    insert(store, kept);
    const auto older = entryAt(100);
    insert(store, older);
    EXPECT_EQ(loaded(store), QList<TranscriptionLabEntry> { kept });
    EXPECT_FALSE(QFile::exists(lab.audio(older.audioFileName)));
    EXPECT_FALSE(lab.rawTimings().contains(key(older)));
}

TEST(TranscriptionLabStore, TheSameIdInsertedAgainLeavesOneEntryWithTheNewTimings)
{
    LabFolder lab;
    auto store = lab.store();
    const auto other = entryAt(50);
    insert(store, other);
    auto first = entryAt(100);
    insert(store, first, { 1.0, 2.0 });
    auto again = first;
    // Moves the entry from 100 to 10, past the other one at 50. The expected order of other, then
    // again, shows that a replaced entry is sorted by its new time and does not keep its old
    // place.
    again.createdAt = 10;
    again.correctedTranscription = QStringLiteral("Again.");
    insert(store, again, { 3.0, std::nullopt });

    EXPECT_EQ(loaded(store), (QList<TranscriptionLabEntry> { other, again }));
    const auto timings = loadedTimings(store);
    EXPECT_EQ(timings.size(), 2);
    // The new timings replace the old ones as a whole. The earlier cleanup duration of 2.0 must
    // not survive under the absent one.
    EXPECT_EQ(timings.value(first.id), (TranscriptionLabStageTimings { 3.0, std::nullopt }));
}

TEST(TranscriptionLabStore, AbsentDurationsStoreAnEmptyObject)
{
    LabFolder lab;
    auto store = lab.store();
    const auto entry = entryAt(100);
    insert(store, entry, {});
    // The id is stored with an empty object and not left out, so a load can still tell an entry
    // with no durations from an id without any timings.
    EXPECT_EQ(lab.rawTimings(), (QJsonObject { { key(entry), QJsonObject() } }));
    const auto timings = loadedTimings(store);
    ASSERT_TRUE(timings.contains(entry.id));
    EXPECT_EQ(timings.value(entry.id), TranscriptionLabStageTimings());
}

TEST(TranscriptionLabStore, ALoadPrunesEntriesShorterThanFiveHundredthsOfASecond)
{
    LabFolder lab;
    auto store = lab.store();
    // The limit itself is kept: 0.05 stays and 0.04 goes.
    const auto exact = entryAt(100, 0.05);
    const auto longer = entryAt(300, 2.0);
    const auto tooShort = entryAt(200, 0.04);
    insert(store, exact);
    insert(store, longer);
    insert(store, tooShort);
    // Insert does not look at the duration, so all three entries are in the file until the first
    // load.
    ASSERT_EQ(lab.rawIndex().size(), 3);

    EXPECT_EQ(loaded(store), (QList<TranscriptionLabEntry> { longer, exact }));
    // The load writes the pruned list back and does not merely hide the short entry from its
    // result. Audio and timings of that entry go with it.
    EXPECT_EQ(lab.rawIndex(), (QJsonArray { longer.toJson(), exact.toJson() }));
    EXPECT_FALSE(QFile::exists(lab.audio(tooShort.audioFileName)));
    EXPECT_FALSE(lab.rawTimings().contains(key(tooShort)));
    EXPECT_TRUE(QFile::exists(lab.audio(exact.audioFileName)));
    EXPECT_TRUE(lab.rawTimings().contains(key(exact)));
}

TEST(TranscriptionLabStore, WithoutAnIndexLoadsAreEmptyAndNothingIsCreated)
{
    LabFolder lab;
    auto store = lab.store();
    // A missing index is a normal empty archive and not an error. Reading must not create the
    // folder, and there is nothing to log.
    EXPECT_TRUE(loaded(store).isEmpty());
    EXPECT_TRUE(loadedTimings(store).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(lab.root));
    EXPECT_TRUE(lab.logLines.isEmpty());
}

TEST(TranscriptionLabStore, DeletingRemovesTheEntryWithItsAudioAndTimingsAndAnUnknownIdChangesNoFile)
{
    LabFolder lab;
    auto store = lab.store();
    const auto stored = insertAt(store, { 100, 200 });
    const auto& gone = stored[0];
    const auto& stays = stored[1];

    const auto before = snapshot(lab.root);
    // Deleting an id that is not in the index counts as success. The snapshots compare
    // modification times too, so rewriting the files with equal content would also be caught.
    ASSERT_TRUE(store.deleteEntry(QUuid::createUuid()).has_value());
    EXPECT_EQ(snapshot(lab.root), before);

    ASSERT_TRUE(store.deleteEntry(gone.id).has_value());
    EXPECT_EQ(loaded(store), QList<TranscriptionLabEntry> { stays });
    EXPECT_FALSE(QFile::exists(lab.audio(gone.audioFileName)));
    EXPECT_EQ(lab.rawTimings().keys(), QStringList { key(stays) });
    EXPECT_TRUE(QFile::exists(lab.audio(stays.audioFileName)));
}

TEST(TranscriptionLabStore, DeleteAllRemovesTheArchiveAndNothingElse)
{
    LabFolder lab;
    auto store = lab.store();
    store.deleteAllEntries(); // no folder yet
    EXPECT_FALSE(QFileInfo::exists(lab.root));

    // what an earlier version kept beside the archive is neither read nor removed
    const QString earlierList = lab.root + QStringLiteral("/entries.json");
    const QString earlierAudio = lab.root + QStringLiteral("/0E8F5C2A-0000-4000-8000-000000000001.wav");
    put(earlierList, QByteArray(R"([{"entry":{},"stageTimings":{}}])"));
    put(earlierAudio, QByteArray("RIFF"));
    // The folder now exists but has no index, which still reads as an empty archive. The list
    // lying beside it is not picked up.
    EXPECT_TRUE(loaded(store).isEmpty());
    const auto entry = entryAt(100);
    insert(store, entry);
    // Places the kept-aside copies by hand, because deleting the archive has to remove these as
    // well as the live files and the audio folder.
    put(lab.index() + QStringLiteral(".unreadable"), QByteArray("[{"));
    put(lab.timings() + QStringLiteral(".unreadable"), QByteArray("{"));

    store.deleteAllEntries();
    EXPECT_FALSE(QFileInfo::exists(lab.index()));
    EXPECT_FALSE(QFileInfo::exists(lab.timings()));
    EXPECT_FALSE(QFileInfo::exists(lab.root + QStringLiteral("/audio")));
    EXPECT_FALSE(QFileInfo::exists(lab.index() + QStringLiteral(".unreadable")));
    EXPECT_FALSE(QFileInfo::exists(lab.timings() + QStringLiteral(".unreadable")));
    EXPECT_EQ(contents(earlierList), QByteArray(R"([{"entry":{},"stageTimings":{}}])"));
    EXPECT_EQ(contents(earlierAudio), QByteArray("RIFF"));
    EXPECT_TRUE(loaded(store).isEmpty());
}

TEST(TranscriptionLabStore, TimingsKeysThatAreNotUuidsAreSkippedAndGoneAfterTheNextInsert)
{
    LabFolder lab;
    auto store = lab.store();
    const auto entry = entryAt(100);
    const QString lower = key(entry).toLower();
    const auto other = QUuid::createUuid();
    // Four keys stand for two ids: one is not a UUID, one is the lower-case form of entry's id,
    // and two are the lower-case and upper-case forms of the other id with cleanup durations 3 and
    // 4.
    put(lab.timings(),
        QJsonDocument(
            QJsonObject {
                { QStringLiteral("not-a-uuid"), QJsonObject { { QStringLiteral("cleanupDuration"), 1 } } },
                { lower, QJsonObject { { QStringLiteral("cleanupDuration"), 2 } } },
                { UuidString::from(other).toLower(), QJsonObject { { QStringLiteral("cleanupDuration"), 3 } } },
                { UuidString::from(other), QJsonObject { { QStringLiteral("cleanupDuration"), 4 } } },
            })
            .toJson());
    // either letter case reads; of two keys for one id the upper-case one wins
    const auto timings = loadedTimings(store);
    EXPECT_EQ(timings.size(), 2);
    EXPECT_EQ(timings.value(entry.id), (TranscriptionLabStageTimings { std::nullopt, 2.0 }));
    EXPECT_EQ(timings.value(other), (TranscriptionLabStageTimings { std::nullopt, 4.0 }));

    insert(store, entryAt(200));
    const QJsonObject raw = lab.rawTimings();
    // The two ids that could be read plus the new one make three. Neither of those two has an
    // index entry, so an insert does not drop timings merely because their id is not listed.
    EXPECT_EQ(raw.size(), 3);
    EXPECT_FALSE(raw.contains(QStringLiteral("not-a-uuid")));
    EXPECT_FALSE(raw.contains(lower));
    EXPECT_EQ(raw.value(key(entry)).toObject(), (QJsonObject { { QStringLiteral("cleanupDuration"), 2 } }));
    EXPECT_EQ(
        raw.value(UuidString::from(other)).toObject(), (QJsonObject { { QStringLiteral("cleanupDuration"), 4 } }));
}

TEST(TranscriptionLabStore, EntriesWithEqualCreationTimesKeepTheirFileOrder)
{
    LabFolder lab;
    auto store = lab.store();
    const auto a = entryAt(5);
    const auto b = entryAt(10);
    const auto c = entryAt(5);
    const auto d = entryAt(5);
    // The times are 5, 10, 5, 5. Sorting newest first moves b to the front and must leave a, c and
    // d in file order, which requires a stable sort.
    lab.writeIndex({ a, b, c, d });
    EXPECT_EQ(loaded(store), (QList<TranscriptionLabEntry> { b, a, c, d }));
    const auto e = entryAt(5);
    insert(store, e);
    // A new entry goes behind those that share its creation time, even though it was inserted
    // last.
    EXPECT_EQ(loaded(store), (QList<TranscriptionLabEntry> { b, a, c, d, e }));
}

TEST(TranscriptionLabStore, FilesAreReadableByTheOwnerOnlyAndFoldersPrivate)
{
    LabFolder lab;
    // Puts the store two levels below an existing folder, so that "data", "lab" and "audio" all
    // have to be created by the insert. It must be set before store() is called, which passes root
    // on at construction.
    lab.root = lab.temp.filePath(QStringLiteral("data/lab"));
    auto store = lab.store();
    const auto entry = entryAt(100);
    insert(store, entry);
    EXPECT_EQ(fileMode(lab.index()), 0600);
    EXPECT_EQ(fileMode(lab.timings()), 0600);
    EXPECT_EQ(fileMode(lab.audio(entry.audioFileName)), 0600);
    EXPECT_EQ(fileMode(lab.root + QStringLiteral("/audio")), 0700);
    EXPECT_EQ(fileMode(lab.root), 0700);
    // The missing parent above the store's own folder has to be private as well, not only the
    // folders the store writes into.
    EXPECT_EQ(fileMode(lab.temp.filePath(QStringLiteral("data"))), 0700);
}

TEST(TranscriptionLabStore, WriteFailuresAreReportedAndLeaveTheIndexAsItWas)
{
    LabFolder lab;
    auto store = lab.store();
    const auto stored = entryAt(100);
    insert(store, stored);
    const QByteArray indexBefore = contents(lab.index());

    // a number JSON cannot carry fails to encode instead of turning into null
    auto endless = entryAt(std::numeric_limits<double>::infinity());
    const auto refused = store.insert(endless, audioOf(endless), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().contains(QStringLiteral("index"))) << refused.error().toStdString();
    EXPECT_EQ(contents(lab.index()), indexBefore);

    // a folder that is a plain file
    LabFolder blocked;
    // With a plain file at the path of the folder, the store can create nothing below it. The
    // insert has to report this and leave the file's bytes alone.
    put(blocked.root, QByteArray("not a folder"));
    auto blockedStore = blocked.store();
    const auto failed = blockedStore.insert(stored, audioOf(stored), {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().isEmpty());
    EXPECT_EQ(contents(blocked.root), QByteArray("not a folder"));
}

TEST(TranscriptionLabStore, AnUnreadableIndexIsKeptAsideAndTheTimingsAndAudioStay)
{
    LabFolder lab;
    auto store = lab.store();
    const auto stored = insertAt(store, { 100, 200 });
    const auto& first = stored[0];
    const auto& second = stored[1];
    put(lab.index(), QByteArray("this is not JSON"));
    const auto audioBefore = snapshot(lab.root + QStringLiteral("/audio"));
    const QByteArray timingsBefore = contents(lab.timings());

    // The load succeeds with an empty list, because the damaged file could be moved out of the
    // way. The checks below confirm that it is a move: the index path is free and its bytes are
    // under the new name.
    EXPECT_TRUE(loaded(store).isEmpty());
    EXPECT_EQ(lab.logLines,
        QStringList { QStringLiteral(
            "Transcription lab index could not be read; kept as transcription-lab-index.json.unreadable.") });
    EXPECT_FALSE(QFileInfo::exists(lab.index()));
    EXPECT_EQ(contents(lab.index() + QStringLiteral(".unreadable")), QByteArray("this is not JSON"));
    // Audio without an index entry is not cleaned up, so recordings outlive a damaged index. The
    // modification times in the snapshot show that the files were not touched.
    EXPECT_EQ(snapshot(lab.root + QStringLiteral("/audio")), audioBefore);
    EXPECT_EQ(contents(lab.timings()), timingsBefore);

    // the next insert starts the index afresh; earlier audio stays on disk
    const auto third = entryAt(300);
    insert(store, third);
    EXPECT_EQ(loaded(store), QList<TranscriptionLabEntry> { third });
    EXPECT_TRUE(QFile::exists(lab.audio(first.audioFileName)));
    EXPECT_TRUE(QFile::exists(lab.audio(second.audioFileName)));
    EXPECT_EQ(contents(lab.index() + QStringLiteral(".unreadable")), QByteArray("this is not JSON"));

    // an entry without a required key makes the index unreadable too; the older copy is replaced
    QJsonObject incomplete = third.toJson();
    // The JSON is well formed here, but one incomplete entry is enough to reject the whole index;
    // the entry is not skipped.
    incomplete.remove(QStringLiteral("speakerFilteringUsedFallback"));
    const QByteArray incompleteIndex = QJsonDocument(QJsonArray { incomplete }).toJson(QJsonDocument::Compact);
    put(lab.index(), incompleteIndex);
    EXPECT_TRUE(loaded(store).isEmpty());
    EXPECT_EQ(contents(lab.index() + QStringLiteral(".unreadable")), incompleteIndex);
    // One line for each of the two damaged indexes. The insert and the load in between add none.
    EXPECT_EQ(lab.logLines.size(), 2);
}

TEST(TranscriptionLabStore, AnIndexThatCannotBeKeptAsideIsNeverOverwritten)
{
    LabFolder lab;
    auto store = lab.store();
    put(lab.index(), QByteArray("[{"));
    // Creates a folder with a file in it under the name the kept copy would get. A file cannot be
    // renamed over a folder that is not empty, so moving the index aside fails.
    put(lab.index() + QStringLiteral(".unreadable/inside"), QByteArray("a folder in the way"));
    EXPECT_FALSE(store.loadEntries().has_value());
    const auto entry = entryAt(100);
    // Insert and delete must give up as well. Going on with an empty list would replace the only
    // copy of the damaged index.
    EXPECT_FALSE(store.insert(entry, audioOf(entry), {}).has_value());
    EXPECT_FALSE(store.deleteEntry(entry.id).has_value());
    EXPECT_EQ(contents(lab.index()), QByteArray("[{"));
    // The log line reports a copy that was kept, so nothing is logged when keeping it failed.
    EXPECT_TRUE(lab.logLines.isEmpty());
}

TEST(TranscriptionLabStore, UnreadableTimingsAreKeptAsideAndTheEntriesAndAudioStay)
{
    LabFolder lab;
    auto store = lab.store();
    const auto stored = insertAt(store, { 100, 200 });
    const auto& first = stored[0];
    const auto& second = stored[1];
    // Cutting the last five bytes loses the closing braces, so the document no longer parses.
    const QByteArray truncated = contents(lab.timings()).chopped(5);
    put(lab.timings(), truncated);
    const QByteArray indexBefore = contents(lab.index());
    const auto audioBefore = snapshot(lab.root + QStringLiteral("/audio"));

    EXPECT_EQ(loaded(store), (QList<TranscriptionLabEntry> { second, first }));
    EXPECT_TRUE(loadedTimings(store).isEmpty());
    EXPECT_EQ(lab.logLines,
        QStringList { QStringLiteral(
            "Transcription lab timings could not be read; kept as transcription-lab-timings.json.unreadable.") });
    EXPECT_EQ(contents(lab.timings() + QStringLiteral(".unreadable")), truncated);
    EXPECT_EQ(contents(lab.index()), indexBefore);
    EXPECT_EQ(snapshot(lab.root + QStringLiteral("/audio")), audioBefore);

    // an insert meeting them unreadable keeps every entry and starts the timings with its own
    put(lab.timings(), truncated);
    const auto third = entryAt(300);
    insert(store, third, { 0.75, std::nullopt });
    EXPECT_EQ(loaded(store), (QList<TranscriptionLabEntry> { third, second, first }));
    // The earlier timings are not recovered: only the third entry has any, while all three stay
    // listed with their audio. Its absent cleanup duration leaves no key.
    EXPECT_EQ(lab.rawTimings(),
        (QJsonObject { { key(third), QJsonObject { { QStringLiteral("transcriptionDuration"), 0.75 } } } }));
    for (const auto& entry : { first, second, third }) {
        EXPECT_TRUE(QFile::exists(lab.audio(entry.audioFileName)));
    }
}

TEST(TranscriptionLabStore, OnlyABareFileNameTouchesTheDisk)
{
    LabFolder lab;
    const QString outsideLab = lab.temp.filePath(QStringLiteral("outside.wav"));
    const QString outsideAudio = lab.root + QStringLiteral("/outside.wav");
    const QString absolute = lab.temp.filePath(QStringLiteral("elsewhere/x.wav"));
    // Seen from the audio folder, the first name leads to outsideAudio in the lab folder, the
    // second to outsideLab above it, and the third is the absolute path itself. Each has a
    // sentinel file that would vanish if the store resolved the name.
    const QStringList names { QStringLiteral("../outside.wav"), QStringLiteral("../../outside.wav"), absolute };
    // The three routes by which an entry leaves the archive and its audio is deleted: an explicit
    // delete, the cap, and pruning on load.
    enum class Way { remove, cap, prune };
    for (const Way way : { Way::remove, Way::cap, Way::prune }) {
        for (const QString& name : names) {
            SCOPED_TRACE(testing::Message() << int(way) << " " << name.toStdString());
            for (const QString& sentinel : { outsideLab, outsideAudio, absolute }) {
                put(sentinel, QByteArray("keep me"));
            }
            // Only the cap case needs a limit of one, where the entry at 200 pushes out the bad
            // one at 100. In the prune case the duration of 0.01 lies below the limit of 0.05.
            auto store = lab.store(way == Way::cap ? 1 : 50);
            auto bad = entryAt(100, way == Way::prune ? 0.01 : 1.0);
            bad.audioFileName = name;
            // Written straight to the index because insert refuses such a name. An index edited by
            // hand could still contain it.
            lab.writeIndex({ bad });
            EXPECT_FALSE(store.audioURL(name).has_value());
            switch (way) {
            case Way::remove:
                ASSERT_TRUE(store.deleteEntry(bad.id).has_value());
                break;
            case Way::cap:
                insert(store, entryAt(200));
                break;
            case Way::prune:
                EXPECT_TRUE(loaded(store).isEmpty());
                break;
            }
            // The entry itself must go even though its audio is not touched, or a bad name could
            // keep it in the list for good.
            EXPECT_FALSE(loaded(store).contains(bad));
            for (const QString& sentinel : { outsideLab, outsideAudio, absolute }) {
                EXPECT_EQ(contents(sentinel), QByteArray("keep me")) << sentinel.toStdString();
            }
            lab.store().deleteAllEntries();
        }
    }
}

TEST(TranscriptionLabStore, InsertRefusesAnAudioFileNameThatIsNotBareAndWritesNothing)
{
    LabFolder lab;
    auto store = lab.store();
    // Besides separators and dot names, the list holds an empty name, a hidden file, a backslash
    // and an embedded null character, which would cut the name short in system calls that take C
    // strings.
    const QString names[] = { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".hidden.wav"),
        QStringLiteral("../escape.wav"), QStringLiteral("sub/a.wav"), QStringLiteral("a\\b.wav"),
        QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.wav") };
    for (const QString& name : names) {
        auto entry = entryAt(100);
        entry.audioFileName = name;
        EXPECT_FALSE(store.insert(entry, QByteArray("RIFF"), {}).has_value()) << name.toStdString();
        EXPECT_FALSE(store.audioURL(name).has_value()) << name.toStdString();
    }
    // The name is checked before anything is created, so even the lab folder does not exist after
    // eight refused inserts.
    EXPECT_FALSE(QFileInfo::exists(lab.root));
    EXPECT_FALSE(QFileInfo::exists(lab.temp.filePath(QStringLiteral("escape.wav"))));
    // A bare name gives its path in the audio folder without the file having to exist.
    EXPECT_EQ(store.audioURL(QStringLiteral("A.wav")), lab.audio(QStringLiteral("A.wav")));
}
