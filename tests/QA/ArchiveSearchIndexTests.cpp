/*
 * Checks a search index on disk that keeps, for each archive root, the known files and the words
 * found in them. A session opened for a root takes batches of files to store and paths to forget,
 * then answers from what it holds: the files, the postings of a word and the words containing a
 * given part. The first test writes through one index object and reads through another, so its
 * results must come from the file. The second stays within one session and looks only at how word
 * parts are matched.
 */
#include "QA/ArchiveSearchIndex.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Builds a file record with its word counts. Size, line count and the readable flag are fixed
// values that the test looks for again after reopening, and the title is derived from the path.
// The counts are raw bytes to the index, so these tests can use arbitrary ones.
ArchiveSearchIndex::IndexedFile indexedFile(
    const QString& path, qint64 seconds, std::vector<std::pair<QString, QByteArray>> words)
{
    ArchiveSearchIndex::IndexedFile indexed;
    indexed.file.relativePath = path;
    indexed.file.modificationSeconds = seconds;
    indexed.file.size = 100;
    indexed.file.readable = true;
    indexed.file.lineCount = 130;
    indexed.file.title = u"Title of "_qs + path;
    indexed.wordCounts = std::move(words);
    return indexed;
}

// Turns postings into plain pairs that the matchers can compare and print. A failed lookup also
// comes out as an empty list, but it records a failure first, so it cannot pass for a word without
// postings.
std::vector<std::pair<qint64, QByteArray>> postingsOf(ArchiveSearchIndex::Session& session, const QString& word)
{
    std::vector<std::pair<qint64, QByteArray>> result;
    const auto postings = session.postings(word);
    EXPECT_TRUE(postings.has_value()) << word.toStdString();
    for (const auto& posting : postings.value_or(std::vector<ArchiveSearchIndex::Posting> {})) {
        result.emplace_back(posting.file, posting.counts);
    }
    return result;
}

TEST(ArchiveSearchIndex, KeepsWhatWasAppliedAcrossOpeningsInAnOwnerOnlyFile)
{
    QTemporaryDir folder;
    const QString root = u"/archive/root"_qs;
    // Declared outside the block below because the id has to outlive the session it is read from.
    qint64 first = 0;
    {
        // The block closes the session and the index before the file is examined and opened again.
        ArchiveSearchIndex index(folder.path());
        auto session = index.session(root);
        ASSERT_TRUE(session);
        // Counts containing a zero byte need an explicit length, because a C string would end at
        // that byte. After this first batch "budget" is in both files and "zeppelin" only in a.md.
        ASSERT_TRUE(
            session->apply({ indexedFile(u"2024-05-01/a.md"_qs, 10,
                                 { { u"budget"_qs, QByteArray("\x02\x00", 2) }, { u"zeppelin"_qs, "\x01\x03" } }),
                               indexedFile(u"2024-05-01/b.md"_qs, 11, { { u"budget"_qs, "\x05\x01" } }) },
                {}));
        // a file stored again replaces what was kept of it; a removed one is forgotten
        ASSERT_TRUE(session->apply(
            { indexedFile(u"2024-05-01/a.md"_qs, 12, { { u"zeppelin"_qs, QByteArray("\x07\x00", 2) } }) },
            { u"2024-05-01/b.md"_qs }));
        // Read after the replacement, so that the reopened index can be compared with the id the
        // file ended up with.
        first = session->files().value(u"2024-05-01/a.md"_qs).id;
    }
    const QFileInfo file(ArchiveSearchIndex(folder.path()).fileFor(root));
    ASSERT_TRUE(file.exists());
    // All permission bits for anyone but the owner. Masking the file's permissions with them must
    // leave nothing, since the index holds words from the archive.
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(file.permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(file.permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    ArchiveSearchIndex reopened(folder.path());
    auto session = reopened.session(root);
    ASSERT_TRUE(session);
    ASSERT_EQ(session->files().size(), 1);
    const ArchiveSearchIndex::File kept = session->files().value(u"2024-05-01/a.md"_qs);
    // Postings refer to files by this id, so it has to stay the same from one opening to the next.
    EXPECT_EQ(kept.id, first);
    EXPECT_EQ(kept.modificationSeconds, 12);
    EXPECT_EQ(kept.size, 100);
    EXPECT_TRUE(kept.readable);
    EXPECT_EQ(kept.lineCount, 130);
    EXPECT_EQ(kept.title, u"Title of 2024-05-01/a.md"_qs);
    // Only the second batch's counts remain, with the zero byte intact. "budget" below has no
    // postings left: a.md was stored again without it and b.md was removed.
    EXPECT_THAT(
        postingsOf(*session, u"zeppelin"_qs), ::testing::ElementsAre(std::pair(first, QByteArray("\x07\x00", 2))));
    EXPECT_THAT(postingsOf(*session, u"budget"_qs), ::testing::IsEmpty());
    EXPECT_THAT(postingsOf(*session, u"never"_qs), ::testing::IsEmpty());
}

TEST(ArchiveSearchIndex, WordsWithAPartTable)
{
    QTemporaryDir folder;
    ArchiveSearchIndex index(folder.path());
    auto session = index.session(u"/archive"_qs);
    ASSERT_TRUE(session);
    std::vector<std::pair<QString, QByteArray>> words;
    // "rev" is shorter than the part searched for and must never match, however similar it looks.
    // The words with a sharp s check that matching also works beyond ASCII.
    for (const QString& word :
        { u"review"_qs, u"reviewed"_qs, u"preview"_qs, u"rev"_qs, u"stra\u00DFe"_qs, u"stra\u00DFenbau"_qs }) {
        words.emplace_back(word, QByteArray("\x01"));
    }
    ASSERT_TRUE(session->apply({ indexedFile(u"2024-05-01/a.md"_qs, 1, words) }, {}));
    using Placement = ArchiveSearchIndex::Placement;
    // The same part in all three placements shows the difference: "preview" ends with "review" but
    // does not start with it, "reviewed" is the reverse, and the whole word "review" matches each
    // time.
    const struct {
        QString part;
        Placement placement;
        QStringList expected;
    } cases[] = {
        { u"review"_qs, Placement::atStart, { u"review"_qs, u"reviewed"_qs } },
        { u"review"_qs, Placement::atEnd, { u"preview"_qs, u"review"_qs } },
        { u"review"_qs, Placement::anywhere, { u"preview"_qs, u"review"_qs, u"reviewed"_qs } },
        { u"stra\u00DFe"_qs, Placement::atStart, { u"stra\u00DFe"_qs, u"stra\u00DFenbau"_qs } },
        { u"enbau"_qs, Placement::atEnd, { u"stra\u00DFenbau"_qs } },
        { u"zeppelin"_qs, Placement::anywhere, {} },
    };
    // The order of the words found is left open, so they are compared as a set. The part and the
    // placement are printed on failure because several rows share the same part.
    for (const auto& [part, placement, expected] : cases) {
        const auto found = session->wordsWith(part, placement);
        ASSERT_TRUE(found.has_value());
        EXPECT_THAT(*found, ::testing::UnorderedElementsAreArray(expected)) << part.toStdString() << int(placement);
    }
}

} // namespace
