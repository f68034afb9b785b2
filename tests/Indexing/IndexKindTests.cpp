// Index kinds: the built-in people kind and the custom kinds of the shared registry.
#include "Indexing/IndexKind.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/WikiKindSpec.h"
#include "Indexing/WikiKindStore.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Points the shared registry at a temporary archive for one test.
class IndexKindTest : public ::testing::Test {
protected:
    // `setShared` hands back the store it replaces, which is kept for `TearDown`. The new store
    // asks for the folder through a callback that captures this fixture, so it must not stay
    // installed once the fixture is gone.
    void SetUp() override
    {
        previous = WikiKindStore::setShared(std::make_shared<WikiKindStore>([this] { return dir.path(); }));
    }
    // Runs before `dir` is destroyed. Without it, later tests in the same process would reach a
    // store whose callback points into a dead object.
    void TearDown() override { WikiKindStore::setShared(previous); }

    // Creates the index folder first, since the temporary archive starts empty. The file is
    // flushed and closed when `file` goes out of scope, so the registry can read it as soon as
    // this returns. A failed `ASSERT_TRUE` leaves just this helper, not the calling test.
    void writeKinds(const QByteArray& json)
    {
        const QString path = MarkdownArchivePaths::indexesRoot(dir.path()) + QStringLiteral("/_kinds.json");
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    QTemporaryDir dir;
    std::shared_ptr<WikiKindStore> previous;
};

} // namespace

TEST_F(IndexKindTest, AllCasesListPeopleThenCustomKindsInFileOrder)
{
    // Asked once before the file exists: a missing registry still gives the people kind. The same
    // store must then notice the file written next, so it can't hold on to this first answer.
    EXPECT_EQ(IndexKind::allCases(), QList<IndexKind> { IndexKind::people() });
    // Vendors comes first although its `createdAt` is later and its name sorts after projects, so
    // the order can come from neither. The `people` record tries to redefine the built-in kind; it
    // is neither listed twice nor able to change the name or icon.
    writeKinds(R"([{"slug": "vendors", "displayName": "Vendors", "entityNoun": "vendor", "iconSystemName": "tag",
                    "extractionHint": "", "createdAt": "2025-03-05T09:15:00Z"},
                   {"slug": "people", "displayName": "Folks", "entityNoun": "x", "iconSystemName": "tag",
                    "extractionHint": "", "createdAt": "2025-03-04T09:15:00Z"},
                   {"slug": "projects", "displayName": "Projects", "entityNoun": "project", "iconSystemName": "briefcase",
                    "extractionHint": "", "createdAt": "2025-03-04T09:15:00Z"}])");
    EXPECT_EQ(IndexKind::allCases(),
        (QList<IndexKind> {
            IndexKind::people(), IndexKind(QStringLiteral("vendors")), IndexKind(QStringLiteral("projects")) }));
    EXPECT_EQ(IndexKind(QStringLiteral("projects")).displayName(), QStringLiteral("Projects"));
    EXPECT_EQ(IndexKind(QStringLiteral("projects")).iconSystemName(), QStringLiteral("briefcase"));
    EXPECT_EQ(IndexKind::people().displayName(), QStringLiteral("People"));
    EXPECT_EQ(IndexKind::people().iconSystemName(), QStringLiteral("person.3"));
}

TEST_F(IndexKindTest, AnUnregisteredKindTakesTheFallbackSpec)
{
    // No registry file is written here, so the details are derived from the slug: it is split at
    // the hyphen and each part capitalised, turning `q3-okrs` into `Q3 Okrs`. The folder name and
    // the id remain the raw slug.
    const IndexKind kind(QStringLiteral("q3-okrs"));
    EXPECT_EQ(kind.displayName(), QStringLiteral("Q3 Okrs"));
    EXPECT_EQ(kind.kindSpec().entityNoun, QStringLiteral("entry"));
    EXPECT_EQ(kind.iconSystemName(), QStringLiteral("folder"));
    EXPECT_EQ(kind.kindSpec().extractionHint, QString());
    EXPECT_EQ(kind.subdirectory(), QStringLiteral("q3-okrs"));
    EXPECT_EQ(kind.id(), QStringLiteral("q3-okrs"));
}

TEST(IndexKind, ValueAndJsonForm)
{
    EXPECT_EQ(IndexKind::people(), IndexKind(QStringLiteral("people")));
    // Kinds are compared by their exact slug, so case matters even though the display name of
    // `people` is `People`.
    EXPECT_NE(IndexKind::people(), IndexKind(QStringLiteral("People")));
    EXPECT_EQ(qHash(IndexKind::people()), qHash(QStringLiteral("people")));
    // The JSON form is the bare slug string, with a slash passed through unchanged. Reading a
    // value that isn't a string gives no kind instead of a default one.
    EXPECT_EQ(IndexKind(QStringLiteral("a/b")).toJson(), QJsonValue(QStringLiteral("a/b")));
    EXPECT_EQ(IndexKind::fromJson(QJsonValue(QStringLiteral("projects"))), IndexKind(QStringLiteral("projects")));
    EXPECT_EQ(IndexKind::fromJson(QJsonValue(3)), std::nullopt);
    EXPECT_EQ(MarkdownArchivePaths::entryURL(QStringLiteral("/a"), IndexKind::people(), QStringLiteral("untitled")),
        QStringLiteral("/a/.indexes/people/untitled.md"));
    // The archive path ends in a slash here and not in the check above; both must give a path with
    // single slashes.
    EXPECT_EQ(MarkdownArchivePaths::manifestURL(QStringLiteral("/a/"), IndexKind::people()),
        QStringLiteral("/a/.indexes/people/_manifest.json"));
}
