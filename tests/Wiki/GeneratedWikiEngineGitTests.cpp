// The wiki's repository on the real git: creation with the wiki's identity, commit outcomes,
// messages passed as one argument, git's environment, a missing git, and a large first commit.
#include "Wiki/GeneratedWikiEngine.h"

#include "Wiki/GeneratedWikiPaths.h"
#include "WikiTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace wikitest;

namespace {

// Checks how the engine creates the wiki's repository and commits to it, with the installed git
// where real behaviour counts and with a script or an absent path where a failure has to be
// forced. Each test gets its own temporary home, environment, archive and engine, so nothing
// carries over. The usual order is ensureWikiRoot(), then file changes under wiki(), then
// commitWiki(), after which git() reads the repository back through the engine's own runGit().
struct GeneratedWikiEngineGit : ::testing::Test {
    // Declared first because homeVariable takes its path, and so destroyed only after the members
    // that use it.
    QTemporaryDir home;
    // no personal git configuration may apply
    ScopedEnvironment homeVariable { "HOME", home.path().toUtf8() };
    // HOME hides only the user's configuration; this makes git skip the system-wide file too,
    // which could otherwise supply a name of its own.
    ScopedEnvironment noSystemConfig { "GIT_CONFIG_NOSYSTEM", "1" };
    Archive archive;
    GeneratedWikiEngine engine { nullptr, archive.root(), LocalCleanupModelKind::qwen35_4b_q4_k_m };

    QString wiki() const { return GeneratedWikiPaths::root(archive.root()); }
    // The exit code is dropped here, so a failing call shows up only as unexpected text.
    QString git(const QStringList& arguments) const { return engine.runGit(arguments, wiki()).output; }

    // An executable script standing in for git.
    QString script(const QByteArray& body) const
    {
        const QString path = home.path() + QStringLiteral("/fake-git");
        writeBytes(path, "#!/bin/sh\n" + body);
        // A newly written file normally lacks the execute permission, without which the engine
        // could not start it.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
};

} // namespace

TEST_F(GeneratedWikiEngineGit, FirstRunCreatesTheFoldersAndCommitsAsTheWiki)
{
    ASSERT_TRUE(engine.ensureWikiRoot());
    for (const char* folder : { "meetings", "people", "companies", "concepts", "topics", "claims", ".wiki", ".git" }) {
        EXPECT_TRUE(QFileInfo(wiki() + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;
    }
    ASSERT_TRUE(
        engine.writePage(GeneratedWikiPaths::pageURL(archive.root(), QStringLiteral("people"), QStringLiteral("Bram")),
            QStringLiteral("person"), QStringLiteral("Bram"), {}, QStringLiteral("# Bram\n")));

    EXPECT_EQ(engine.commitWiki({}, QStringLiteral("Weekly Sync")), QStringLiteral("Committed 2vo Vorez changes."));
    EXPECT_EQ(git({ QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%an <%ae>|%s") }),
        QStringLiteral("VorntSaffel Wiki <wiki@vorntsaffel.localhost>|Update 2vo Vorez for Weekly Sync\n"));
    EXPECT_EQ(git({ QStringLiteral("ls-files") }), QStringLiteral("people/bram.md\n"));

    // nothing changed since: git says so in English
    EXPECT_EQ(engine.commitWiki({}, QStringLiteral("Weekly Sync")), QStringLiteral("No Git changes to commit."));

    // a page changed by hand is committed by the next run, deletions too
    writeBytes(wiki() + QStringLiteral("/topics/new.md"), "# New\n");
    QFile::remove(wiki() + QStringLiteral("/people/bram.md"));
    EXPECT_EQ(engine.commitWiki({}, QStringLiteral("Next")), QStringLiteral("Committed 2vo Vorez changes."));
    EXPECT_EQ(git({ QStringLiteral("ls-files") }), QStringLiteral("topics/new.md\n"));
}

TEST_F(GeneratedWikiEngineGit, AnExistingRepositoryKeepsItsIdentity)
{
    QDir().mkpath(wiki());
    engine.runGit({ QStringLiteral("init") }, wiki());
    // Without --global this is stored in the wiki's own repository, which is why init runs first
    // and ensureWikiRoot() comes only afterwards.
    engine.runGit({ QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Someone Else") }, wiki());
    ASSERT_TRUE(engine.ensureWikiRoot());
    EXPECT_EQ(git({ QStringLiteral("config"), QStringLiteral("user.name") }), QStringLiteral("Someone Else\n"));
}

TEST_F(GeneratedWikiEngineGit, TitlesReachGitAsOneArgument)
{
    ASSERT_TRUE(engine.ensureWikiRoot());
    writeBytes(wiki() + QStringLiteral("/meetings/m.md"), "# M\n");
    // Quotes, both forms of command substitution and a line break: a shell on the way would run
    // touch and leave a file named injected in the wiki.
    const QString title = QStringLiteral("Bram's \"pricing\" call; $(touch injected) `touch injected`\nsecond line");
    EXPECT_EQ(engine.commitWiki({}, title), QStringLiteral("Committed 2vo Vorez changes."));
    EXPECT_EQ(git({ QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B") }).trimmed(),
        QStringLiteral("Update 2vo Vorez for ") + title);
    EXPECT_FALSE(QFileInfo::exists(wiki() + QStringLiteral("/injected")));
}

TEST_F(GeneratedWikiEngineGit, GitRunsWithTheCLocaleAndItsOutputIsDecodedLossily)
{
    ScopedEnvironment language { "LANG", "de_DE.UTF-8" };
    // LC_ALL outranks LANG, so the engine has to replace this one for git's messages to stay in
    // English.
    ScopedEnvironment lcAll { "LC_ALL", "de_DE.UTF-8" };
    engine.setGitExecutable(script("printf 'LC_ALL=%s args=%s|%s cwd=%s ' \"$LC_ALL\" \"$1\" \"$2\" \"$(pwd)\"\n"
                                   "printf 'bad \\377 byte' >&2\n"
                                   "exit 3\n"));
    QDir().mkpath(wiki());
    const auto result = engine.runGit({ QStringLiteral("two words"), QStringLiteral("a;b") }, wiki());
    EXPECT_EQ(result.exitCode, 3);
    // Standard error joins standard output in one text, and the byte 0xFF (octal 377), which UTF-8
    // never uses, becomes one U+FFFD.
    EXPECT_EQ(result.output, QStringLiteral("LC_ALL=C args=two words|a;b cwd=%1 bad \ufffd byte").arg(wiki()));
}

TEST_F(GeneratedWikiEngineGit, ACommitRefusedForAnotherReasonCarriesGitsOutput)
{
    // Only commit fails; other subcommands exit with 0 and do nothing, so the setup still
    // succeeds.
    engine.setGitExecutable(
        script("[ \"$1\" = commit ] && { echo '  fatal: unable to write new index file  '; exit 128; }\nexit 0\n"));
    ASSERT_TRUE(engine.ensureWikiRoot());
    EXPECT_EQ(engine.commitWiki({}, QStringLiteral("T")),
        QStringLiteral("2vo Vorez files saved; Git commit skipped: fatal: unable to write new index file"));
}

TEST_F(GeneratedWikiEngineGit, AMissingGitSkipsTheCommitAndKeepsThePages)
{
    engine.setGitExecutable(home.path() + QStringLiteral("/no/such/git"));
    ASSERT_TRUE(engine.ensureWikiRoot());
    EXPECT_FALSE(QFileInfo::exists(wiki() + QStringLiteral("/.git")));
    const auto result = engine.runGit({ QStringLiteral("status") }, wiki());
    // A program that cannot be started is reported like a failed command, with code 1 and a reason
    // that commitWiki() can pass on.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.output.isEmpty());
    const QString outcome = engine.commitWiki({}, QStringLiteral("T"));
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("2vo Vorez files saved; Git commit skipped: ")))
        << outcome.toStdString();
    EXPECT_GT(outcome.size(), QStringLiteral("2vo Vorez files saved; Git commit skipped: ").size());
}

TEST_F(GeneratedWikiEngineGit, AFolderThatCannotBeCreatedStopsTheSetup)
{
    writeBytes(wiki() + QStringLiteral("/people"), "not a folder");
    const auto ready = engine.ensureWikiRoot();
    ASSERT_FALSE(ready.has_value());
    EXPECT_TRUE(ready.error().contains(QStringLiteral("people")));
    // Setup stops at the folder that fails, so the later companies folder is absent.
    EXPECT_FALSE(QFileInfo::exists(wiki() + QStringLiteral("/companies")));
}

TEST_F(GeneratedWikiEngineGit, AFirstCommitOfThreeThousandPagesCompletes)
{
    ASSERT_TRUE(engine.ensureWikiRoot());
    for (int i = 0; i < 3000; ++i) {
        writeBytes(
            wiki() + QStringLiteral("/people/person-with-a-longer-file-name-%1.md").arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral("# Person %1\n").arg(i).toUtf8());
    }
    EXPECT_EQ(engine.commitWiki({}, QStringLiteral("Import")), QStringLiteral("Committed 2vo Vorez changes."));
    // the listing is larger than a pipe's buffer
    const QString listed = git({ QStringLiteral("ls-files") });
    // Each path has 45 characters plus a line feed, so 3000 of them make 138000. Output left
    // unread until git exits would fill the pipe and block both sides.
    EXPECT_GT(listed.size(), 100000);
    EXPECT_EQ(listed.count(QLatin1Char('\n')), 3000);
}

TEST_F(GeneratedWikiEngineGit, UniqueURLsKeepsFirstOccurrencesInOrder)
{
    // /w/people/./a.md names the same file as /w/people/a.md, so paths are compared in cleaned
    // form and the first spelling stays.
    EXPECT_EQ(GeneratedWikiEngine::uniqueURLs({ QStringLiteral("/w/meetings/o.md"), QStringLiteral("/w/people/a.md"),
                  QStringLiteral("/w/people/b.md"), QStringLiteral("/w/people/./a.md") }),
        (QStringList {
            QStringLiteral("/w/meetings/o.md"), QStringLiteral("/w/people/a.md"), QStringLiteral("/w/people/b.md") }));
}
