/*
 * Checks the one-time rebuild of usage counters from a notes folder on disk. The tests lay out a
 * small tree under a temporary root, run the rebuild through a store with a fixed clock, and
 * compare the resulting timestamp lists with expected ones. Stores made over the same defaults
 * object share its saved lists and the flag that stops a repeat, so a second store acts as a
 * restart. Day folders feed the meeting and Granola lists, and `.indexes/people` feeds the people
 * list. Expected times rest on local noon, so the fixture pins the time zone.
 */
#include "UsageStats/UsageStatsStore.h"

#include "support/EventLoop.h"
#include "support/ScopedTimeZone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Event = UsageStatsStore::Event;

const QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);

// Gives the timestamp expected for notes in a day folder. The result depends on the local zone at
// the time of the call: in New York, 2024-05-06 gives 16:00 UTC, while 2023-01-02, outside
// daylight saving, gives 17:00 UTC.
double noon(int year, int month, int day)
{
    return double(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch());
}

class UsageStatsStoreBackfill : public ::testing::Test {
protected:
    // The body runs after the members below are built, so the temporary directory is there to
    // name. The root inside it does not exist until a test writes into it.
    UsageStatsStoreBackfill() { root = dir.filePath(QStringLiteral("Archive")); }

    // Uses whatever `defaults` holds at the time, so a second call in one test gives a new
    // instance over the same saved state.
    std::unique_ptr<UsageStatsStore> makeStore()
    {
        return std::make_unique<UsageStatsStore>(defaults, [] { return now; });
    }

    // Creates missing parent folders and overwrites a file of the same name. The ASSERT macros
    // return from this helper only, so after a failure here the calling test still runs on,
    // already marked as failed.
    void write(const QString& relative, const QByteArray& data = "# Note\n",
        const std::optional<QDateTime>& modified = std::nullopt)
    {
        const QString path = QDir(root).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        if (modified) {
            ASSERT_TRUE(file.setFileTime(*modified, QFileDevice::FileModificationTime));
        }
    }

    void mkdir(const QString& relative) { ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(relative))); }

    QList<double> list(const UsageStatsStore& store, Event event) const
    {
        // A missing key and an empty list look the same here, so tests that need the difference
        // also check `events().contains`.
        return store.events().value(rawValue(event));
    }

    // Declared first, so the zone is set before the other members are built and given up after
    // they are destroyed.
    ScopedTimeZone zone { "America/New_York" };
    QTemporaryDir dir;
    QString root;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
};

// A Granola note's frontmatter with `attendees` names before the mark, as the importer writes it.
QByteArray granolaNote(int attendees)
{
    QByteArray names;
    // The count decides how far down the `imported_from` line falls: 80 names take 1,748 bytes
    // with their separators, 4,000 names take 94,888.
    for (int i = 0; i < attendees; ++i) {
        names += (i ? ", " : "") + QByteArray("\"Attendee Number ") + QByteArray::number(i) + "\"";
    }
    return "---\ntitle: \"Import\"\ndate: \"2024-05-06T09:00:00Z\"\nattendees: [" + names
        + "]\nsource_type: meeting\nimported_from: granola\n---\n\n# Import\n";
}

} // namespace

TEST_F(UsageStatsStoreBackfill, CountsNotesOfDayFoldersAtLocalNoon)
{
    write(QStringLiteral("2024-05-06/a.md"));
    // Whatever date the file carries, the expected time is the folder's noon. An empty note still
    // counts as a meeting.
    write(QStringLiteral("2024-05-06/b.md"), "", QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    // This file and the next three must not be counted: another suffix, an upper-case suffix, a
    // nested folder and a hidden file.
    write(QStringLiteral("2024-05-06/notes.txt"));
    write(QStringLiteral("2024-05-06/A.MD"));
    write(QStringLiteral("2024-05-06/sub/x.md"));
    write(QStringLiteral("2024-05-06/.hidden.md"));
    // The first line is a heading, so the marker further down is not in frontmatter and the note
    // stays a meeting. The lone byte 0xE9 is not valid UTF-8 and must not make the note drop out.
    write(QStringLiteral("2024-05-06/latin1.md"), "# Caf\xe9\n---\nimported_from: granola\n");
    write(QStringLiteral("2023-01-02/c.md"), "---\nimported_from: granola\n---\n");
    // Only a top-level folder named as a real date in plain digits counts. 2024-02-30 and
    // 2024-13-45 have the right shape but name no day, the escaped name uses Arabic-Indic digits,
    // and `+202-05-06` has the right length but a sign that a lenient number parser would accept.
    for (const char* ignored : { "2024-5-6/n.md", "2024_05_06/n.md", "Reads/2024-05-06/n.md", "Airtable/n.md",
             "wikis/n.md", "undated/n.md", ".indexes/n.md", "2024-02-30/n.md", "2024-13-45/n.md",
             "\u0662\u0660\u0662\u0664-05-06/n.md", "+202-05-06/n.md" }) {
        write(QString::fromUtf8(ignored));
    }
    write(QStringLiteral("2024-05-07"), "a plain file with a date's name");

    auto store = makeStore();
    // These two events have no source on disk, so the rebuild must leave their uses in place.
    store->record(Event::dictation, 2, now);
    store->record(Event::qaQuestion, 1, now);
    const int version = store->version();
    store->backfillFromDisk(root);

    const double t = noon(2024, 5, 6);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(t)).toLocalTime().time(), QTime(12, 0));
    EXPECT_EQ(list(*store, Event::meetingRecord), (QList<double> { t, t, t }))
        << "a.md, b.md and the note that is not UTF-8";
    EXPECT_EQ(list(*store, Event::granolaImport), (QList<double> { noon(2023, 1, 2) }));
    EXPECT_EQ(list(*store, Event::dictation).size(), 2);
    EXPECT_EQ(list(*store, Event::qaQuestion).size(), 1);
    // The whole rebuild is one step of the version, however many lists it replaces.
    EXPECT_EQ(store->version(), version + 1);
    EXPECT_TRUE(defaults->boolValue(UsageStatsStore::backfillFlagKey));

    const auto stored = defaults->dictionary(UsageStatsStore::eventsKey).value_or(QVariantMap {});
    EXPECT_EQ(stored.value(QStringLiteral("meetingRecord")).toList().size(), 3) << "saved";
}

TEST_F(UsageStatsStoreBackfill, TellsGranolaImportsByTheirFrontmatter)
{
    write(QStringLiteral("2024-05-06/short.md"), granolaNote(2));
    const QByteArray longNote = granolaNote(80);
    // Guards the test data: with shorter names the marker could slip into the first 1,024 bytes,
    // and the case would no longer prove that longer frontmatter is read.
    ASSERT_GT(longNote.indexOf("imported_from: granola"), 1024);
    write(QStringLiteral("2024-05-06/long.md"), longNote);
    QByteArray huge = granolaNote(4000);
    // The marker must lie past 64 KiB, because this note is expected to count as a meeting even
    // though its frontmatter names Granola.
    ASSERT_GT(huge.indexOf("imported_from: granola"), 64 * 1024);
    write(QStringLiteral("2024-05-06/beyond-the-limit.md"), huge);
    write(QStringLiteral("2024-05-06/crlf.md"), "---\r\ndate: x\r\nimported_from: granola\r\n---\r\n");
    // A multi-byte character cut by the first chunk of the read.
    QByteArray cut = "---\ntitle: " + QByteArray(4096 - 12, 'a') + "\xc3\xa9" + "\nimported_from: granola\n---\n";
    // The text before the padding takes 11 bytes and the padding 4,084, so the two bytes of the
    // character fall at offsets 4095 and 4096, on either side of the boundary.
    ASSERT_EQ(cut.at(4096 - 1), '\xc3');
    write(QStringLiteral("2024-05-06/cut.md"), cut);
    // Here the marker is body text in a note without frontmatter; in the next note it follows
    // frontmatter that is already closed.
    write(QStringLiteral("2024-05-06/quoted.md"), "# Sync\n\n## Notes\n\nimported_from: granola\n");
    write(QStringLiteral("2024-05-06/after.md"), "---\ntype: reader\n---\nimported_from: granola\n");
    write(QStringLiteral("2024-05-06/empty.md"), "");
    write(QStringLiteral("2024-05-06/bad.md"), "---\n\xff\xfe imported_from: granola\n---\n");

    auto store = makeStore();
    store->backfillFromDisk(root);
    EXPECT_EQ(list(*store, Event::granolaImport).size(), 4) << "short, long, crlf, cut";
    EXPECT_EQ(list(*store, Event::meetingRecord).size(), 5) << "beyond the limit, quoted, after, empty, bad";
}

TEST_F(UsageStatsStoreBackfill, CountsPeopleDossiersAtTheirFileDates)
{
    const QDateTime first(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QDateTime second(QDate(2024, 6, 7), QTime(8, 9, 10), Qt::UTC);
    write(QStringLiteral(".indexes/people/zed.md"), "z", second);
    write(QStringLiteral(".indexes/people/ann.md"), "a", first);
    write(QStringLiteral(".indexes/people/_manifest.json"), "{}");
    write(QStringLiteral(".indexes/people/.draft.md"), "d");
    write(QStringLiteral(".indexes/people/notes.txt"), "t");

    QList<double> expected;
    for (const auto& [name, modified] : { std::pair { "ann.md", first }, std::pair { "zed.md", second } }) {
        const QFileInfo info(QDir(root).filePath(QStringLiteral(".indexes/people/") + QLatin1String(name)));
        // The test cannot choose a birth time, so it reads the real one back. Where the file
        // system reports none, the modification time is expected instead.
        const QDateTime created = info.birthTime();
        expected << double((created.isValid() ? created : modified).toMSecsSinceEpoch()) / 1000.0;
    }
    // Birth times follow the order of writing, zed before ann, while the given dates put ann
    // first. Sorting makes the expectation right in both cases.
    std::sort(expected.begin(), expected.end());

    auto store = makeStore();
    store->backfillFromDisk(root);
    EXPECT_EQ(list(*store, Event::peoplePage), expected);
}

TEST_F(UsageStatsStoreBackfill, ReplacesTheThreeListsSortedAndUntrimmed)
{
    write(QStringLiteral("2025-03-01/a.md"));
    write(QStringLiteral("2019-07-08/b.md"));
    write(QStringLiteral("2022-11-12/c.md"));
    // The frontmatter in this note and the next says 2024-05-06, but the expected times come from
    // the folder names.
    write(QStringLiteral("2021-04-05/g.md"), granolaNote(1));
    write(QStringLiteral("2020-04-05/g.md"), granolaNote(1));
    auto store = makeStore();
    store->record(Event::meetingRecord, 5, now);
    store->record(Event::peoplePage, 1, now);
    store->backfillFromDisk(root);
    EXPECT_EQ(
        list(*store, Event::meetingRecord), (QList<double> { noon(2019, 7, 8), noon(2022, 11, 12), noon(2025, 3, 1) }));
    EXPECT_EQ(list(*store, Event::granolaImport), (QList<double> { noon(2020, 4, 5), noon(2021, 4, 5) }));
    EXPECT_TRUE(store->events().contains(QStringLiteral("peoplePage")));
    EXPECT_TRUE(list(*store, Event::peoplePage).isEmpty()) << "live uses are replaced";

    // Recording trims against the clock: 90 days before 2025-03-10 is 2024-12-10, so the 2019 and
    // 2022 notes go and 2025-03-01 stays.
    store->record(Event::meetingRecord, 1, now);
    EXPECT_EQ(list(*store, Event::meetingRecord), (QList<double> { noon(2025, 3, 1), double(now.toSecsSinceEpoch()) }))
        << "the next use trims";
}

TEST_F(UsageStatsStoreBackfill, RunsOnce)
{
    write(QStringLiteral("2024-05-06/a.md"));
    auto store = makeStore();
    store->backfillFromDisk(root);
    // Added once the flag is set, so a count of 2 would show that the second call had read the
    // disk again.
    write(QStringLiteral("2024-05-06/b.md"));
    const int version = store->version();
    store->backfillFromDisk(root);
    EXPECT_EQ(store->version(), version);
    EXPECT_EQ(list(*store, Event::meetingRecord).size(), 1);

    // The version starts at 0 in a new instance, so staying there shows the rebuild was skipped.
    // The one use comes from the shared defaults.
    auto restarted = makeStore();
    restarted->backfillFromDisk(root);
    EXPECT_EQ(restarted->version(), 0);
    EXPECT_EQ(list(*restarted, Event::meetingRecord).size(), 1);
}

TEST_F(UsageStatsStoreBackfill, AMissingRootGivesEmptyListsAndTheFlag)
{
    auto store = makeStore();
    // A root that does not exist counts as a finished rebuild that found nothing.
    store->backfillFromDisk(dir.filePath(QStringLiteral("missing")));
    for (const Event event : { Event::meetingRecord, Event::granolaImport, Event::peoplePage }) {
        EXPECT_TRUE(store->events().contains(rawValue(event)));
        EXPECT_TRUE(list(*store, event).isEmpty());
    }
    EXPECT_TRUE(defaults->boolValue(UsageStatsStore::backfillFlagKey));
    EXPECT_EQ(store->version(), 1);
}

TEST_F(UsageStatsStoreBackfill, ARootThatCannotBeListedChangesNothing)
{
    write(QStringLiteral("placeholder"));
    const QString file = QDir(root).filePath(QStringLiteral("placeholder"));
    auto store = makeStore();
    store->record(Event::meetingRecord, 2, now);
    const int version = store->version();
    // This path exists but is a plain file. Setting the flag here would block later attempts, and
    // writing empty lists would lose the two recorded uses.
    store->backfillFromDisk(file);
    EXPECT_FALSE(defaults->contains(UsageStatsStore::backfillFlagKey));
    EXPECT_EQ(list(*store, Event::meetingRecord).size(), 2);
    EXPECT_EQ(store->version(), version);

    store->backfillFromDisk(root);
    EXPECT_TRUE(defaults->boolValue(UsageStatsStore::backfillFlagKey)) << "a later start rebuilds";
    EXPECT_TRUE(list(*store, Event::meetingRecord).isEmpty());
}

TEST_F(UsageStatsStoreBackfill, TheBackgroundRunGivesTheSameCounters)
{
    write(QStringLiteral("2024-05-06/a.md"));
    write(QStringLiteral("2024-05-07/g.md"), granolaNote(3));
    write(QStringLiteral(".indexes/people/ann.md"), "a", QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC));
    auto inline_ = makeStore();
    inline_->backfillFromDisk(root);

    // Fresh defaults carry no flag. With the old ones the background run would be done at once and
    // prove nothing.
    defaults = std::make_shared<UserDefaults>();
    auto background = makeStore();
    int doneCalls = 0;
    background->backfillFromDiskInBackground(root, [&] { ++doneCalls; });
    ASSERT_TRUE(spinUntil([&] { return doneCalls == 1; }));
    EXPECT_EQ(background->events(), inline_->events());
    EXPECT_EQ(background->version(), 1);
    EXPECT_TRUE(defaults->boolValue(UsageStatsStore::backfillFlagKey));

    background->backfillFromDiskInBackground(root, [&] { ++doneCalls; });
    // Nothing waits in between, so the callback must have run before the call returned.
    EXPECT_EQ(doneCalls, 2) << "with the flag set it is done at once";
    EXPECT_EQ(background->version(), 1);
}
