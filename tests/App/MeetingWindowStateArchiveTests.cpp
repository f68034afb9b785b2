// Setting the 2vo Vorez aside into a dated archive folder: what moves, the manifest, the folder
// names, the root emptied, and the all-or-nothing move.
#include "MeetingWindowStateEditRig.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using windowedits::EditRig;

namespace {

// The stamp in the name is the rig's fixed clock, 2026-07-16T09:30:00Z, in the rig's UTC zone,
// with the time written as six digits without colons.
const QString archiveName = QStringLiteral("Vornt Saffel 2vo Vorez Archive 2026-07-16 093000");

// The tests fill an archive root, move its derived items into `destination` and then look at both
// sides. The rig fixes home, zone and clock, which makes the folder names and manifest dates
// predictable.
class MeetingWindowStateArchive : public ::testing::Test {
protected:
    // The three derived items and two things that stay: a dated note and a dossier.
    void writeDerivedItems(const QString& root, bool wikis = true, bool history = true, bool cards = true) const
    {
        // Each flag leaves out one item, so a test can archive any part of the three.
        if (wikis) {
            wikitest::writeBytes(root + QStringLiteral("/wikis/people/ada.md"), "---\ntype: person\n---\n# Ada\n");
        }
        if (history) {
            wikitest::writeBytes(root + QStringLiteral("/.vorntsaffel/history/events/2026-07-15.jsonl"), "{}\n");
        }
        if (cards) {
            wikitest::writeBytes(root + QStringLiteral("/.indexes/_cards/sync.json"), "{}");
        }
        // These two are written whatever the flags say. The dossier lies in `.indexes` right
        // beside the `_cards` folder that moves, so a move of the whole `.indexes` folder would be
        // caught.
        wikitest::writeBytes(root + QStringLiteral("/2026-07-15/sync.md"), "# Sync\n");
        wikitest::writeBytes(root + QStringLiteral("/.indexes/people/ada.md"), "# Ada\n");
    }

    // Text that does not parse as JSON gives an empty object, so a broken manifest shows up as
    // failed value checks.
    static QJsonObject manifestOf(const QString& folder)
    {
        return QJsonDocument::fromJson(wikitest::readBytes(folder + QStringLiteral("/archive-manifest.json"))).object();
    }

    // QDir leaves out names with a leading dot unless Hidden is given, and without it
    // `.vorntsaffel` or a stray hidden leftover would go unseen.
    static QStringList entriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    EditRig rig;
    // The archive goes to a directory apart from the root, so what is listed here was put there by
    // the archiving.
    QTemporaryDir destination;
};

} // namespace

TEST_F(MeetingWindowStateArchive, AllThreeItemsMoveWithTheirManifest)
{
    const QString root = rig.archive.root();
    writeDerivedItems(root);
    const auto folder = rig.state.archiveSecondBrain(destination.path());
    ASSERT_TRUE(folder.has_value()) << folder.error().text().toStdString();
    EXPECT_EQ(*folder, destination.path() + QLatin1Char('/') + archiveName);

    EXPECT_TRUE(QFileInfo::exists(*folder + QStringLiteral("/wikis/people/ada.md")));
    EXPECT_TRUE(QFileInfo::exists(*folder + QStringLiteral("/.vorntsaffel/history/events/2026-07-15.jsonl")));
    EXPECT_TRUE(QFileInfo::exists(*folder + QStringLiteral("/.indexes/_cards/sync.json")));
    // The check is on the moved folders themselves, not their parents: `.indexes` has to remain
    // for the dossier checked below.
    for (const char* gone : { "/wikis", "/.vorntsaffel/history", "/.indexes/_cards" }) {
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1String(gone))) << gone;
    }
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/2026-07-15/sync.md")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.indexes/people/ada.md")));

    const QJsonObject manifest = manifestOf(*folder);
    // QJsonObject gives its keys in sorted order, so this list is alphabetical and says nothing
    // about the order of writing. Comparing the whole list also catches an extra key.
    EXPECT_EQ(manifest.keys(),
        (QStringList { QStringLiteral("archive_root"), QStringLiteral("archived_at"), QStringLiteral("moved_artifacts"),
            QStringLiteral("source_data_note"), QStringLiteral("source_data_preserved") }));
    // The manifest gives the time in UTC with a Z, while the folder name uses local time. The two
    // agree here because the rig's local zone is UTC.
    EXPECT_EQ(manifest.value(QStringLiteral("archived_at")).toString(), QStringLiteral("2026-07-16T09:30:00Z"));
    EXPECT_EQ(manifest.value(QStringLiteral("archive_root")).toString(), root);
    EXPECT_EQ(manifest.value(QStringLiteral("source_data_preserved")), QJsonValue(true));
    EXPECT_EQ(manifest.value(QStringLiteral("source_data_note")).toString(),
        QStringLiteral("Dated meeting files, recordings, imports, and source markdown were intentionally not moved."));
    const QJsonArray moved = manifest.value(QStringLiteral("moved_artifacts")).toArray();
    // The order matters, as the loop compares by index: pages, history, then card cache. The same
    // order decides which item is hit when the second move fails in a later test.
    const QList<std::pair<QString, QString>> expected { { QStringLiteral("2vo Vorez pages"), QStringLiteral("wikis") },
        { QStringLiteral("Vornt Saffel history"), QStringLiteral(".vorntsaffel/history") },
        { QStringLiteral("2vo Vorez meeting card cache"), QStringLiteral(".indexes/_cards") } };
    ASSERT_EQ(moved.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject item = moved.at(i).toObject();
        EXPECT_EQ(item.value(QStringLiteral("label")).toString(), expected[i].first);
        // An item keeps its relative path on both sides, so `.indexes/_cards` under the root
        // becomes `.indexes/_cards` under the archive folder.
        EXPECT_EQ(item.value(QStringLiteral("from")).toString(), root + QLatin1Char('/') + expected[i].second);
        EXPECT_EQ(item.value(QStringLiteral("to")).toString(), *folder + QLatin1Char('/') + expected[i].second);
    }

    // After archiving, the sidebar points at the emptied root. Its six folders are still there,
    // each without items.
    EXPECT_EQ(rig.state.generatedWikiArchiveRoot(), root);
    ASSERT_EQ(rig.state.generatedWikiFolders().size(), 6);
    for (const auto& sidebarFolder : rig.state.generatedWikiFolders()) {
        EXPECT_TRUE(sidebarFolder.items.isEmpty()) << sidebarFolder.slug.toStdString();
    }
}

TEST_F(MeetingWindowStateArchive, OnlyTheChangeLogIsArchived)
{
    writeDerivedItems(rig.archive.root(), false, true, false);
    const auto folder = rig.state.archiveSecondBrain(destination.path());
    ASSERT_TRUE(folder.has_value()) << folder.error().text().toStdString();
    const QJsonArray moved = manifestOf(*folder).value(QStringLiteral("moved_artifacts")).toArray();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved.at(0).toObject().value(QStringLiteral("label")).toString(), QStringLiteral("Vornt Saffel history"));
    // The listing is complete, so it also shows that no empty `wikis` or `.indexes` folder was
    // made for the items that were absent.
    EXPECT_EQ(
        entriesOf(*folder), (QStringList { QStringLiteral(".vorntsaffel"), QStringLiteral("archive-manifest.json") }));
}

TEST_F(MeetingWindowStateArchive, NothingToArchiveLeavesNoFolder)
{
    // The root is not empty: the dated note and the dossier are there, but neither counts as
    // something to archive.
    writeDerivedItems(rig.archive.root(), false, false, false);
    const auto folder = rig.state.archiveSecondBrain(destination.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(),
        (MeetingWindowStateError { QStringLiteral("VorntSaffel.SecondBrainArchive"), 1,
            QStringLiteral("No 2vo Vorez files were found to archive.") }));
    EXPECT_TRUE(entriesOf(destination.path()).isEmpty());
    // The sidebar's root stays unset, since it is taken over only by an archiving that succeeded.
    EXPECT_EQ(rig.state.generatedWikiArchiveRoot(), std::nullopt);
}

TEST_F(MeetingWindowStateArchive, TheSameSecondTwiceGetsANumberedFolder)
{
    writeDerivedItems(rig.archive.root());
    ASSERT_TRUE(rig.state.archiveSecondBrain(destination.path()).has_value());
    // The first run moved the items away, so one has to be written again or the second run would
    // find nothing. The fixed clock gives both runs the same name.
    writeDerivedItems(rig.archive.root(), true, false, false);
    const auto second = rig.state.archiveSecondBrain(destination.path());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, destination.path() + QLatin1Char('/') + archiveName + QStringLiteral(" 2"));
    // Called directly, with the plain name and " 2" both taken, the function goes on to " 3".
    // Numbering starts at 2 because the folder without a number counts as the first.
    EXPECT_EQ(MeetingWindowState::uniqueArchiveFolder(archiveName, destination.path()),
        destination.path() + QLatin1Char('/') + archiveName + QStringLiteral(" 3"));
}

TEST_F(MeetingWindowStateArchive, TheStampIsTheLocalTimeInAsciiDigits)
{
    // Kolkata is five and a half hours ahead of UTC, so 09:30:00Z becomes 15:00:00 local time and
    // the stamp ends in 150000.
    const ScopedTimeZone zone("Asia/Kolkata");
    const QLocale previous;
    // This locale writes numbers with Arabic-Indic digits, so a stamp formatted through the
    // default locale would not match the ASCII name expected below.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    writeDerivedItems(rig.archive.root());
    const auto folder = rig.state.archiveSecondBrain(destination.path());
    // The default locale is global to the process. It is restored before the assertion, because a
    // failing ASSERT leaves the test at once and would pass the Arabic locale on to later tests.
    QLocale::setDefault(previous);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(QFileInfo(*folder).fileName(), QStringLiteral("Vornt Saffel 2vo Vorez Archive 2026-07-16 150000"));
}

TEST_F(MeetingWindowStateArchive, AnEarlierSidebarRootIsTheOneEmptied)
{
    QTemporaryDir earlier;
    writeDerivedItems(earlier.path());
    writeDerivedItems(rig.archive.root());
    // Two roots now hold the same items, the one the sidebar shows and the one in the settings.
    // The sidebar's root wins, and the manifest names it as the source.
    rig.state.setGeneratedWikiArchiveRoot(earlier.path());

    const auto folder = rig.state.archiveSecondBrain(destination.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(manifestOf(*folder).value(QStringLiteral("archive_root")).toString(), earlier.path());
    EXPECT_FALSE(QFileInfo::exists(earlier.path() + QStringLiteral("/wikis")));
    EXPECT_TRUE(QFileInfo::exists(rig.archive.path(QStringLiteral("wikis/people/ada.md"))))
        << "the archive folder's own stays";
    EXPECT_EQ(rig.state.generatedWikiArchiveRoot(), earlier.path());
}

TEST_F(MeetingWindowStateArchive, ADestinationNotYetMadeIsCreated)
{
    writeDerivedItems(rig.archive.root());
    // Two levels are missing, so creating just the last folder would not be enough.
    const QString fresh = destination.path() + QStringLiteral("/not/yet");
    const auto folder = rig.state.archiveSecondBrain(fresh);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, fresh + QLatin1Char('/') + archiveName);
    EXPECT_TRUE(QFileInfo::exists(*folder + QStringLiteral("/archive-manifest.json")));
}

TEST_F(MeetingWindowStateArchive, AFailedMovePutsTheMovedItemsBack)
{
    const QString root = rig.archive.root();
    writeDerivedItems(root);
    int moves = 0;
    // The replaced mover counts its calls and fails the second. The others go to the real
    // function, so the first move and its undoing both happen on disk.
    rig.state.archiveItemMover = [&moves](const QString& from, const QString& to) -> std::expected<void, QString> {
        if (++moves == 2) {
            return std::unexpected(QStringLiteral("the disk is full"));
        }
        return MeetingWindowState::moveArchiveItem(from, to);
    };
    const auto folder = rig.state.archiveSecondBrain(destination.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().text(), QStringLiteral("the disk is full"));
    // Call 1 moves `wikis`, call 2 fails on the history and call 3 brings `wikis` back. The card
    // cache is never tried.
    EXPECT_EQ(moves, 3) << "the failed second move, then the first item moved back";
    // The text is compared, not just the file's existence, so the item has to come back with its
    // contents.
    EXPECT_EQ(wikitest::readText(root + QStringLiteral("/wikis/people/ada.md")),
        QStringLiteral("---\ntype: person\n---\n# Ada\n"));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.vorntsaffel/history/events/2026-07-15.jsonl")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.indexes/_cards/sync.json")));
    EXPECT_TRUE(entriesOf(destination.path()).isEmpty()) << "no archive folder is left";
    EXPECT_EQ(rig.state.generatedWikiArchiveRoot(), std::nullopt);
}

// A rename cannot cross from one file system to another, so the move has to copy the folder and
// then delete the source. The function is called directly, on two directories that lie on
// different devices.
TEST_F(MeetingWindowStateArchive, AMoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    struct stat shm { };
    struct stat tmp { };
    QTemporaryDir other(QStringLiteral("/dev/shm/vs-archive-XXXXXX"));
    // The test needs two different device numbers. The order of the conditions matters: both stat
    // calls must have succeeded before their results are compared.
    if (!other.isValid() || ::stat("/dev/shm", &shm) != 0
        || ::stat(QFile::encodeName(destination.path()).constData(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    }
    wikitest::writeBytes(other.path() + QStringLiteral("/wikis/people/ada.md"), "# Ada\n");
    const QString target = destination.path() + QStringLiteral("/wikis");
    ASSERT_TRUE(MeetingWindowState::moveArchiveItem(other.path() + QStringLiteral("/wikis"), target).has_value());
    EXPECT_EQ(wikitest::readText(target + QStringLiteral("/people/ada.md")), QStringLiteral("# Ada\n"));
    EXPECT_FALSE(QFileInfo::exists(other.path() + QStringLiteral("/wikis")));
}
