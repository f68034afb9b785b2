// The default handler of an address on Linux: GIO's default application for the address's
// scheme, as the XDG folders of a throw-away home name it.
#include "Platform/Linux/LinuxWorkspaceService.h"

#include "support/QtPrinters.h"
#include "support/ScopedHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void writeHandlerFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

} // namespace

// GIO reads the XDG folders once per process: every case here is its own process under CTest.
TEST(WorkspaceServiceDefaultHandler, TheLinuxLookupAnswersTheDesktopIDNamedForTheScheme)
{
    ScopedHome home;
    writeHandlerFile(home.path() + QStringLiteral("/.config/mimeapps.list"),
        "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n");
    writeHandlerFile(home.path() + QStringLiteral("/.local/share/applications/thunderbird.desktop"),
        "[Desktop Entry]\nType=Application\nName=Thunderbird\nExec=true %u\n"
        "MimeType=x-scheme-handler/mailto;\n");
    LinuxWorkspaceService workspace;
    EXPECT_EQ(workspace.defaultHandler(QUrl(QStringLiteral("mailto:someone@example.com"))),
        QStringLiteral("thunderbird.desktop"));
    EXPECT_EQ(workspace.defaultHandler(QUrl(QStringLiteral("vorntsaffel-nothing-handles-this:x"))), std::nullopt);
    EXPECT_EQ(workspace.defaultHandler(QUrl(QStringLiteral("no scheme at all"))), std::nullopt);
}
