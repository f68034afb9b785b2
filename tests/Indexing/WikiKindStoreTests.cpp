// The reading side of the kind registry: custom kinds from "_kinds.json", cached by the file's
// path and modification date.
#include "Indexing/WikiKindStore.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Support/InternetDateTime.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The "extra" key is unknown to the registry and must not stop the entry from being read.
const char* const projectsJson =
    R"({"slug": "projects", "displayName": "Projects", "entityNoun": "project", "iconSystemName": "briefcase",
        "extractionHint": "A named project.", "createdAt": "2025-03-04T09:15:00Z", "extra": 1})";
// An empty hint is allowed; the key itself has to be there.
const char* const vendorsJson =
    R"({"slug": "vendors", "displayName": "Vendors", "entityNoun": "vendor", "iconSystemName": "shippingbox",
        "extractionHint": "", "createdAt": "2025-03-05T09:15:00Z"})";

// Writes the kinds file and sets its modification time by hand. The cache depends on that time, so
// leaving it to the clock would make the tests depend on their speed.
void writeKinds(const QString& root, const QByteArray& json, const QDateTime& mtime)
{
    const QString path = MarkdownArchivePaths::indexesRoot(root) + QStringLiteral("/_kinds.json");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
    file.close();
    // Setting the time needs an open file. ReadWrite keeps the content just written, and the
    // earlier close makes sure that no late write changes the time again.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(mtime, QFileDevice::FileModificationTime));
}

QStringList slugs(const QList<WikiKindSpec>& kinds)
{
    QStringList result;
    for (const WikiKindSpec& kindSpec : kinds) {
        result.append(kindSpec.slug);
    }
    return result;
}

// One fixed time shared by the tests, so that two files or two versions of a file can have the
// same date on purpose.
const QDateTime firstTime = QDateTime::fromSecsSinceEpoch(1'700'000'000);

} // namespace

TEST(WikiKindStore, PeopleIsBuiltIn)
{
    const WikiKindSpec people = WikiKindSpec::people();
    EXPECT_EQ(people.slug, QStringLiteral("people"));
    EXPECT_EQ(people.displayName, QStringLiteral("People"));
    EXPECT_EQ(people.entityNoun, QStringLiteral("person"));
    EXPECT_EQ(people.iconSystemName, QStringLiteral("person.3"));
    // Pins the length of the hint without repeating its text; any edit to the wording that changes
    // the length has to change this number.
    EXPECT_EQ(people.extractionHint.size(), 176);
    EXPECT_TRUE(people.extractionHint.contains(QStringLiteral("(\"the lawyer\")")));
    EXPECT_EQ(people.createdAt, WikiKindSpec::distantPast());
    EXPECT_EQ(InternetDateTime::format(WikiKindSpec::distantPast()), QStringLiteral("0001-01-01T00:00:00Z"));
}

TEST(WikiKindStore, ReadsCustomKindsInFileOrderWithoutRedefiningPeople)
{
    QTemporaryDir dir;
    // The file tries to redefine "people" between two custom kinds. That entry is skipped, while
    // the kinds around it keep their order.
    writeKinds(dir.path(),
        QByteArray("[") + projectsJson +
            R"(, {"slug": "people", "displayName": "Folks", "entityNoun": "x", "iconSystemName": "tag",
                        "extractionHint": "", "createdAt": "2025-03-04T09:15:00Z"}, )"
            + vendorsJson + "]",
        firstTime);
    // The store is given a function instead of a path, so the folder can change during its life.
    WikiKindStore store([&] { return dir.path(); });
    EXPECT_EQ(slugs(store.allKinds()),
        (QStringList { QStringLiteral("people"), QStringLiteral("projects"), QStringLiteral("vendors") }));
    // The built-in spec wins over the file's "Folks", in the lookup as well as in the list.
    EXPECT_EQ(store.kindSpec(QStringLiteral("people")), WikiKindSpec::people());
    const WikiKindSpec projects = store.kindSpec(QStringLiteral("projects"));
    EXPECT_EQ(projects.displayName, QStringLiteral("Projects"));
    EXPECT_EQ(projects.iconSystemName, QStringLiteral("briefcase"));
    EXPECT_EQ(projects.createdAt, QDateTime::fromString(QStringLiteral("2025-03-04T09:15:00Z"), Qt::ISODate));
    EXPECT_TRUE(store.kindExists(QStringLiteral("vendors")));
    // Slugs are matched with their case.
    EXPECT_FALSE(store.kindExists(QStringLiteral("Vendors")));
}

TEST(WikiKindStore, OneBadElementOrABadFileGivesNoCustomKinds)
{
    // The first two files hold a good "projects" entry next to one with no date or with a date
    // lacking a time. The good entry is lost too, as the file is read as a whole or not at all.
    // The third is valid JSON but not an array.
    const QByteArray files[] = {
        QByteArray("[") + projectsJson
            + R"(, {"slug": "v", "displayName": "V", "entityNoun": "v", "iconSystemName": "tag",
                                              "extractionHint": ""}])",
        QByteArray("[") + projectsJson
            + R"(, {"slug": "v", "displayName": "V", "entityNoun": "v", "iconSystemName": "tag",
                                              "extractionHint": "", "createdAt": "2025-03-04"}])",
        "{}",
        "not json",
    };
    for (const QByteArray& json : files) {
        // A new folder and a new store for each file, so no cached list carries over.
        QTemporaryDir dir;
        writeKinds(dir.path(), json, firstTime);
        WikiKindStore store([&] { return dir.path(); });
        EXPECT_EQ(slugs(store.allKinds()), QStringList { QStringLiteral("people") }) << json.toStdString();
    }
}

TEST(WikiKindStore, AnEditWithANewModificationDateIsReadAgain)
{
    QTemporaryDir dir;
    writeKinds(dir.path(), QByteArray("[") + projectsJson + "]", firstTime);
    WikiKindStore store([&] { return dir.path(); });
    // Two kinds, the built-in "people" and "projects". This first call also fills the cache that
    // the next steps test.
    EXPECT_EQ(store.allKinds().size(), 2);
    // Same date: the cached list stands.
    writeKinds(dir.path(), QByteArray("[") + projectsJson + "," + vendorsJson + "]", firstTime);
    EXPECT_EQ(store.allKinds().size(), 2);
    // The content is the same as in the write before; only the later date makes the store read it.
    writeKinds(dir.path(), QByteArray("[") + projectsJson + "," + vendorsJson + "]", firstTime.addSecs(5));
    EXPECT_EQ(slugs(store.allKinds()),
        (QStringList { QStringLiteral("people"), QStringLiteral("projects"), QStringLiteral("vendors") }));
}

TEST(WikiKindStore, AnotherArchiveFolderShowsItsOwnKinds)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // Both files get the same date, so the path alone has to tell the cached list from the new
    // one.
    writeKinds(first.path(), QByteArray("[") + projectsJson + "]", firstTime);
    writeKinds(second.path(), QByteArray("[") + vendorsJson + "]", firstTime);
    QString root = first.path();
    // The function captures the variable by reference, so assigning to it below moves the store to
    // the other folder without a new store.
    WikiKindStore store([&] { return root; });
    // "people" comes first in the list, so the last entry is the custom kind of the current
    // folder.
    EXPECT_EQ(slugs(store.allKinds()).last(), QStringLiteral("projects"));
    root = second.path();
    EXPECT_EQ(slugs(store.allKinds()).last(), QStringLiteral("vendors"));
}

TEST(WikiKindStore, UnregisteredSlugsGetTheFallbackSpec)
{
    QTemporaryDir dir;
    // The folder has no kinds file, so every slug looked up here is unregistered.
    WikiKindStore store([&] { return dir.path(); });
    // The display name comes from the slug: it is split at hyphens, empty parts are dropped, and
    // each part gets a capital. "--a--b-" gives "A B", and an empty slug an empty name.
    const struct {
        const char* slug;
        const char* displayName;
    } cases[]
        = { { "q3-okrs", "Q3 Okrs" }, { "client-projects", "Client Projects" }, { "--a--b-", "A B" }, { "", "" } };
    for (const auto& c : cases) {
        const WikiKindSpec kindSpec = store.kindSpec(QString::fromUtf8(c.slug));
        // The slug itself is returned unchanged, stray hyphens included; only the display name is
        // tidied.
        EXPECT_EQ(kindSpec.slug, QString::fromUtf8(c.slug));
        EXPECT_EQ(kindSpec.displayName, QString::fromUtf8(c.displayName)) << c.slug;
        EXPECT_EQ(kindSpec.entityNoun, QStringLiteral("entry"));
        EXPECT_EQ(kindSpec.iconSystemName, QStringLiteral("folder"));
        EXPECT_EQ(kindSpec.extractionHint, QString());
        EXPECT_EQ(kindSpec.createdAt, WikiKindSpec::distantPast());
    }
}
