// The archive tools on real files and the real grep.
#include "QA/MeetingQATools.h"

#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders first, since QFile does not. A failed open leaves only this
// function and not the calling test. The file is closed on return, so another process such as grep
// sees the complete content.
void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A temporary archive, deleted with the object. Four of its files contain "budget", but a search
// should reach just two: the .git folder is skipped and budget.txt has the wrong ending.
struct Archive {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }

    Archive()
    {
        writeText(root() + QStringLiteral("/2024-05-02/weekly-sync.md"),
            "# Weekly sync\n\nAttendees: Dana Whitfield\n\nDana asked about the budget.\nNext steps.\n");
        writeText(root() + QStringLiteral("/2024-05-03/planning.md"), "# Planning\nNothing about money.\n");
        writeText(root() + QStringLiteral("/notes.md"), "a\nb\n");
        writeText(root() + QStringLiteral("/.indexes/people/dana.md"), "budget budget\n");
        writeText(root() + QStringLiteral("/.git/config.md"), "budget\n");
        writeText(root() + QStringLiteral("/2024-05-03/budget.txt"), "budget\n");
    }
};

// Turns the tool's callback into a return value by running the event loop. The callback refers to
// locals here, so the function must not return while a result is still expected.
MeetingQATools::Result grep(const MeetingQATools& tools, const QString& pattern,
    const std::optional<QString>& path = std::nullopt, int maxResults = 50, bool caseInsensitive = true)
{
    std::optional<MeetingQATools::Result> result;
    int calls = 0;
    tools.grep(pattern, path, caseInsensitive, maxResults, [&](const MeetingQATools::Result& r) {
        result = r;
        ++calls;
    });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    // A callback that came twice would do so after the wait has ended, so the loop is drained
    // before the count is checked.
    drainEvents();
    EXPECT_EQ(calls, 1);
    // Without a result the caller gets an error value, not an empty optional, and its own checks
    // can go on.
    return result.value_or(std::unexpected(QStringLiteral("no result")));
}

} // namespace

TEST(MeetingQATools, GrepFindsMatchesWithRelativePaths)
{
    Archive archive;
    const MeetingQATools tools(archive.root());
    // No path, an empty path and "." all mean the whole archive and must give the same output,
    // with paths relative to the root and no leading "./".
    for (const std::optional<QString>& path :
        { std::optional<QString>(), std::optional(QString()), std::optional(QStringLiteral(".")) }) {
        const auto result = grep(tools, QStringLiteral("BUDGET"), path);
        // The result is dereferenced below, so a failure has to end the test here.
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        // Hidden folders other than .git are searched (the dossiers too); only .md files are.
        EXPECT_TRUE(result->contains(QStringLiteral("2024-05-02/weekly-sync.md-3-Attendees: Dana Whitfield\n"
                                                    "2024-05-02/weekly-sync.md-4-\n"
                                                    "2024-05-02/weekly-sync.md:5:Dana asked about the budget.\n"
                                                    "2024-05-02/weekly-sync.md-6-Next steps.")))
            << result->toStdString();
        // Two hits on one line are one matching line and one group, so the closing note counts 2
        // groups: this one and the weekly sync.
        EXPECT_TRUE(result->contains(QStringLiteral(".indexes/people/dana.md:1:budget budget")));
        EXPECT_FALSE(result->contains(QStringLiteral(".git")));
        EXPECT_FALSE(result->contains(QStringLiteral("budget.txt")));
        EXPECT_TRUE(result->endsWith(QStringLiteral("\n\n(Returned 2 of 2 match groups.)")));
    }
    // Finding nothing is a normal result that the model can read, not an error. The same word in
    // capitals matched above because the search ignores case by default.
    EXPECT_EQ(grep(tools, QStringLiteral("BUDGET"), std::nullopt, 50, false),
        QStringLiteral("No matches found for pattern: BUDGET"));
    EXPECT_EQ(grep(tools, QStringLiteral("zebra")), QStringLiteral("No matches found for pattern: zebra"));
    EXPECT_EQ(grep(tools, QStringLiteral("budget"), QStringLiteral("/etc")),
        std::unexpected(QStringLiteral("Path '/etc' is outside the meeting archive.")));
    // The message quotes the path as the caller gave it, not the resolved one.
    EXPECT_EQ(grep(tools, QStringLiteral("budget"), QStringLiteral("../")),
        std::unexpected(QStringLiteral("Path '../' is outside the meeting archive.")));
    // grep receives \( which opens a group in its basic syntax and is not closed here. That
    // failure must be told apart from a search without matches.
    const auto invalid = grep(tools, QStringLiteral("\\("));
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().startsWith(QStringLiteral("grep failed: "))) << invalid.error().toStdString();
    // The rest of the message differs between grep versions, so the test asks just that something
    // follows the prefix.
    EXPECT_GT(invalid.error().size(), QStringLiteral("grep failed: ").size());
}

TEST(MeetingQATools, GrepCapsTheMatchGroups)
{
    QTemporaryDir dir;
    QByteArray text;
    for (int i = 0; i < 250; ++i) {
        text += "hit " + QByteArray::number(i) + "\n.\n.\n.\n.\n.\n";
    }
    writeText(dir.path() + QStringLiteral("/2024-01-01/many.md"), text);
    const MeetingQATools tools(dir.path());
    // Asks for 500 and gets the maximum of 200, while the closing note still gives the full count
    // of 250.
    const auto capped = grep(tools, QStringLiteral("^hit"), std::nullopt, 500);
    ASSERT_TRUE(capped.has_value());
    // Separators stand between groups, so 200 groups have 199.
    EXPECT_EQ(capped->count(QStringLiteral("\n--\n")), 199);
    EXPECT_TRUE(capped->endsWith(QStringLiteral(
        "\n(Returned 200 of 250 match groups; max_results hit. Increase max_results or narrow the pattern.)")));
    // A limit of 0 is raised to 1, so the caller gets a group and the hint to narrow the search
    // instead of an empty answer.
    const auto one = grep(tools, QStringLiteral("^hit"), std::nullopt, 0);
    ASSERT_TRUE(one.has_value());
    EXPECT_TRUE(one->startsWith(QStringLiteral("2024-01-01/many.md:1:hit 0\n")));
    EXPECT_FALSE(one->contains(QStringLiteral("\n--\n")));
    EXPECT_TRUE(one->endsWith(QStringLiteral(
        "\n(Returned 1 of 250 match groups; max_results hit. Increase max_results or narrow the pattern.)")));
}

TEST(MeetingQATools, GrepThatRunsTooLongIsStopped)
{
    Archive archive;
    QTemporaryDir bin;
    const QString slow = bin.path() + QStringLiteral("/slow-grep");
    // exec replaces the shell with sleep, so stopping the started process leaves no sleeping child
    // behind.
    writeText(slow, "#!/bin/sh\nexec sleep 30\n");
    // Without the execute permission the program would fail to start, and the test would not reach
    // the timeout.
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MeetingQATools tools(archive.root());
    tools.grepProgram = slow;
    // In seconds, and far below the 30 that the script sleeps, so the test ends quickly and the
    // program can't finish first.
    tools.timeout = 0.3;
    EXPECT_EQ(grep(tools, QStringLiteral("budget")),
        std::unexpected(QStringLiteral("grep timed out after 30s. Narrow scope and retry.")));
    // A program that can't be started must still lead to a callback with an error; without one the
    // helper's wait would run out and fail the test.
    tools.grepProgram = bin.path() + QStringLiteral("/missing");
    EXPECT_FALSE(grep(tools, QStringLiteral("budget")).has_value());
}

TEST(MeetingQATools, ReadFileSlices)
{
    Archive archive;
    // Without a final line feed the text has exactly three lines. notes.md ends with one, and
    // there the empty piece after it counts as a third line.
    writeText(archive.root() + QStringLiteral("/three.md"), "one\ntwo\nthree");
    const MeetingQATools tools(archive.root());
    // Offsets count from 1. Offset 0 is raised to 1 and limit 0 to one line, so {3, 0} still
    // returns "three". An offset past the end is a normal result that states the line count; a
    // missing file or a path outside the archive is an error.
    const struct {
        QString path;
        int offset;
        int limit;
        MeetingQATools::Result expected;
    } cases[] = {
        { QStringLiteral("three.md"), 2, 1,
            QStringLiteral("2\ttwo\n\n(Returned lines 2-2 of 3. Use offset=3 to continue.)") },
        { QStringLiteral("three.md"), 5, 1,
            QStringLiteral("(File has 3 lines; requested offset=5 is past end of file.)") },
        { QStringLiteral("three.md"), 0, 200, QStringLiteral("1\tone\n2\ttwo\n3\tthree\n\n(End of file at line 3.)") },
        { QStringLiteral("three.md"), 3, 0, QStringLiteral("3\tthree\n\n(End of file at line 3.)") },
        { QStringLiteral("notes.md"), 1, 200, QStringLiteral("1\ta\n2\tb\n3\t\n\n(End of file at line 3.)") },
        { QStringLiteral("2024-05-09/gone.md"), 1, 200,
            std::unexpected(QStringLiteral("File not found: 2024-05-09/gone.md")) },
        { QStringLiteral("../x.md"), 1, 200,
            std::unexpected(QStringLiteral("Path '../x.md' is outside the meeting archive.")) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools.readFile(c.path, c.offset, c.limit), c.expected) << c.path.toStdString() << " " << c.offset;
    }
    // A folder exists but can't be read as a file, so it gets "read failed" and not "File not
    // found". What follows the prefix is left open, as it may come from the system.
    const auto folder = tools.readFile(QStringLiteral("2024-05-02"), 1, 10);
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().startsWith(QStringLiteral("read failed: 2024-05-02: ")));
}

TEST(MeetingQATools, ListDirShowsVisibleEntries)
{
    Archive archive;
    const MeetingQATools tools(archive.root());
    // Names are sorted, folders carry a slash at the end, and the hidden .indexes and .git are
    // left out, although grep does search .indexes.
    EXPECT_EQ(tools.listDir(QString()), QStringLiteral("2024-05-02/\n2024-05-03/\nnotes.md"));
    EXPECT_EQ(tools.listDir(QStringLiteral(".")), QStringLiteral("2024-05-02/\n2024-05-03/\nnotes.md"));
    // Unlike grep, the listing is not limited to .md files.
    EXPECT_EQ(tools.listDir(QStringLiteral("2024-05-03")), QStringLiteral("budget.txt\nplanning.md"));
    EXPECT_EQ(tools.listDir(QStringLiteral("notes.md")), std::unexpected(QStringLiteral("Not a directory: notes.md")));
    // An empty path is shown as "." in the message, so the reader sees which folder was meant.
    EXPECT_EQ(MeetingQATools(archive.root() + QStringLiteral("/missing")).listDir(QString()),
        std::unexpected(QStringLiteral("Not a directory: .")));
    QDir().mkpath(archive.root() + QStringLiteral("/empty"));
    // An empty folder is a success with empty text, not an error.
    EXPECT_EQ(tools.listDir(QStringLiteral("empty")), QString());
}

TEST(MeetingQATools, WriteFileOnlyWritesFlatMarkdownInsideTheRoot)
{
    QTemporaryDir dir;
    // This folder does not exist yet, so the first accepted write has to create it.
    const QString root = dir.path() + QStringLiteral("/.indexes/people");
    const MeetingQATools tools(root);
    // The order of the checks shows in the messages: "../x.md" also starts with a dot but is
    // refused for its slash, so the slash is looked at first.
    const struct {
        QString path;
        QString expected;
    } refusals[] = {
        { QString(), QStringLiteral("Invalid arguments: write_file requires a non-empty path") },
        { QStringLiteral("a/b.md"),
            QStringLiteral("Invalid arguments: write_file path must be a flat filename (no '/')") },
        { QStringLiteral("../x.md"),
            QStringLiteral("Invalid arguments: write_file path must be a flat filename (no '/')") },
        { QStringLiteral("x.txt"), QStringLiteral("Invalid arguments: write_file only writes .md files; got: x.txt") },
        { QStringLiteral("_x.md"),
            QStringLiteral("Invalid arguments: write_file rejects paths starting with '.' or '_'") },
        { QStringLiteral(".x.md"),
            QStringLiteral("Invalid arguments: write_file rejects paths starting with '.' or '_'") },
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(tools.writeFile(c.path, QStringLiteral("x")), std::unexpected(c.expected)) << c.path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root)) << "a refused write creates nothing";

    // The reported size counts UTF-8 bytes, not characters: one é takes two.
    EXPECT_EQ(
        tools.writeFile(QStringLiteral("dana.md"), QStringLiteral("é")), QStringLiteral("Wrote 2 bytes to dana.md"));
    QFile written(root + QStringLiteral("/dana.md"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("\xc3\xa9"));

    // A link placed in the folder that points out of it is not followed.
    const QString outside = dir.path() + QStringLiteral("/outside.md");
    // The link's name meets every rule for names and its target does not exist yet, so the refusal
    // has to come from resolving the link.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link.md")));
    EXPECT_EQ(tools.writeFile(QStringLiteral("link.md"), QStringLiteral("x")),
        std::unexpected(QStringLiteral("Path 'link.md' is outside the meeting archive.")));
    // Checks the effect as well as the message: writing through the link would have created the
    // target.
    EXPECT_FALSE(QFileInfo::exists(outside));
}
