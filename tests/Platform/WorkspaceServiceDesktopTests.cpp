// The desktop's workspace as the Linux build reaches it: a file shown through a file manager on
// the session bus (or its folder opened when none answers), and the freedesktop trash of a
// throw-away home.
#include "Platform/Linux/LinuxWorkspaceService.h"

#include "support/EventLoop.h"
#include "support/FakeFileManager.h"
#include "support/RealStandardPaths.h"
#include "support/ScopedHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QString writeWorkspaceFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("# Standup\n");
    return path;
}

} // namespace

TEST(WorkspaceService, RevealingAFileAsksTheFileManagerToShowItsURI)
{
    ScopedHome home;
    const QString file = writeWorkspaceFile(home.path() + QStringLiteral("/archive/2026-07-14/stand up.md"));
    FakeFileManager fileManager(FakeFileManager::uniqueServiceName());
    ASSERT_TRUE(fileManager.isRegistered());
    DesktopOpenRecorder desktop;
    LinuxWorkspaceService workspace(fileManager.serviceName());

    workspace.revealFile(file);
    ASSERT_TRUE(spinUntil([&] { return !fileManager.shownItems().isEmpty(); }));
    EXPECT_EQ(
        fileManager.shownItems(), (QList<QStringList> { { QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) } }));
    EXPECT_TRUE(fileManager.shownItems().first().first().startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(fileManager.shownItems().first().first().endsWith(QStringLiteral("stand%20up.md")));
    // the answer came: nothing else is opened
    runEventsFor(300ms);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(WorkspaceService, WithoutAFileManagerRevealingOpensTheFilesFolder)
{
    ScopedHome home;
    const QString file = writeWorkspaceFile(home.path() + QStringLiteral("/archive/2026-07-14/standup.md"));
    DesktopOpenRecorder desktop;
    // a name no program owns
    LinuxWorkspaceService workspace(FakeFileManager::uniqueServiceName());

    workspace.revealFile(file);
    ASSERT_TRUE(spinUntil([&] { return !desktop.opened.isEmpty(); }));
    EXPECT_EQ(
        desktop.opened, (QList<QUrl> { QUrl::fromLocalFile(home.path() + QStringLiteral("/archive/2026-07-14")) }));
}

TEST(WorkspaceService, OpeningAFolderHandsItsAddressToTheDesktop)
{
    ScopedHome home;
    DesktopOpenRecorder desktop;
    LinuxWorkspaceService workspace;
    EXPECT_TRUE(workspace.openFolder(home.path() + QStringLiteral("/archive/Airtable")));
    EXPECT_EQ(desktop.opened, (QList<QUrl> { QUrl::fromLocalFile(home.path() + QStringLiteral("/archive/Airtable")) }));
}

TEST(WorkspaceService, TheTrashTakesTheFileIntoTheHomeTrashAndRefusesAMissingOne)
{
    ScopedHome home;
    RealStandardPaths realFolders;
    // Qt's own trash falls back to "files/" and "info/" of the working folder: the test works in
    // its temporary home, so that such a fallback shows here instead of landing in the checkout
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    const auto restoreWorkingFolder = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
    const QString file = writeWorkspaceFile(home.path() + QStringLiteral("/archive/2026-07-14/standup.md"));
    LinuxWorkspaceService workspace;

    const auto moved = workspace.moveToTrash(file);
    ASSERT_TRUE(moved.has_value()) << moved.error().toStdString();
    const QString trashed = home.path() + QStringLiteral("/.local/share/Trash/files/standup.md");
    EXPECT_EQ(QFileInfo(*moved).absoluteFilePath(), trashed);
    EXPECT_TRUE(QFileInfo::exists(trashed));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Trash/info/standup.md.trashinfo")));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/archive/2026-07-14")).isDir()) << "the folder stays";
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/files")))
        << "nothing went to the working folder's trash";
    EXPECT_FALSE(QFileInfo::exists(home.path() + QStringLiteral("/info")));

    const auto missing = workspace.moveToTrash(file);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().contains(QStringLiteral("does not exist"))) << missing.error().toStdString();
}
