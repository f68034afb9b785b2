// The Debian package as a user's machine meets it: made from the test's own build by the script
// scripts/package uses, its control data and file list read with dpkg-deb, checked by lintian and
// appstreamcli, installed with dpkg into a throwaway root, started from there in the headless
// session, and removed by dpkg again. The package goes into the session's temporary folder, made
// once for the cases of a run.
#include "Support/AppIdentity.h"

#include "InstalledApp.h"
#include "support/EventLoop.h"
#include "support/FileContents.h"
#include "support/MissingPart.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace installedapp;

// The value of one field of a package's control data.
QString controlField(const QString& deb, const QString& field)
{
    return runProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("--field"), deb, field }).output.trimmed();
}

// The names of the packages a Depends field asks for, alternatives included.
QStringList dependedPackages(const QString& depends)
{
    QStringList names;
    for (const QString& item : depends.split(QRegularExpression(QStringLiteral("[,|]")), Qt::SkipEmptyParts)) {
        names << item.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
    }
    return names;
}

class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : { "dpkg-deb", "dpkg-shlibdeps", "dpkg", "appstreamcli", "lintian" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                missing_ = QLatin1String(tool);
                return;
            }
        }
        // one package for the test run: each case runs in a process of its own, and making it takes
        // a while on two cores; a package older than the build's app is made again
        const QString build = buildFolder();
        const QString folder = QDir::tempPath() + QStringLiteral("/vorntsaffel-deb-%1").arg(qHash(build), 0, 16);
        const QFileInfo app(build + QStringLiteral("/src/vorntsaffel"));
        const QFileInfo library(build + QStringLiteral("/src/libvorntsaffel-app.so"));
        const QFileInfoList made = QDir(folder).entryInfoList({ QStringLiteral("vorntsaffel_*.deb") }, QDir::Files);
        if (!made.isEmpty() && made.front().lastModified() > app.lastModified()
            && made.front().lastModified() > library.lastModified()) {
            deb_ = made.front().absoluteFilePath();
            return;
        }
        QDir(folder).removeRecursively();
        const ProgramRun run
            = runProgram(QDir(QStringLiteral(VS_SOURCE_DIR)).filePath(QStringLiteral("scripts/helpers/make-deb")),
                { build, folder }, 600s);
        makeOutput_ = run.output;
        if (run.exitCode == 0) {
            deb_ = run.output.trimmed().section(QLatin1Char('\n'), -1);
        }
    }
    void SetUp() override
    {
        if (!missing_.isEmpty()) {
            VS_MISSING_PART(missing_.toStdString() + " (scripts/packages.txt)");
        }
        ASSERT_TRUE(QFileInfo(deb_).isFile()) << "make-deb made no package:\n" << makeOutput_.toStdString();
    }

    static inline QString deb_;
    static inline QString makeOutput_;
    static inline QString missing_;
};

} // namespace

TEST_F(DebianPackage, NamesTheAppItsVersionAndTheDebianPackagesItsLibrariesComeFrom)
{
    EXPECT_EQ(controlField(deb_, QStringLiteral("Package")), QStringLiteral("vorntsaffel"));
    EXPECT_EQ(controlField(deb_, QStringLiteral("Version")), AppIdentity::version());
    EXPECT_FALSE(controlField(deb_, QStringLiteral("Description")).isEmpty());
    const QString depends = controlField(deb_, QStringLiteral("Depends"));
    const QStringList packages = dependedPackages(depends);
    // the libraries the app links, as dpkg-shlibdeps found their packages
    for (const char* package :
        { "libc6", "libqt6core6", "libqt6widgets6", "libpulse0", "libatspi2.0-0", "libsecret-1-0", "libxtst6" }) {
        EXPECT_TRUE(packages.contains(QLatin1String(package)))
            << package << " missing from Depends: " << depends.toStdString();
    }
    // the engines' libraries are the package's own, never a dependency
    for (const QString& package : packages) {
        EXPECT_FALSE(package.contains(QLatin1String("llama")) || package.contains(QLatin1String("whisper"))
            || package.contains(QLatin1String("onnx")))
            << package.toStdString();
    }
    // every package it depends on is one Debian has: apt could install them
    const ProgramRun policy = runProgram(QStringLiteral("apt-cache"),
        QStringList { QStringLiteral("show"), QStringLiteral("--no-all-versions") } + packages);
    EXPECT_EQ(policy.exitCode, 0) << policy.output.toStdString();
}

TEST_F(DebianPackage, HoldsOnlyFilesUnderUsrOwnedByRootAndPassesLintianAndAppStream)
{
    const ProgramRun listing = runProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("--contents"), deb_ });
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    QStringList paths;
    for (const QString& line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(columns.size(), 6) << line.toStdString();
        EXPECT_EQ(columns[1], QStringLiteral("root/root")) << line.toStdString();
        QString path = columns[5];
        if (path == QLatin1String("./")) {
            continue;
        }
        EXPECT_TRUE(path.startsWith(QLatin1String("./usr/"))) << path.toStdString();
        paths << path.mid(1);
    }
    for (const char* expected :
        { "/usr/bin/vorntsaffel", "/usr/lib/vorntsaffel/libwhisper.so", "/usr/lib/vorntsaffel/libvs_llama.so",
            "/usr/share/vorntsaffel/silero_vad_v5.onnx", "/usr/share/applications/vorntsaffel.desktop",
            "/usr/share/metainfo/com.vorntsaffel.VorntSaffel.metainfo.xml",
            "/usr/share/icons/hicolor/scalable/apps/vorntsaffel.svg",
            "/usr/share/icons/hicolor/48x48/apps/vorntsaffel.png", "/usr/share/doc/vorntsaffel/copyright",
            "/usr/share/doc/vorntsaffel/changelog.gz", "/usr/share/man/man1/vorntsaffel.1.gz" }) {
        EXPECT_TRUE(paths.contains(QLatin1String(expected))) << expected;
    }
    // an install by hand carries its own undoing; a package leaves that to dpkg
    EXPECT_FALSE(paths.contains(QStringLiteral("/usr/share/vorntsaffel/uninstall")));
    EXPECT_FALSE(paths.contains(QStringLiteral("/usr/share/vorntsaffel/install-manifest.txt")));

    const ProgramRun lintian
        = runProgram(QStringLiteral("lintian"), { QStringLiteral("--fail-on"), QStringLiteral("error"), deb_ }, 600s);
    EXPECT_EQ(lintian.exitCode, 0) << lintian.output.toStdString();
    EXPECT_FALSE(lintian.output.contains(QLatin1String("E: "))) << lintian.output.toStdString();

    QTemporaryDir unpacked;
    ASSERT_TRUE(unpacked.isValid());
    ASSERT_EQ(
        runProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("--extract"), deb_, unpacked.path() }).exitCode, 0);
    const ProgramRun appstream = runProgram(QStringLiteral("appstreamcli"),
        { QStringLiteral("validate"), QStringLiteral("--no-net"),
            unpacked.filePath(QStringLiteral("usr/share/metainfo/com.vorntsaffel.VorntSaffel.metainfo.xml")) });
    EXPECT_EQ(appstream.exitCode, 0) << appstream.output.toStdString();
    const ProgramRun launcher = runProgram(QStringLiteral("desktop-file-validate"),
        { unpacked.filePath(QStringLiteral("usr/share/applications/vorntsaffel.desktop")) });
    EXPECT_EQ(launcher.exitCode, 0) << launcher.output.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(fileContents(unpacked.filePath(QStringLiteral("usr/share/applications/vorntsaffel.desktop"))))
            .contains(QLatin1String("\nExec=\"/usr/bin/vorntsaffel\"\n")));
}

TEST_F(DebianPackage, InstalledByDpkgIntoARootTheAppStartsFromItAndDpkgRemovesItWhole)
{
    QTemporaryDir rootFolder;
    ASSERT_TRUE(rootFolder.isValid());
    const QString root = rootFolder.path();
    // an empty system of dpkg's own: its database and nothing else
    for (const char* folder : { "var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers" }) {
        ASSERT_TRUE(QDir(root).mkpath(QLatin1String(folder)));
    }
    for (const char* file : { "var/lib/dpkg/status", "var/lib/dpkg/available" }) {
        QFile empty(root + QLatin1Char('/') + QLatin1String(file));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    const QStringList rooted { QStringLiteral("--root=") + root, QStringLiteral("--log=/dev/null"),
        QStringLiteral("--force-script-chrootless"),
        // the libraries it depends on are the host's, not the empty root's
        QStringLiteral("--force-depends") };
    const ProgramRun install
        = runProgram(QStringLiteral("dpkg"), rooted + QStringList { QStringLiteral("--install"), deb_ });
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    const ProgramRun listed = runProgram(QStringLiteral("dpkg"),
        { QStringLiteral("--root=") + root, QStringLiteral("--listfiles"), QStringLiteral("vorntsaffel") });
    EXPECT_TRUE(listed.output.contains(QLatin1String("/usr/bin/vorntsaffel\n"))) << listed.output.toStdString();
    const QString executable = root + QStringLiteral("/usr/bin/vorntsaffel");
    ASSERT_TRUE(QFileInfo(executable).isExecutable());

    // the installed app, in a home of its own (a first run: the setup window)
    InstalledAppRun run(executable);
    ASSERT_TRUE(run.started());
    QProcess& app = run.process();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
    ASSERT_TRUE(run.awaitWindow(display).has_value())
        << "no window of the installed app (its state " << int(app.state()) << ", exit code " << app.exitCode() << ")";
    // its engines are the package's
    const QString maps = QString::fromUtf8(fileContents(QStringLiteral("/proc/%1/maps").arg(app.processId())));
    EXPECT_TRUE(maps.contains(root + QStringLiteral("/usr/lib/vorntsaffel/libwhisper.so")))
        << "not the package's libwhisper";
    EXPECT_FALSE(maps.contains(QStringLiteral("/ml-deps/lib/"))) << "a library of the build's prefix was loaded";
    run.stop();

    // removed: dpkg takes away every file it put there
    const ProgramRun removal = runProgram(
        QStringLiteral("dpkg"), rooted + QStringList { QStringLiteral("--purge"), QStringLiteral("vorntsaffel") });
    EXPECT_EQ(removal.exitCode, 0) << removal.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/usr/bin/vorntsaffel")));
    QStringList left = treeOf(root + QStringLiteral("/usr"));
    left.erase(std::remove_if(left.begin(), left.end(),
                   [&](const QString& path) { return QFileInfo(root + QStringLiteral("/usr/") + path).isDir(); }),
        left.end());
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
}
