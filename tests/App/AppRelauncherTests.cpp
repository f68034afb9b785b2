/*
 * Checks that a relaunch starts the new process first and asks the app to quit only if that start
 * succeeded. The first test injects a start callback that logs into the same list as the quit
 * callback, so their order shows. The other two pass an empty callback, which makes the class
 * start the process itself.
 */
#include "App/AppRelauncher.h"

#include "support/EventLoop.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(AppRelauncher, StartsTheSameProgramWithTheSameArgumentsThenQuits)
{
    QStringList calls;
    AppRelauncher relauncher(
        QStringLiteral("/opt/vorntsaffel/bin/vorntsaffel"),
        QStringList { QStringLiteral("--verbose"), QStringLiteral("a b") },
        [&](const QString& program, const QStringList& arguments) -> std::expected<void, QString> {
            calls << program + QLatin1Char('|') + arguments.join(QLatin1Char('|'));
            return {};
        },
        [&] { calls << QStringLiteral("quit"); });
    relauncher.relaunch();
    EXPECT_EQ(calls, QStringList({ "/opt/vorntsaffel/bin/vorntsaffel|--verbose|a b", "quit" }));
}

TEST(AppRelauncher, KeepsRunningWhenTheNewInstanceCannotStart)
{
    bool quit = false;
    AppRelauncher relauncher(QStringLiteral("/nonexistent/vorntsaffel"), QStringList {}, {}, [&] { quit = true; });
    relauncher.relaunch();
    EXPECT_FALSE(quit);
    ASSERT_FALSE(relauncher.lastResult().has_value());
    EXPECT_TRUE(relauncher.lastResult().error().contains(QLatin1String("/nonexistent/vorntsaffel")));
}

TEST(AppRelauncher, DefaultStartRunsTheProgramDetached)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    bool quit = false;
    // With `sh -c`, the argument after the script becomes `$0` and the next one `$1`, so the
    // script writes "arg0" into the marker file.
    AppRelauncher relauncher(QStringLiteral("/bin/sh"),
        QStringList { QStringLiteral("-c"), QStringLiteral("echo \"$0\" > \"$1\""), QStringLiteral("arg0"), marker },
        {}, [&] { quit = true; });
    relauncher.relaunch();
    EXPECT_TRUE(quit);
    // The process is detached, so relaunch() can return before the shell has written. The size is
    // polled because the redirection creates the file while it is still empty.
    ASSERT_TRUE(spinUntil([&] { return QFile(marker).size() > 0; }, std::chrono::seconds(10)));
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("arg0\n"));
}
