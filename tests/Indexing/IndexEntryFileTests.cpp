// Dossier files: the exact text the writer produces and what the lenient reader accepts.
#include "Indexing/IndexEntryFile.h"

#include "support/QtPrinters.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The zone is given explicitly, so the expected texts can end their times in `Z` whatever zone the
// test machine runs in.
QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), QTimeZone::utc());
}

// Shared sample for the writer and reader tests, and the value behind `danaText`: a change to one
// needs the same change in the other. The second alias contains a colon followed by a space, so
// the sample has one value that must be quoted. Tests change their own copy to reach other cases.
IndexEntry dana()
{
    IndexEntry entry;
    entry.kind = IndexKind::people();
    entry.canonicalName = QStringLiteral("Dana Whitfield");
    entry.aliases = { QStringLiteral("Dana"), QStringLiteral("Whitfield: Dana") };
    entry.sourceMeetings
        = { QStringLiteral("2026-03-12/weekly-sync.md"), QStringLiteral("2026-03-14/roadmap-review.md") };
    entry.lastUpdated = utc(9, 30);
    entry.body = QStringLiteral("## Overview\n\nProduct lead for the mobile app; runs the weekly sync.");
    entry.generation = GenerationMetadata { QStringLiteral("example-model"), QStringLiteral("merge-dossier-body"),
        QStringLiteral("3f9a1c07b2de"), utc(9, 30) };
    return entry;
}

// Just the alias with `: ` in it is quoted; paths and times stay plain, although the times contain
// colons too. A blank line follows the closing fence and a newline ends the text. Neither belongs
// to `body`, so the writer has to add them and the reader has to take them off again.
const char* const danaText
    = "---\nindex_type: people\ncanonical_name: Dana Whitfield\naliases:\n  - Dana\n  - \"Whitfield: Dana\"\n"
      "source_meetings:\n  - 2026-03-12/weekly-sync.md\n  - 2026-03-14/roadmap-review.md\nlast_updated: "
      "2026-03-14T09:30:00Z\ngenerated_by_model: example-model\ngenerated_by_prompt: merge-dossier-body\n"
      "generated_by_hash: 3f9a1c07b2de\ngenerated_at: 2026-03-14T09:30:00Z\n---\n\n## Overview\n\nProduct lead for the "
      "mobile app; runs the weekly sync.\n";

// Parses text that is expected to be valid. It uses `EXPECT_TRUE` because the fatal `ASSERT_`
// macros need a function returning void. After a failed parse the test is already marked as failed
// and goes on with a default entry.
IndexEntry parsed(const QString& text)
{
    auto entry = IndexEntryFile::parse(text);
    EXPECT_TRUE(entry.has_value()) << text.toStdString();
    return entry.value_or(IndexEntry {});
}

} // namespace

TEST(IndexEntryFile, RendersTheDossierTextByteForByte)
{
    EXPECT_EQ(IndexEntryFile::render(dana()), QString::fromUtf8(danaText));
    // Parsing is checked against the fixed text rather than against the writer's output, so a
    // matching mistake in writer and reader can't cancel out.
    EXPECT_EQ(parsed(QString::fromUtf8(danaText)), dana());
}

TEST(IndexEntryFile, QuotedNamesAndEmptyValuesRoundTrip)
{
    // Each name has something a plain value could lose or have misread: a colon with a space, a
    // `#`, quote marks, outer spaces or a backslash. The last one mixes backslashes and quotes, so
    // escaping one must not damage the other.
    const QString names[] = { QStringLiteral("Acme: Labs"), QStringLiteral("Team #3"), QStringLiteral("The \"Boss\""),
        QStringLiteral("O'Neil"), QStringLiteral(" Dana "), QStringLiteral("back\\slash \"q\"") };
    for (const QString& name : names) {
        IndexEntry entry = dana();
        entry.canonicalName = name;
        // The name also goes through the list form, next to a null string. The null one comes back
        // as an equal value because Qt treats null and empty strings as equal.
        entry.aliases = { name, QString() };
        EXPECT_EQ(parsed(IndexEntryFile::render(entry)), entry) << name.toStdString();
    }
    IndexEntry quoted = dana();
    quoted.canonicalName = QStringLiteral("The \"Boss\"");
    // With the C++ escapes removed, the line in the file reads `canonical_name: "The \"Boss\""`.
    // Including the newline in the search proves that nothing follows the closing quote.
    EXPECT_TRUE(IndexEntryFile::render(quoted).contains(QStringLiteral("canonical_name: \"The \\\"Boss\\\"\"\n")));
    quoted.aliases = { QString() };
    // An empty item is written as a pair of quotes, which keeps it distinct from a list without
    // items, written as `[]`.
    EXPECT_TRUE(IndexEntryFile::render(quoted).contains(QStringLiteral("aliases:\n  - \"\"\n")));
}

TEST(IndexEntryFile, EmptyBodyAndEmptyLists)
{
    IndexEntry entry = dana();
    entry.body.clear();
    entry.aliases.clear();
    entry.sourceMeetings.clear();
    entry.generation.reset();
    const QString text = IndexEntryFile::render(entry);
    // Empty lists are written inline as `[]`, and without a generation stamp its four keys are
    // left out altogether. The three newlines at the end are the end of the fence line, the blank
    // line and the newline after the empty body.
    EXPECT_EQ(text,
        QStringLiteral("---\nindex_type: people\ncanonical_name: Dana Whitfield\naliases: []\n"
                       "source_meetings: []\nlast_updated: 2026-03-14T09:30:00Z\n---\n\n\n"));
    EXPECT_EQ(parsed(text), entry);
}

TEST(IndexEntryFile, AValueWithALineBreakStaysOnItsLine)
{
    IndexEntry entry = dana();
    // Written as it stands, this name would put a second `index_type` line into the frontmatter
    // and could change the entry's kind.
    entry.canonicalName = QStringLiteral("Dana\nindex_type: other");
    entry.aliases = { QStringLiteral("two\r\nlines") };
    // This trip loses information on purpose of the one-line rule: a line break comes back as one
    // space, and `\r\n` counts as a single break, giving `two lines` with one space between the
    // words.
    const IndexEntry back = parsed(IndexEntryFile::render(entry));
    EXPECT_EQ(back.kind, IndexKind::people());
    EXPECT_EQ(back.canonicalName, QStringLiteral("Dana index_type: other"));
    EXPECT_EQ(back.aliases, QStringList { QStringLiteral("two lines") });
}

TEST(IndexEntryFile, ParseTable)
{
    // Taken before any parsing, with a second to spare, so that a fallback time cut to whole
    // seconds would still not fall before it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    struct Case {
        const char* name;
        const char* text;
        QString canonicalName;
        QStringList aliases;
        // True just when all four `generated_` keys are there and the last `generated_at` is a
        // full timestamp. A bare date such as `2026-03-14` fails, and a later `soon` discards the
        // valid time before it. A partial stamp is dropped without failing the parse.
        bool hasGeneration;
    };
    // In the first case a blank line doesn't end the list, and exactly one dash and one space are
    // removed from an item. From `-   "B"` that leaves two spaces and `"B"`; as the value no
    // longer starts with a quote, its quotes are kept as text. Further down, `[A, B]` yields no
    // aliases, and `aliases: []` does not clear items read earlier.
    const Case cases[] = {
        { "unindented list items",
            "---\nindex_type: people\ncanonical_name: Dana\naliases:\n- A\n\n-   \"B\"\n"
            "last_updated: 2026-03-14T09:30:00Z\n---\nbody",
            QStringLiteral("Dana"), { QStringLiteral("A"), QStringLiteral("  \"B\"") }, false },
        { "no space after the colon", "---\nindex_type:people\ncanonical_name:x\n---\n", QStringLiteral("x"), {},
            false },
        { "a leading-space key is ignored",
            "---\nindex_type: people\ncanonical_name: Dana\n canonical_name: Other\n---\n", QStringLiteral("Dana"), {},
            false },
        { "bracketed inline list", "---\nindex_type: people\ncanonical_name: Dana\naliases: [A, B]\n---\n",
            QStringLiteral("Dana"), {}, false },
        { "an empty list keeps an earlier one",
            "---\nindex_type: people\ncanonical_name: Dana\naliases:\n  - A\naliases: []\n---\n",
            QStringLiteral("Dana"), { QStringLiteral("A") }, false },
        { "complete stamp",
            "---\nindex_type: people\ncanonical_name: Dana\ngenerated_by_model: m\ngenerated_by_prompt: p\n"
            "generated_by_hash: h\ngenerated_at: 2026-03-14T09:30:00Z\n---\n",
            QStringLiteral("Dana"), {}, true },
        { "bad generated_at",
            "---\nindex_type: people\ncanonical_name: Dana\ngenerated_by_model: m\ngenerated_by_prompt: p\n"
            "generated_by_hash: h\ngenerated_at: 2026-03-14\n---\n",
            QStringLiteral("Dana"), {}, false },
        { "a later bad date erases an earlier one",
            "---\nindex_type: people\ncanonical_name: Dana\ngenerated_by_model: m\ngenerated_by_prompt: p\n"
            "generated_by_hash: h\ngenerated_at: 2026-03-14T09:30:00Z\ngenerated_at: soon\n---\n",
            QStringLiteral("Dana"), {}, false },
        { "missing stamp key",
            "---\nindex_type: people\ncanonical_name: Dana\ngenerated_by_model: m\n"
            "generated_by_hash: h\ngenerated_at: 2026-03-14T09:30:00Z\n---\n",
            QStringLiteral("Dana"), {}, false },
    };
    for (const Case& c : cases) {
        const IndexEntry entry = parsed(QString::fromUtf8(c.text));
        EXPECT_EQ(entry.canonicalName, c.canonicalName) << c.name;
        EXPECT_EQ(entry.aliases, c.aliases) << c.name;
        EXPECT_EQ(entry.generation.has_value(), c.hasGeneration) << c.name;
    }
    // A missing `last_updated` is no error: the reader fills in the current time, so the test can
    // only set bounds around it.
    const IndexEntry undated = parsed(QStringLiteral("---\nindex_type: people\ncanonical_name: Dana\n---\n"));
    EXPECT_GE(undated.lastUpdated, before);
    EXPECT_LE(undated.lastUpdated, QDateTime::currentDateTimeUtc().addSecs(1));
    // Quotes are removed from `index_type` as well, so the quoted and the plain form name the same
    // kind.
    EXPECT_EQ(parsed(QStringLiteral("---\nindex_type: \"projects\"\ncanonical_name: X\n---\n")).kind,
        IndexKind(QStringLiteral("projects")));
}

TEST(IndexEntryFile, ParseErrors)
{
    using PE = IndexEntryFile::ParseError;
    // The frontmatter must open with a fence line, and the closing `---` needs its own newline, so
    // text ending right after the dashes counts as having none. Windows line endings are refused
    // in the same way. An absent `index_type` is reported as `<missing>`, one without a value as
    // an empty string, while an absent and an empty `canonical_name` give the same error.
    const struct {
        const char* text;
        PE error;
    } cases[] = {
        { "index_type: people\ncanonical_name: Dana\n", PE::missingFrontmatter() },
        { "---\nindex_type: people\ncanonical_name: Dana\n---", PE::missingFrontmatter() },
        { "---\r\nindex_type: people\r\ncanonical_name: Dana\r\n---\r\n\r\nbody\r\n", PE::missingFrontmatter() },
        { "---\ncanonical_name: Dana\n---\n", PE::unknownIndexType(QStringLiteral("<missing>")) },
        { "---\nindex_type:\ncanonical_name: Dana\n---\n", PE::unknownIndexType(QString()) },
        { "---\nindex_type: people\n---\n", PE::malformedFrontmatter(QStringLiteral("canonical_name missing")) },
        { "---\nindex_type: people\ncanonical_name: \"\"\n---\n",
            PE::malformedFrontmatter(QStringLiteral("canonical_name missing")) },
    };
    for (const auto& c : cases) {
        const auto result = IndexEntryFile::parse(QString::fromUtf8(c.text));
        // This has to stop the test, because `error()` may not be called on a result that holds a
        // value.
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

TEST(IndexEntryFile, WritesAndReadsAFileInMissingFolders)
{
    QTemporaryDir dir;
    // Neither `.indexes` nor `people` exists in the new temporary folder, so `write` must create
    // both levels itself.
    const QString path = dir.filePath(QStringLiteral(".indexes/people/dana-whitfield.md"));
    ASSERT_TRUE(IndexEntryFile::write(dana(), path).has_value());
    const auto back = IndexEntryFile::read(path);
    ASSERT_TRUE(back.has_value()) << back.error().toStdString();
    EXPECT_EQ(*back, dana());
    EXPECT_FALSE(IndexEntryFile::read(dir.filePath(QStringLiteral("missing.md"))).has_value());
}
