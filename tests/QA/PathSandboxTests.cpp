// Keeping model-named paths inside the tool root.
#include "QA/PathSandbox.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PathSandbox, ResolvesInsideAndRefusesOutside)
{
    QTemporaryDir dir;
    // The expected results are compared as exact strings, so the root is canonical from the start.
    // Where the temporary folder is itself reached through a link, the raw path would not match.
    const QString root = QDir(dir.path()).canonicalPath() + QStringLiteral("/archive");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/2024-05-02")));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/outside")));
    // The link lies inside the root but points out of it, so a check on the path's text alone
    // would let "escape/secret.md" through.
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/outside"), root + QStringLiteral("/escape")));
    // This target stays inside, so "inner/x.md" is accepted and comes back under 2024-05-02: the
    // result is the resolved path.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/2024-05-02"), root + QStringLiteral("/inner")));

    // The .md files named here are not created, so resolving must cope with a missing last part.
    // "../archive-other/x.md" shares the root's leading characters, which a prefix test without a
    // separator would accept.
    const struct {
        QString path;
        std::optional<QString> resolved;
    } cases[] = {
        { QString(), root },
        { QStringLiteral("."), root },
        { QStringLiteral("2024-05-02/weekly-sync.md"), root + QStringLiteral("/2024-05-02/weekly-sync.md") },
        { QStringLiteral("a/../b.md"), root + QStringLiteral("/b.md") },
        { QStringLiteral("inner/x.md"), root + QStringLiteral("/2024-05-02/x.md") },
        { QStringLiteral("../x"), std::nullopt },
        { QStringLiteral("a/../../x"), std::nullopt },
        { QStringLiteral("/etc/passwd"), std::nullopt },
        { QStringLiteral("escape/secret.md"), std::nullopt },
        { QStringLiteral("escape"), std::nullopt },
        { QStringLiteral("../archive-other/x.md"), std::nullopt },
    };
    for (const auto& c : cases) {
        const auto resolved = PathSandbox::resolveSafe(c.path, root);
        if (c.resolved) {
            ASSERT_TRUE(resolved.has_value()) << c.path.toStdString();
            EXPECT_EQ(*resolved, *c.resolved);
        } else {
            ASSERT_FALSE(resolved.has_value()) << c.path.toStdString();
            // The message quotes the path as it was given, not where it led.
            EXPECT_EQ(resolved.error().description(),
                QStringLiteral("Path '") + c.path + QStringLiteral("' is outside the meeting archive."));
        }
    }
}

TEST(PathSandbox, RootReachedThroughALinkWorks)
{
    QTemporaryDir dir;
    const QString real = QDir(dir.path()).canonicalPath() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/2024-05-02")));
    const QString linked = dir.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(real, linked));
    // The result lies under the real folder even though the root was passed as a link.
    EXPECT_EQ(PathSandbox::resolveSafe(QStringLiteral("2024-05-02"), linked), real + QStringLiteral("/2024-05-02"));
    EXPECT_FALSE(PathSandbox::resolveSafe(QStringLiteral("../x.md"), linked).has_value());
}
