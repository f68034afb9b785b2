// A meeting note's title and date from its first lines.
#include "Wiki/LocalWikiEngine.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The split keeps empty pieces, so a text that ends in a newline yields one more, empty, line at
// the end.
QStringList lines(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

QStringList padded(int emptyLines, const QString& last)
{
    QStringList list;
    for (int i = 0; i < emptyLines; ++i) {
        list << QStringLiteral("text");
    }
    list << last;
    return list;
}

} // namespace

TEST(LocalWikiEngineNoteHeader, Title)
{
    const struct {
        const char* label;
        QStringList lines;
        // No value means that no title line was found; an empty string means that one was found
        // with nothing in it, as for "#  ", which ends the search before "title: Later".
        std::optional<QString> expected;
    } cases[] = {
        { "quoted title in a header block", lines("---\ntitle: \"Weekly Sync\"\n---\n# Other"),
            QStringLiteral("Weekly Sync") },
        { "blanks then quotes trimmed", lines("title: \t \"\"Q3 \"plan\"\"  \n"), QStringLiteral("Q3 \"plan") },
        { "empty title line passed over for the heading", lines("title:  \"\" \n# Heading one \t"),
            QStringLiteral("Heading one") },
        { "an empty heading is a title", lines("#  \ntitle: Later"), QString() },
        { "a second-level heading never counts", lines("## Notes\nbody"), std::nullopt },
        { "indented lines do not count", lines("  title: X\n  # Y"), std::nullopt },
        { "heading on line 30", padded(29, QStringLiteral("# Thirty")), QStringLiteral("Thirty") },
        { "heading on line 31", padded(30, QStringLiteral("# Thirty-one")), std::nullopt },
        { "nothing", QStringList(), std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalWikiEngine::extractTitle(c.lines), c.expected) << c.label;
    }
}

TEST(LocalWikiEngineNoteHeader, Date)
{
    // A value counts once it has at least ten characters, and its first ten are taken unparsed:
    // "soon" is passed over, while "not a date at all" gives "not a date". Quotes come off before
    // the cut. Without such a value the first folder of the path is used, if it is a day.
    const struct {
        const char* label;
        QStringList lines;
        const char* path;
        const char* expected;
    } cases[] = {
        { "a date-time value", lines("---\ndate: 2026-04-28T10:00:00Z"), "2026-01-01/x.md", "2026-04-28" },
        { "quoted", lines("date: \"2026-04-28\""), "x.md", "2026-04-28" },
        { "a short value passes to the path", lines("date: 2026-4-8"), "2026-04-28/note.md", "2026-04-28" },
        { "the first long value wins", lines("date: soon\ndate: 2026-05-01 and more\ndate: 2026-06-01"), "",
            "2026-05-01" },
        { "a path whose first piece is not the day folder", lines("# T"), "Reads/2026-04-28/note.md", "" },
        { "empty path pieces dropped", QStringList(), "/2026-04-28//note.md", "2026-04-28" },
        { "line 16 is not read", padded(15, QStringLiteral("date: 2026-04-28")), "note.md", "" },
        { "line 15 is read", padded(14, QStringLiteral("date: 2026-04-28")), "note.md", "2026-04-28" },
        { "no test of the text", lines("date: not a date at all"), "", "not a date" },
    };
    // An empty expected string stands for no date found in either the lines or the path.
    for (const auto& c : cases) {
        EXPECT_EQ(LocalWikiEngine::extractDate(c.lines, QString::fromUtf8(c.path)), QString::fromUtf8(c.expected))
            << c.label;
    }
}
