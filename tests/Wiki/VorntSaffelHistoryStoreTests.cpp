// The archive's change log on a temporary archive: local-day files, one line per event that
// decodes back, snapshots stored once, unchanged texts, outside files and unwritable archives.
#include "Wiki/VorntSaffelHistoryStore.h"

#include "WikiTestSupport.h"
#include "support/ScopedTmpfs.h"

#include <QDirIterator>

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace wikitest;
using Actor = VorntSaffelHistoryActor;

namespace {

// A temporary archive in Auckland time (UTC+12 in July), so local and UTC days differ.
struct AucklandArchive {
    // Declared ahead of the archive on purpose: members are built in order and destroyed in
    // reverse, so the zone is in force before the archive exists and until after it is gone.
    // Swapping the two would let archive code run under the machine's own zone.
    ScopedEnvironment zone { "TZ", "Pacific/Auckland" };
    Archive archive;

    // An absent optional means that the file does not exist on that side of the change: no
    // `before` is a creation, no `after` a removal. An empty string is a different case, a file
    // that exists without text. The defaults describe a generated topic page, so a test names an
    // operation or a file only where it matters.
    void record(const std::optional<QString>& before, const std::optional<QString>& after,
        const QString& operation = QStringLiteral("generate_2nd_brain_page"),
        const QString& file = QStringLiteral("wikis/topics/pricing-review.md"))
    {
        VorntSaffelHistoryStore::recordFileChange(archive.root(), archive.path(file), Actor::vorntSaffel, operation,
            QStringLiteral("Generated 2vo Vorez page for Pricing review."), before, after,
            { { QStringLiteral("page_type"), QStringLiteral("topic") } });
    }
};

} // namespace

TEST(VorntSaffelHistoryStore, StableHashIsFnv1a64InHex)
{
    // With no input, FNV-1a returns its 64-bit offset basis untouched, so this pins the starting
    // value. The "abc" case then pins the multiply and xor steps. Recorded hashes and snapshot
    // names depend on both staying as they are.
    EXPECT_EQ(VorntSaffelHistoryStore::stableHash(QString()), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(VorntSaffelHistoryStore::stableHash(QStringLiteral("abc")), QStringLiteral("e71fa2190541574b"));
    // leading zeros are kept: always 16 digits
    for (const QString& text : { QStringLiteral("x"), QStringLiteral("Zoë"), QStringLiteral("\U0001F600") }) {
        // A 64-bit value is 16 hex digits. Unpadded output would give names of varying length
        // whenever the top digits are zero. The emoji also covers a character that takes two
        // UTF-16 units.
        EXPECT_EQ(VorntSaffelHistoryStore::stableHash(text).size(), 16);
    }
}

TEST(VorntSaffelHistoryStore, WritesOneLinePerEventIntoTheLocalDaysFile)
{
    AucklandArchive t;
    auto& archive = t.archive;
    // 14:00 UTC is 02:00 on the next day in Auckland
    archive.now = utc("2026-07-16T14:00:05Z");
    t.record(std::nullopt, QStringLiteral("first text"));
    // Ten minutes later is 02:10 in Auckland, still the 17th, so the second event must join the
    // same file although the UTC date is the 16th.
    archive.now = utc("2026-07-16T14:10:00Z");
    t.record(QStringLiteral("first text"), QStringLiteral("second text"));

    EXPECT_EQ(archive.allEventFiles(), QStringList { QStringLiteral("2026-07-17.jsonl") });
    const QByteArray raw = readBytes(archive.history(QStringLiteral("events/2026-07-17.jsonl")));
    // The newline ends an event instead of separating two, so the next append starts on a fresh
    // line without looking at what is already there.
    EXPECT_TRUE(raw.endsWith('\n'));
    EXPECT_EQ(raw.count('\n'), 2);
    const auto events = archive.events(QStringLiteral("2026-07-17"));
    ASSERT_EQ(events.size(), 2u);

    const auto& first = events[0];
    // Identifiers come from the test archive's fixed sequence, not from a random source, which is
    // why the first event's id can be written out here.
    EXPECT_EQ(first.id, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // The stored instant stays in UTC. Only the file and folder names use the local day, so the
    // date inside an event may be one day behind the name of its file.
    EXPECT_EQ(first.createdAt, utc("2026-07-16T14:00:05Z"));
    EXPECT_EQ(first.actor, Actor::vorntSaffel);
    EXPECT_EQ(first.operation, QStringLiteral("generate_2nd_brain_page"));
    EXPECT_EQ(first.relativePath, QStringLiteral("wikis/topics/pricing-review.md"));
    // A created file has no earlier state, so both before fields stay unset instead of holding the
    // hash of an empty text.
    EXPECT_FALSE(first.beforeHash.has_value());
    EXPECT_FALSE(first.beforeSnapshotPath.has_value());
    EXPECT_EQ(first.afterHash, VorntSaffelHistoryStore::stableHash(QStringLiteral("first text")));
    // A snapshot path is relative to the archive root and is built from the local day, the text's
    // hash and the side of the change. Reading the file back below shows that the recorded path
    // can be resolved against the root.
    EXPECT_EQ(first.afterSnapshotPath,
        QStringLiteral(".vorntsaffel/history/snapshots/2026-07-17/") + *first.afterHash + QStringLiteral("-after.md"));
    EXPECT_EQ(readText(archive.path(*first.afterSnapshotPath)), QStringLiteral("first text"));
    EXPECT_EQ(first.metadata.value(QStringLiteral("page_type")), QStringLiteral("topic"));

    // the raw line: slashes escaped, whole-second date, absent keys left out
    const QByteArray line = archive.rawLines(QStringLiteral("2026-07-17")).first();
    // The C++ literal `\\/` is a backslash and a slash in the file. The check is on raw bytes
    // because a decoded event would look the same with or without the escape.
    EXPECT_TRUE(line.contains("\"relativePath\":\"wikis\\/topics\\/pricing-review.md\"")) << line.constData();
    EXPECT_TRUE(line.contains("\"createdAt\":\"2026-07-16T14:00:05Z\""));
    EXPECT_TRUE(line.contains("\"actor\":\"vornt_saffel\""));
    EXPECT_FALSE(line.contains("beforeHash"));
    EXPECT_FALSE(line.contains("null"));

    // This before text is the first event's after text, so the hash is the same, but the suffix
    // differs. The same text is therefore kept once per side, as `-after.md` and as `-before.md`.
    EXPECT_EQ(events[1].beforeSnapshotPath,
        QStringLiteral(".vorntsaffel/history/snapshots/2026-07-17/") + *events[1].beforeHash
            + QStringLiteral("-before.md"));
}

TEST(VorntSaffelHistoryStore, AppendingKeepsEarlierLinesByteForByte)
{
    AucklandArchive t;
    auto& archive = t.archive;
    t.record(std::nullopt, QStringLiteral("one"));
    // Neither record moves the clock, so both events fall on the archive's starting day, the 16th
    // in Auckland. The first file's bytes must be a prefix of the later ones: a rewrite that
    // reorders keys or reformats old lines would fail here.
    const QByteArray firstFile = readBytes(archive.history(QStringLiteral("events/2026-07-16.jsonl")));
    t.record(QStringLiteral("one"), QStringLiteral("two"));
    const QByteArray both = readBytes(archive.history(QStringLiteral("events/2026-07-16.jsonl")));
    EXPECT_TRUE(both.startsWith(firstFile));
    EXPECT_EQ(both.count('\n'), 2);
}

TEST(VorntSaffelHistoryStore, SameTextOnOneDaySharesOneSnapshot)
{
    AucklandArchive t;
    auto& archive = t.archive;
    t.record(std::nullopt, QStringLiteral("shared text"), QStringLiteral("generate_2nd_brain_page"),
        QStringLiteral("wikis/people/a.md"));
    t.record(std::nullopt, QStringLiteral("shared text"), QStringLiteral("generate_2nd_brain_page"),
        QStringLiteral("wikis/people/b.md"));
    const auto events = archive.events(QStringLiteral("2026-07-16"));
    ASSERT_EQ(events.size(), 2u);
    // The page path plays no part in the snapshot's name, so a.md and b.md point to the same file.
    // Whoever removes a snapshot has to reckon with several events referring to it.
    EXPECT_EQ(events[0].afterSnapshotPath, events[1].afterSnapshotPath);
    EXPECT_EQ(QDir(archive.history(QStringLiteral("snapshots/2026-07-16"))).entryList(QDir::Files).size(), 1);
}

TEST(VorntSaffelHistoryStore, EqualTextsRecordOnlyTheProposal)
{
    AucklandArchive t;
    auto& archive = t.archive;
    // An ordinary operation that changes nothing leaves no trace at all: neither an event nor a
    // snapshot folder for the day.
    t.record(QStringLiteral("same"), QStringLiteral("same"));
    EXPECT_TRUE(archive.allEventFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(archive.history(QStringLiteral("snapshots/2026-07-16"))));

    // The same pair of texts is logged under this operation name, since the event reports a
    // proposal and not a change of the file. Renaming the operation in one place only would make
    // such events vanish silently.
    t.record(QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("generated_proposal_preserved_user_edit"));
    const auto events = archive.events(QStringLiteral("2026-07-16"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, QStringLiteral("generated_proposal_preserved_user_edit"));
    EXPECT_EQ(events[0].beforeHash, events[0].afterHash);
}

TEST(VorntSaffelHistoryStore, EmptyBeforeTextHasAHashButNoSnapshot)
{
    AucklandArchive t;
    auto& archive = t.archive;
    // `QString()` fills the optional with an empty text, unlike `std::nullopt`. The event
    // therefore carries a before hash, the one of no input, while no empty snapshot file is
    // written for it.
    t.record(QString(), QStringLiteral("now there is text"));
    const auto events = archive.events(QStringLiteral("2026-07-16"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].beforeHash, QStringLiteral("cbf29ce484222325"));
    EXPECT_FALSE(events[0].beforeSnapshotPath.has_value());
    EXPECT_FALSE(archive.rawLines(QStringLiteral("2026-07-16")).first().contains("beforeSnapshotPath"));
}

TEST(VorntSaffelHistoryStore, RemovedFileHasNoAfterKeys)
{
    AucklandArchive t;
    auto& archive = t.archive;
    t.record(QStringLiteral("gone"), std::nullopt);
    // `value(0)` yields an empty line if nothing was recorded, so a missing event shows up as a
    // failed check below and not as an access past the end of the list.
    const QByteArray line = archive.rawLines(QStringLiteral("2026-07-16")).value(0);
    EXPECT_TRUE(line.contains("beforeSnapshotPath"));
    EXPECT_FALSE(line.contains("afterHash"));
    EXPECT_FALSE(line.contains("afterSnapshotPath"));
}

TEST(VorntSaffelHistoryStore, PlainEventsCarryNoHashes)
{
    AucklandArchive t;
    auto& archive = t.archive;
    VorntSaffelHistoryStore::recordEvent(archive.root(), Actor::user, QStringLiteral("file_2nd_brain_item"),
        QStringLiteral("Filed entity 'Bram' as add_entity."), QStringLiteral("2026-07-16/sync.md"), {});
    const auto events = archive.events(QStringLiteral("2026-07-16"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].actor, Actor::user);
    EXPECT_EQ(events[0].relativePath, QStringLiteral("2026-07-16/sync.md"));
    EXPECT_FALSE(events[0].afterHash.has_value());
    // Metadata is not one of the optional keys: when empty it is still written, as an empty
    // object.
    EXPECT_TRUE(archive.rawLines(QStringLiteral("2026-07-16")).first().contains("\"metadata\":{}"));
}

TEST(VorntSaffelHistoryStore, FilesOutsideTheArchiveAreNotRecorded)
{
    AucklandArchive t;
    auto& archive = t.archive;
    // Appending to the root gives a sibling folder whose path starts with the same characters. A
    // bare prefix comparison would accept it and record `2/wikis/x.md`.
    const QString sibling = archive.root() + QStringLiteral("2/wikis/x.md");
    VorntSaffelHistoryStore::recordFileChange(archive.root(), sibling, Actor::vorntSaffel,
        QStringLiteral("generate_2nd_brain_page"), QStringLiteral("s"), std::nullopt, QStringLiteral("text"), {});
    // The root itself lies in the archive but has no path relative to it, so there is nothing an
    // event could name.
    VorntSaffelHistoryStore::recordFileChange(archive.root(), archive.root(), Actor::vorntSaffel,
        QStringLiteral("generate_2nd_brain_page"), QStringLiteral("s"), std::nullopt, QStringLiteral("text"), {});
    // The history folder must not even be created, so the path check has to come before any folder
    // is made.
    EXPECT_FALSE(QFileInfo::exists(VorntSaffelHistoryStore::historyRoot(archive.root())));
}

TEST(VorntSaffelHistoryStore, RelativePathMatchesWholeComponents)
{
    // The cases cover a root with and without a trailing slash, dot segments that must be resolved
    // first (`./sub/../wikis/p.md` becomes `wikis/p.md`), a sibling sharing the prefix, the root
    // itself and an unrelated folder.
    const struct {
        const char* file;
        const char* root;
        std::optional<QString> expected;
    } cases[] = {
        { "/a/Archive/x.md", "/a/Archive", QStringLiteral("x.md") },
        { "/a/Archive/x.md", "/a/Archive/", QStringLiteral("x.md") },
        { "/a/Archive/./sub/../wikis/p.md", "/a/Archive", QStringLiteral("wikis/p.md") },
        { "/a/Archive2/x.md", "/a/Archive", std::nullopt },
        { "/a/Archive", "/a/Archive", std::nullopt },
        { "/b/x.md", "/a/Archive", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            VorntSaffelHistoryStore::relativePath(QString::fromLatin1(c.file), QString::fromLatin1(c.root)), c.expected)
            << c.file;
    }
}

TEST(VorntSaffelHistoryStore, AnUnwritableLogIsOneWarningAndNoException)
{
    AucklandArchive t;
    auto& archive = t.archive;
    // A file in the folder's place makes creating anything below it fail for every user, whereas
    // withdrawn write permission would not stop a test run as root.
    writeBytes(archive.path(QStringLiteral(".vorntsaffel")), "a plain file where the folder belongs");
    HistoryWarnings warnings;
    t.record(std::nullopt, QStringLiteral("text"));
    VorntSaffelHistoryStore::recordEvent(archive.root(), Actor::user, QStringLiteral("file_2nd_brain_item"),
        QStringLiteral("s"), QStringLiteral("m.md"), {});
    // Two calls fail, one of each kind, and each adds a single line. The assertion is fatal
    // because the checks below index into the list.
    ASSERT_EQ(HistoryWarnings::lines().size(), 2);
    EXPECT_TRUE(HistoryWarnings::lines().at(0).startsWith(
        QStringLiteral("VorntSaffelHistoryStore: failed to record history for wikis/topics/pricing-review.md: ")))
        << HistoryWarnings::lines().at(0).toStdString();
    EXPECT_TRUE(HistoryWarnings::lines().at(1).startsWith(
        QStringLiteral("VorntSaffelHistoryStore: failed to record event file_2nd_brain_item for m.md: ")));
    EXPECT_EQ(
        readBytes(archive.path(QStringLiteral(".vorntsaffel"))), QByteArray("a plain file where the folder belongs"));
}

TEST(VorntSaffelHistoryStore, EventsRoundTripThroughJson)
{
    // The before fields and the after snapshot path are left unset, so the comparison also covers
    // that absent keys come back as absent.
    VorntSaffelHistoryEvent event;
    event.id = QStringLiteral("9C1D5A7E-2B4F-4E8A-B6C3-5D7E9F1A2B3C");
    event.createdAt = utc("2026-07-16T14:05:09Z");
    event.actor = Actor::user;
    event.operation = QStringLiteral("edit");
    event.summary = QStringLiteral("Quotes \" and / slashes and\nlines");
    event.relativePath = QStringLiteral("a/b.md");
    event.afterHash = QStringLiteral("5f0d2c7a9e13b846");
    event.metadata = { { QStringLiteral("k/1"), QStringLiteral("v/1") } };
    const QByteArray encoded = event.encoded();
    // The summary holds a real line break, which has to be escaped: one raw newline would split
    // the event into two broken lines of the log.
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_EQ(VorntSaffelHistoryEvent::decode(encoded), event);
    // the optional keys may be missing, the others may not
    EXPECT_FALSE(VorntSaffelHistoryEvent::decode(QByteArray(encoded).replace("\"operation\"", "\"op\"")).has_value());
}

// The change log on a real tmpfs filled to the brim: events and snapshots the disk does not take
// leave no empty or cut file behind, the day's events file stays byte for byte, and each failure
// is one warning with the disk's reason.
TEST(VorntSaffelHistoryStore, AFullDiskLeavesNoEmptyOrCutFileInTheLog)
{
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    }
    Archive clock; // the fixed clock and identifiers
    const QString root = disk.path();
    const auto record = [&](const QString& before, const QString& after) {
        VorntSaffelHistoryStore::recordFileChange(root, root + QStringLiteral("/wikis/topics/pricing.md"),
            Actor::vorntSaffel, QStringLiteral("generate_2nd_brain_page"), QStringLiteral("Generated a page."), before,
            after, {});
    };
    // Recorded while there is still room, this event supplies the events file and two snapshots
    // that the failures must leave alone.
    record(QStringLiteral("first"), QStringLiteral("second"));
    const QString events = VorntSaffelHistoryStore::historyRoot(root) + QStringLiteral("/events/")
        + VorntSaffelHistoryStore::dayString(clock.now) + QStringLiteral(".jsonl");
    const QByteArray earlier = readBytes(events);
    // Without this check an unreadable events file would be empty both times, and the comparison
    // after the failures would prove nothing.
    ASSERT_EQ(earlier.count('\n'), 1);
    disk.fill(QStringLiteral("filler"));

    // Collecting starts after the successful record, so the count below belongs to the failing
    // ones alone.
    HistoryWarnings warnings;
    for (int i = 0; i < 14; ++i) {
        // The number makes each text new, so no attempt can get by with a snapshot that is already
        // stored.
        record(QStringLiteral("before %1").arg(i), QStringLiteral("after %1").arg(i));
    }
    EXPECT_EQ(readBytes(events), earlier) << "the events file is not byte for byte as it was";
    // Hidden files are included because a leftover temporary file starts with a dot and would
    // otherwise go unseen.
    QDirIterator files(
        VorntSaffelHistoryStore::historyRoot(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int count = 0;
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        ++count;
        EXPECT_GT(file.size(), 0) << "an empty file in the log: " << file.filePath().toStdString();
        EXPECT_FALSE(file.fileName().startsWith(QLatin1Char('.')))
            << "a temporary file is left: " << file.filePath().toStdString();
    }
    // One events file plus the snapshots of "first" and "second" make three. A cut snapshot that
    // is not empty passes the size check but is caught by this count.
    EXPECT_EQ(count, 3) << "the events file and the two snapshots of the first event";
    ASSERT_EQ(HistoryWarnings::lines().size(), 14);
    EXPECT_TRUE(HistoryWarnings::lines().first().contains(QStringLiteral("The disk is full")))
        << HistoryWarnings::lines().first().toStdString();
}
