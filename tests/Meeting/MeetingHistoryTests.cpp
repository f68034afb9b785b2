/*
 * Builds small archives of real files in a temporary folder and checks what the archive listing
 * makes of them: which files count, how they are grouped, ordered and named, and which kind each
 * entry gets. Most of the checks flatten the listing to one text line per entry, so a wrong order
 * shows up as plainly as a wrong title. The cached listing is held against an uncached one after
 * each of a chain of changes, which depend on each other and must run in order. The entry's value
 * type is tested apart, without files.
 */
#include "Meeting/MeetingHistory.h"

#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace historytest {

// The fixture has the same name as the code under test, so inside this namespace the tested
// functions need the leading "::". Without it the name means this class.
class MeetingHistory : public ::testing::Test {
protected:
    // Missing parent folders are made and an existing file is replaced, so a second call with the
    // same path is an edit. The file is closed when the function returns, so a listing made
    // afterwards sees the data. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void write(const QString& relative, const QByteArray& data = QByteArray())
    {
        const QString path = dir.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }

    // No cache is passed, so each call reads the archive anew. The cache test relies on this for
    // its reference result.
    QList<::MeetingHistory::Group> load() const { return ::MeetingHistory::loadEntries(dir.path()); }

    // "group: name [kind]" per entry, in order.
    QStringList summary() const
    {
        QStringList lines;
        for (const auto& group : load()) {
            for (const auto& entry : group.entries) {
                // Two rules are checked here for every entry of every test that uses summary(): an
                // entry carries the date of its group, and its id is its file path.
                EXPECT_EQ(entry.dateFolder, group.date);
                EXPECT_EQ(entry.id, entry.fileURL);
                // baseName() is an optional that is empty for a granola entry, so it is
                // dereferenced only once isAirtable() has said yes.
                const QString kind = entry.isGranola() ? QStringLiteral("granola")
                    : entry.isAirtable()               ? QStringLiteral("airtable:") + *entry.sourceKind.baseName()
                                                       : QStringLiteral("meeting");
                // The group's own text may hold a colon: the group "Airtable: alpha" with
                // Tasks.csv gives "Airtable: alpha: Tasks.csv = Tasks [airtable:alpha]".
                lines << group.date + QStringLiteral(": ") + QFileInfo(entry.fileURL).fileName() + QStringLiteral(" = ")
                        + entry.name + QStringLiteral(" [") + kind + u']';
            }
        }
        return lines;
    }

    QTemporaryDir dir;
};

TEST_F(MeetingHistory, GroupsAndOrder)
{
    write(QStringLiteral("2025-03-04/retro.md"), "# Retro\n");
    write(QStringLiteral("2025-03-05/standup.md"), "# Standup\n");
    write(QStringLiteral("2025-03-05/standup-2.md"), "# Standup again\n");
    write(QStringLiteral("2025-03-05/zeta.md"));
    write(QStringLiteral("2025-03-05/alpha.md"));
    // The note extension is matched with its case, so ".MD" is left out, while the table test
    // below expects ".CSV" to be found.
    write(QStringLiteral("2025-03-05/notes.MD"), "# Not listed\n");
    write(QStringLiteral("2025-03-05/sub/deeper.md"), "# Not entered\n");
    write(QStringLiteral("2025-03-05/.hidden.md"));
    write(QStringLiteral("undated/weekly-sync-q3.md"), "no heading at all\n");
    // This note lies two folders deep. Only files directly in a first-level folder are listed, and
    // Reads has none, so it gives no group either.
    write(QStringLiteral("Reads/2025-03-05/article.md"), "# Article\n");
    write(QStringLiteral(".indexes/people/ann.md"), "# Ann\n");
    write(QStringLiteral("empty-folder/readme.txt"));
    // A dated name is not enough to make a group: the first-level item has to be a folder.
    write(QStringLiteral("2025-03-06.md"), "# A file, not a folder\n");

    // Groups and file names both run in descending order. Letters sort after digits, so "undated"
    // comes before the dates, and "." sorts after "-", so standup.md comes before standup-2.md.
    EXPECT_EQ(summary(),
        (QStringList {
            "undated: weekly-sync-q3.md = Weekly Sync Q3 [meeting]",
            "2025-03-05: zeta.md = Zeta [meeting]",
            "2025-03-05: standup.md = Standup [meeting]",
            "2025-03-05: standup-2.md = Standup again [meeting]",
            "2025-03-05: alpha.md = Alpha [meeting]",
            "2025-03-04: retro.md = Retro [meeting]",
        }));
}

TEST_F(MeetingHistory, ALinkToAFolderIsAFolder)
{
    write(QStringLiteral("2025-03-04/retro.md"), "# Retro\n");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("2025-03-04")), dir.filePath(QStringLiteral("linked"))));
    ASSERT_TRUE(QFile::link(
        dir.filePath(QStringLiteral("2025-03-04/retro.md")), dir.filePath(QStringLiteral("2025-03-04/alias.md"))));
    // A linked folder is a group under the link's name. A linked note keeps the link's file name
    // but takes its title from the target's heading, so alias.md shows "Retro" and not "Alias".
    EXPECT_EQ(summary(),
        (QStringList {
            "linked: retro.md = Retro [meeting]",
            "linked: alias.md = Retro [meeting]",
            "2025-03-04: retro.md = Retro [meeting]",
            "2025-03-04: alias.md = Retro [meeting]",
        }));
}

TEST_F(MeetingHistory, Titles)
{
    // A heading with nothing but blanks is passed over and the search goes on to the next one. If
    // no heading has text, as in the file below, the title is made from the file name.
    write(QStringLiteral("d/blank-heading.md"), "#   \n\n# Real title  \n");
    write(QStringLiteral("d/only-blank-heading.md"), "# \t\n");
    // A lone 0xe9 byte is not valid UTF-8, so the heading can't be used and the file name gives
    // "Not Utf8".
    write(QStringLiteral("d/not-utf8.md"), "# Caf\xe9\n");
    // Each word of a file name gets a capital first letter and small letters after it, whatever
    // case it had.
    write(QStringLiteral("d/mIxEd-CASE-words.md"), "");
    write(QStringLiteral("d/heading-later.md"), "intro line\n## Sub\n# Late title\n");
    // The heading is found behind frontmatter with CR LF line ends, and no CR may stay on the
    // title.
    write(QStringLiteral("d/crlf.md"), "---\r\ntype: reader\r\n---\r\n\r\n# Windows\r\n");
    EXPECT_EQ(summary(),
        (QStringList {
            "d: only-blank-heading.md = Only Blank Heading [meeting]",
            "d: not-utf8.md = Not Utf8 [meeting]",
            "d: mIxEd-CASE-words.md = Mixed Case Words [meeting]",
            "d: heading-later.md = Late title [meeting]",
            "d: crlf.md = Windows [meeting]",
            "d: blank-heading.md = Real title [meeting]",
        }));
}

TEST_F(MeetingHistory, GranolaImports)
{
    write(QStringLiteral("d/a-import.md"),
        "---\ndate: \"2025-03-05T09:00:00Z\"\nimported_from: granola\n---\n\n# Imported\n");
    // Here the mark stands in the body, below a date line and a section heading, so it is quoted
    // text and the note stays a meeting. In d-mark-after-title.md it follows the title directly
    // and still counts.
    write(QStringLiteral("d/b-quoting.md"),
        "# Sync\n\n**Date:** Mar 5, 2025 at 9:30 AM\n\n## Notes\n\nimported_from: granola\n");
    write(QStringLiteral("d/c-no-heading.md"), "some text\nimported_from:granola\n");
    write(QStringLiteral("d/d-mark-after-title.md"), "# Title\n\nimported_from: granola\n");
    EXPECT_EQ(summary(),
        (QStringList {
            "d: d-mark-after-title.md = Title [granola]",
            "d: c-no-heading.md = C No Heading [granola]",
            "d: b-quoting.md = Sync [meeting]",
            "d: a-import.md = Imported [granola]",
        }));
}

TEST_F(MeetingHistory, AirtableBases)
{
    write(QStringLiteral("2025-03-05/a.md"), "# A\n");
    write(QStringLiteral("Airtable/Zeta/Leads.CSV"));
    write(QStringLiteral("Airtable/Zeta/accounts.csv"));
    write(QStringLiteral("Airtable/Zeta/readme.md"));
    write(QStringLiteral("Airtable/readme.md"));
    write(QStringLiteral("Airtable/alpha/Tasks.csv"));
    write(QStringLiteral("Airtable/beta/notes.txt"));
    write(QStringLiteral("Airtable/.cache/x.csv"));
    // A table directly in the Airtable folder belongs to no base and is left out, as are a base
    // folder without tables and a hidden one.
    write(QStringLiteral("Airtable/loose.csv"));
    // The table groups follow the note groups and ascend without regard to case: alpha before
    // Zeta, accounts before Leads. A table's name is its file name without the extension, with its
    // case kept.
    EXPECT_EQ(summary(),
        (QStringList {
            "Airtable: readme.md = Readme [meeting]",
            "2025-03-05: a.md = A [meeting]",
            "Airtable: alpha: Tasks.csv = Tasks [airtable:alpha]",
            "Airtable: Zeta: accounts.csv = accounts [airtable:Zeta]",
            "Airtable: Zeta: Leads.CSV = Leads [airtable:Zeta]",
        }))
        << "the Airtable folder itself is a first-level folder too";
}

TEST_F(MeetingHistory, AMissingArchiveGivesNothing)
{
    EXPECT_TRUE(::MeetingHistory::loadEntries(dir.filePath(QStringLiteral("missing"))).isEmpty());
    write(QStringLiteral("file"));
    EXPECT_TRUE(::MeetingHistory::loadEntries(dir.filePath(QStringLiteral("file"))).isEmpty());
}

// A listing read through its cache gives what a fresh listing gives after every kind of change,
// including edits that keep a note's size (only the modification time tells).
TEST_F(MeetingHistory, ACachedListingFollowsEveryChange)
{
    write(QStringLiteral("2025-03-04/retro.md"), "# Retro\n");
    write(QStringLiteral("2025-03-04/plan.md"), "---\nimported_from: granola\n---\n# Plan\n");
    write(QStringLiteral("2025-03-05/sync.md"), "# Sync\n");
    write(QStringLiteral("Airtable/CRM/Deals.csv"), "a\n");
    // A link with no target stays in the folder through most of the steps, so the cached and the
    // fresh listing must also agree on how they treat it.
    ASSERT_TRUE(QFile::link(
        dir.filePath(QStringLiteral("nowhere.md")), dir.filePath(QStringLiteral("2025-03-05/dangling.md"))));
    ::MeetingHistory::ListingCache cache;
    // "# Retro" and "# Recap" have the same length, and two quick writes may get the same time.
    // Moving the time forward makes sure the edit can be noticed.
    const auto bumpTime = [this](const QString& relative, int seconds) {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(seconds), QFileDevice::FileModificationTime));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "first read", [] {} },
        { "nothing changed", [] {} },
        { "a note added", [&] { write(QStringLiteral("2025-03-05/demo.md"), "# Demo\n"); } },
        { "a title edited in place, same size",
            [&] {
                write(QStringLiteral("2025-03-04/retro.md"), "# Recap\n");
                bumpTime(QStringLiteral("2025-03-04/retro.md"), 60);
            } },
        { "a note removed", [&] { QFile::remove(dir.filePath(QStringLiteral("2025-03-05/demo.md"))); } },
        { "a note replaced by a rename",
            [&] {
                // QFile::rename does not replace an existing file, so the old note has to be
                // removed before the new one can take its name.
                write(QStringLiteral("staging.tmp"), "# Sync (final)\n");
                QFile::remove(dir.filePath(QStringLiteral("2025-03-05/sync.md")));
                QFile::rename(
                    dir.filePath(QStringLiteral("staging.tmp")), dir.filePath(QStringLiteral("2025-03-05/sync.md")));
            } },
        { "a folder renamed",
            [&] { QDir(dir.path()).rename(QStringLiteral("2025-03-04"), QStringLiteral("2025-03-06")); } },
        { "a folder emptied",
            [&] {
                QDir(dir.filePath(QStringLiteral("2025-03-05"))).removeRecursively();
                QDir().mkpath(dir.filePath(QStringLiteral("2025-03-05")));
            } },
        { "a table added", [&] { write(QStringLiteral("Airtable/CRM/Leads.csv"), "b\n"); } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto fresh = load();
        // The one cache lives through all the steps, so anything it wrongly keeps from an earlier
        // step shows up as a difference from the fresh listing.
        EXPECT_EQ(::MeetingHistory::loadEntries(dir.path(), cache), fresh);
    }
    EXPECT_EQ(summary(),
        (QStringList {
            "2025-03-06: retro.md = Recap [meeting]",
            "2025-03-06: plan.md = Plan [granola]",
            "Airtable: CRM: Deals.csv = Deals [airtable:CRM]",
            "Airtable: CRM: Leads.csv = Leads [airtable:CRM]",
        }));
}

TEST(MeetingHistoryEntry, KindsEqualityAndHash)
{
    using Kind = MeetingHistoryEntry::SourceKind;
    const MeetingHistoryEntry granola { "/a.md", "A", "d", "/a.md", Kind::granola() };
    const MeetingHistoryEntry table { "/t.csv", "t", "Airtable: B", "/t.csv", Kind::airtable(QStringLiteral("B")) };
    EXPECT_TRUE(granola.isGranola());
    EXPECT_FALSE(granola.isAirtable());
    EXPECT_TRUE(table.isAirtable());
    EXPECT_FALSE(table.isGranola());
    EXPECT_EQ(table.sourceKind.baseName(), QStringLiteral("B"));
    EXPECT_EQ(granola.sourceKind.baseName(), std::nullopt);
    // The base name is part of the kind's identity: two tables from different bases are not of
    // equal kind.
    EXPECT_NE(Kind::airtable(QStringLiteral("B")), Kind::airtable(QStringLiteral("C")));
    MeetingHistoryEntry renamed = granola;
    renamed.name = QStringLiteral("B");
    // The second granola is a duplicate and renamed differs from it in the name alone, so four
    // values leave three in the set.
    const QSet<MeetingHistoryEntry> set { granola, table, granola, renamed };
    EXPECT_EQ(set.size(), 3);
}

// A pasted log or an export kept as a note is read only as far as its header: a byte that is not
// UTF-8 deep in its body leaves the header's title, and no listing holds the whole body.
TEST_F(MeetingHistory, ALargeNoteIsReadOnlyAsFarAsItsHeader)
{
    QByteArray body = "---\nimported_from: granola\n---\n# Exported log\n\n";
    while (body.size() < 2 * 1024 * 1024) {
        body += "2026-01-05 10:00:00 INFO a line of a pasted log \xc3\xa9\n";
    }
    // The byte 0xff never occurs in UTF-8. It comes after more than 2 MiB of valid text, so a
    // reader that decoded the whole note would lose the title "Exported log".
    write(QStringLiteral("2026-01-05/log.md"), body + "\xff the end\n");
    // (a small note with such a byte has no title of its own, as before)
    write(QStringLiteral("2026-01-05/small.md"), "# Small\n\nText \xff\n");
    EXPECT_EQ(summary(),
        (QStringList { QStringLiteral("2026-01-05: small.md = Small [meeting]"),
            QStringLiteral("2026-01-05: log.md = Exported log [granola]") }));
}

} // namespace historytest
