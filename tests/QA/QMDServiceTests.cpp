// The upkeep of the outside search tool: finding qmd, its command lines and environment, the
// once-per-run registration, the 600 s throttle, failures that change nothing and time limits.
#include "QA/QMDService.h"

#include "support/FakeQmd.h"
#include "support/ScopedHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace qmdtest {

using Service = ::QMDService;

// The suite carries the type's name; `Service` is the type.
class QMDService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These two places are searched before the ones under the home folder, so a qmd installed
        // there would be run instead of the fake one. A skip in SetUp also keeps the test body
        // from running.
        for (const char* system : { "/opt/homebrew/bin/qmd", "/usr/local/bin/qmd" }) {
            if (QFileInfo::exists(QString::fromLatin1(system))) {
                GTEST_SKIP() << system << " is installed; these tests need qmd only where they put it";
            }
        }
        Service::Testing::reset();
        // The lambda reads `now` at each call, so a test moves time by assigning to it. It
        // captures the fixture and must not be called after the fixture is gone.
        Service::Testing::setClock([this] { return now; });
        archive = home.path() + QStringLiteral("/Meetings");
        QDir().mkpath(archive);
    }
    // The throttle and the registration outlast a single Service object, so without a reset one
    // test's maintenance could hold off the next test's.
    void TearDown() override { Service::Testing::reset(); }

    // A change at `seconds` after the start, waited for.
    void changeAt(int seconds)
    {
        // The seconds count from `start`, not from the previous change: changeAt(10) followed by
        // changeAt(601) moves the clock by 591 s.
        now = start.addSecs(seconds);
        // A new Service is made for each change, so the throttle only works if its state is kept
        // outside the object.
        Service(archive).noteArchiveChanged();
        // Without the wait a test could read the recorded commands before the maintenance had
        // finished.
        Service::Testing::waitForMaintenance();
    }

    ScopedHome home;
    QString archive;
    // Members are initialised in the order of their declaration, so `start` must stay above `now`,
    // which copies it.
    const QDateTime start = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    QDateTime now = start;
};

TEST_F(QMDService, AMaintenanceRegistersUpdatesAndEmbedsInOrder)
{
    FakeQmd qmd(home.path());
    Service service(archive);
    changeAt(0);

    const QString name = service.collectionName();
    const QList<QStringList> expected {
        { QStringLiteral("collection"), QStringLiteral("add"), archive, QStringLiteral("--name"), name,
            QStringLiteral("--mask"), QStringLiteral("**/*.md") },
        { QStringLiteral("update"), QStringLiteral("-c"), name },
        { QStringLiteral("embed"), QStringLiteral("-c"), name },
    };
    // Whole argument lists are compared, in order. Update and embed are limited to this archive's
    // collection by the same name that the registration gave it.
    EXPECT_EQ(qmd.calls(), expected);
    // The three commands count as one maintenance.
    EXPECT_EQ(Service::Testing::maintenancesStarted(), 1);
}

TEST_F(QMDService, TheCollectionNameComesFromTheStandardizedPath)
{
    const QString name = Service(QStringLiteral("/srv/archive/Vornt Saffel Meetings")).collectionName();
    // the first 5 bytes of the SHA-256 of the path's UTF-8 bytes
    EXPECT_EQ(name, QStringLiteral("vorntsaffel-e34a35f20b"));
    // A trailing slash, a "." part, a "x/.." detour and a doubled slash must vanish before the
    // path is hashed. Otherwise one archive would get several names, and with them several
    // collections.
    for (const char* same : { "/srv/archive/Vornt Saffel Meetings/", "/srv/archive/./Vornt Saffel Meetings",
             "/srv/archive/x/../Vornt Saffel Meetings", "/srv//archive/Vornt Saffel Meetings" }) {
        EXPECT_EQ(Service(QString::fromUtf8(same)).collectionName(), name) << same;
    }
    EXPECT_NE(Service(QStringLiteral("/srv/archive/Other")).collectionName(), name);
    EXPECT_EQ(Service(QStringLiteral("/srv/archive/Vornt Saffel Meetings/")).standardizedRootPath(),
        QStringLiteral("/srv/archive/Vornt Saffel Meetings"));
}

TEST_F(QMDService, QmdRunsWithItsOwnPathAndCacheFolder)
{
    FakeQmd qmd(home.path());
    // An empty value would weaken the check on the end of PATH below to a search for a trailing
    // colon.
    const QByteArray inherited = qgetenv("PATH");
    ASSERT_FALSE(inherited.isEmpty());
    changeAt(0);

    const QStringList lines = qmd.environmentLines();
    ASSERT_EQ(lines.size(), 6); // three runs
    const QString path = lines.at(0);
    // A single arg() call fills both places marked %1. The fixed folders come first and so win
    // over the inherited ones when a program is looked up.
    EXPECT_TRUE(path.startsWith(
        QStringLiteral("PATH=/opt/homebrew/bin:/usr/local/bin:%1/.bun/bin:%1/.local/bin:").arg(home.path())))
        << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral(":") + QString::fromLocal8Bit(inherited))) << path.toStdString();
    // the user's cache folder (inside the test home: tests run Qt's paths in test mode)
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // This guards the next check: a cache folder outside the test home would mean that the test
    // touches the user's real one.
    ASSERT_TRUE(caches.startsWith(home.path() + QLatin1Char('/'))) << caches.toStdString();
    EXPECT_EQ(lines.at(1).toStdString(), QString("XDG_CACHE_HOME=" + caches + "/VorntSaffel-qmd").toStdString());
}

TEST_F(QMDService, WithoutAnInheritedPathTheSystemFoldersCloseIt)
{
    const QByteArray inherited = qgetenv("PATH");
    // The variable belongs to the whole process, so it is put back before the check, with nothing
    // in between that could leave the test early.
    qunsetenv("PATH");
    const QString path = Service::Testing::environment().value(QStringLiteral("PATH"));
    qputenv("PATH", inherited);
    EXPECT_EQ(path,
        QStringLiteral("/opt/homebrew/bin:/usr/local/bin:%1/.bun/bin:%1/.local/bin:/usr/bin:/bin").arg(home.path()));
}

TEST_F(QMDService, AtMostOneMaintenanceIn600SecondsAndOneRegistrationPerRun)
{
    // qmd already knows the collection from an earlier run: the registration fails
    FakeQmd qmd(
        home.path(), QStringLiteral("[ \"$1\" = collection ] && { echo 'collection exists' >&2; exit 1; }\nexit 0"));
    changeAt(0);
    changeAt(10);
    // The change at 10 s falls inside the interval and starts nothing; the commands are still
    // those of the first maintenance.
    EXPECT_EQ(Service::Testing::maintenancesStarted(), 1);
    EXPECT_EQ(qmd.commands(),
        (QStringList { QStringLiteral("collection"), QStringLiteral("update"), QStringLiteral("embed") }));

    changeAt(601);
    EXPECT_EQ(Service::Testing::maintenancesStarted(), 2);
    // The second maintenance has no "collection" command: a registration that failed still counts
    // as done for this run, and its failure did not stop the update and embed after it.
    EXPECT_EQ(qmd.commands(),
        (QStringList { QStringLiteral("collection"), QStringLiteral("update"), QStringLiteral("embed"),
            QStringLiteral("update"), QStringLiteral("embed") }));

    // the interval counts from the second start, not the first
    changeAt(1100);
    // 1100 - 601 is 499 s, still inside the interval, whereas 1100 s from the first start would
    // have been past it.
    EXPECT_EQ(Service::Testing::maintenancesStarted(), 2);
}

TEST_F(QMDService, AFailingUpdateIsStillFollowedByTheEmbed)
{
    FakeQmd qmd(home.path(), QStringLiteral("[ \"$1\" = update ] && { echo 'index locked' >&2; exit 1; }\nexit 0"));
    changeAt(0);
    EXPECT_EQ(qmd.commands(),
        (QStringList { QStringLiteral("collection"), QStringLiteral("update"), QStringLiteral("embed") }));

    const Service service(archive);
    // The maintenance itself gives the test no error to look at, so the same command is run
    // directly to see its failure.
    const auto update = Service::Testing::run(service, { QStringLiteral("update") }, std::chrono::seconds(60));
    ASSERT_FALSE(update.has_value());
    // Standard error is passed on untrimmed, including the line break that echo adds.
    EXPECT_EQ(update.error().description(), QStringLiteral("qmd failed: index locked\n"));
}

TEST_F(QMDService, FailuresCarryTheStartOfStandardErrorOrTheExitStatus)
{
    // "quiet" fails without a word, and "loud" writes 1000 letters to standard error before it
    // fails.
    FakeQmd qmd(home.path(),
        QStringLiteral("case \"$1\" in\n"
                       "  update) echo 'Indexed 3 files'; exit 0;;\n"
                       "  quiet) exit 3;;\n"
                       "  loud) head -c 1000 /dev/zero | tr '\\0' 'e' >&2; exit 2;;\n"
                       "esac"));
    const Service service(archive);
    // On success the result is the standard output, also untrimmed.
    EXPECT_EQ(Service::Testing::run(service, { QStringLiteral("update") }, std::chrono::seconds(60)),
        QStringLiteral("Indexed 3 files\n"));
    const auto quiet = Service::Testing::run(service, { QStringLiteral("quiet") }, std::chrono::seconds(60));
    ASSERT_FALSE(quiet.has_value());
    // With nothing on standard error, the exit status takes its place in the message.
    EXPECT_EQ(quiet.error().description(), QStringLiteral("qmd failed: exit 3"));
    const auto loud = Service::Testing::run(service, { QStringLiteral("loud") }, std::chrono::seconds(60));
    ASSERT_FALSE(loud.has_value());
    // Of the 1000 letters the first 400 are kept, so a noisy failure cannot make an endless
    // message.
    EXPECT_EQ(loud.error().description(), QStringLiteral("qmd failed: ") + QString(400, QLatin1Char('e')));
}

TEST_F(QMDService, ACommandPastItsTimeLimitIsTerminated)
{
    const QString pidFile = home.path() + QStringLiteral("/qmd.pid");
    // exec replaces the shell with sleep under the same process id, so the id written to the file
    // is that of the process which has to be stopped.
    FakeQmd qmd(home.path(), QStringLiteral("echo $$ > '%1'\nexec sleep 30").arg(pidFile));
    // The override takes the place of the embedTimeout passed below, which cuts the wait to 300
    // ms.
    Service::Testing::setTimeoutOverride(std::chrono::milliseconds(300));
    QElapsedTimer elapsed;
    elapsed.start();
    const auto embed = Service::Testing::run(Service(archive),
        { QStringLiteral("embed"), QStringLiteral("-c"), QStringLiteral("x") }, Service::embedTimeout);
    // 10 s leaves room for a slow machine yet is well short of the 30 s sleep, so the command
    // cannot have ended by itself.
    EXPECT_LT(elapsed.elapsed(), 10000);
    ASSERT_FALSE(embed.has_value());
    // The error names the command by its first argument; "-c x" is left out.
    EXPECT_EQ(embed.error(), QMDError::timedOut(QStringLiteral("qmd embed")));
    EXPECT_EQ(embed.error().description(), QStringLiteral("qmd embed timed out."));

    QFile file(pidFile);
    // The script must have started and written its id within the 300 ms, or the test stops here.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    // Unreadable text converts to 0, and kill() with 0 would address the test's own process group.
    ASSERT_GT(pid, 0);
    errno = 0;
    // Signal 0 delivers nothing and only asks whether the process exists. One that has ended but
    // was not yet waited for still exists, so ESRCH also shows that it was reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "qmd still runs";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(QMDService, WithoutQmdNothingRunsAndTheNextChangeIsNotHeldOff)
{
    const Service service(archive);
    EXPECT_FALSE(service.isAvailable());
    changeAt(0);
    EXPECT_EQ(Service::Testing::maintenancesStarted(), 0);
    const auto run = Service::Testing::run(service, { QStringLiteral("update") }, std::chrono::seconds(60));
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(
        run.error().description(), QStringLiteral("qmd is not installed. Install with: npm install -g @tobilu/qmd"));

    // installed a moment later: the missing qmd did not start the 600 s
    FakeQmd qmd(home.path());
    changeAt(5);
    EXPECT_EQ(Service::Testing::maintenancesStarted(), 1);
    // Three commands include the registration, so the attempt without qmd did not use that up
    // either.
    EXPECT_EQ(qmd.commands().size(), 3);
}

TEST_F(QMDService, QmdIsLookedForAtFivePlacesInOrder)
{
    const QString h = home.path();
    EXPECT_EQ(Service::candidatePaths(h),
        (QStringList { QStringLiteral("/opt/homebrew/bin/qmd"), QStringLiteral("/usr/local/bin/qmd"),
            h + "/.bun/bin/qmd", h + "/.local/bin/qmd", h + "/.npm-global/bin/qmd" }));

    // Writes a small script at a path under the home folder, with or without the permission to run
    // it.
    const auto place = [&](const QString& relative, bool executable) {
        const QString path = h + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(
            executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner : QFile::ReadOwner | QFile::WriteOwner);
    };
    // The places are filled from the last one upwards, so each better one must take over from the
    // one found before. That also shows that the search is made afresh on each call.
    place(QStringLiteral("/.npm-global/bin/qmd"), true);
    EXPECT_EQ(Service::detectBinary(), h + "/.npm-global/bin/qmd");
    place(QStringLiteral("/.local/bin/qmd"), true);
    EXPECT_EQ(Service::detectBinary(), h + "/.local/bin/qmd");
    // a file that cannot run and a folder are passed over
    place(QStringLiteral("/.bun/bin/qmd"), false);
    EXPECT_EQ(Service::detectBinary(), h + "/.local/bin/qmd");
    // The file has to go before a folder can be made under the same name.
    QFile::remove(h + "/.bun/bin/qmd");
    // A folder normally carries execute permission too, so testing that permission alone would
    // take it for a program.
    QDir().mkpath(h + "/.bun/bin/qmd");
    EXPECT_EQ(Service::detectBinary(), h + "/.local/bin/qmd");
    QDir(h + "/.bun/bin/qmd").removeRecursively();
    place(QStringLiteral("/.bun/bin/qmd"), true);
    EXPECT_EQ(Service::detectBinary(), h + "/.bun/bin/qmd");
}

} // namespace qmdtest
