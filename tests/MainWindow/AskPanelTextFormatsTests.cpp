// The ask panel's short texts: the cost footer, the trace lines, the tool status line, the
// meeting paths of a text and the de-duplication of page files.
#include "MainWindow/AskPanelTextFormats.h"

#include "Wiki/GeneratedWikiEngine.h"

#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Numbers grouped as in en_US for one test.
class UnitedStatesLocale {
public:
    // The default locale is shared by the whole process, so it is changed only for the life of
    // this object.
    UnitedStatesLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Puts the earlier locale back even when a failed ASSERT leaves the test early, so later tests
    // don't inherit the grouping.
    ~UnitedStatesLocale() { QLocale::setDefault(saved_); }

private:
    // A default-constructed QLocale copies the current default. Members are built before the
    // constructor's body runs, so this holds the locale from before the change.
    QLocale saved_;
};

// Fills QAUsage by position, so a change in the order of its fields would silently mix up the
// counts here.
QAUsage cloud(qint64 in, qint64 out, qint64 cacheRead, qint64 cacheWrite, double cost)
{
    return QAUsage { QStringLiteral("Sonnet 4.6"), in, out, cacheRead, cacheWrite, cost, false };
}

} // namespace

TEST(AskPanelTextFormats, TheFooterGroupsNumbersAndShowsTheCacheAndCost)
{
    // It needs a name: an unnamed temporary would restore the old locale at the end of this very
    // line.
    const UnitedStatesLocale locale;
    struct Case {
        QAUsage usage;
        const char* expected;
    };
    // Local usage marks its counts with ~ and ends in "free"; cloud usage marks the cost instead,
    // even when it is 0. Costs are rounded to four decimals, so 1.23456 gives 1.2346 and 0.00004
    // gives 0.0000. A cache part appears for a positive count only: 1500 read gives "(1,500
    // cached)", while -3 leaves it out.
    const Case cases[] = {
        { QAUsage::local(QStringLiteral("Q"), 1234, 56), "Q · ~1,234 in / ~56 out · free" },
        { QAUsage::local(QStringLiteral("Qwen 3.5 4B"), 0, 0), "Qwen 3.5 4B · ~0 in / ~0 out · free" },
        { cloud(12345, 678, 0, 0, 0.01234), "Sonnet 4.6 · 12,345 in / 678 out · ~$0.0123" },
        { cloud(12345, 678, 1500, 0, 0.5), "Sonnet 4.6 · 12,345 in (1,500 cached) / 678 out · ~$0.5000" },
        { cloud(10, 2, 0, 2048, 1.23456), "Sonnet 4.6 · 10 in (+2,048 cache write) / 2 out · ~$1.2346" },
        { cloud(10, 2, 3, 4, 0), "Sonnet 4.6 · 10 in (3 cached) (+4 cache write) / 2 out · ~$0.0000" },
        { cloud(10, 2, -3, -4, 0.00004), "Sonnet 4.6 · 10 in / 2 out · ~$0.0000" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskPanelTextFormats::usageFooterText(c.usage).toStdString(), c.expected);
    }
}

TEST(AskPanelTextFormats, EveryEventKindHasItsTraceLine)
{
    // Grouping is switched on here to show that trace lines ignore it: 12345 stays without a
    // comma, unlike in the footer.
    const UnitedStatesLocale locale;
    struct Case {
        QAEvent event;
        const char* expected;
    };
    // A tool call uses the tool's name as its tag and shows the summary, not the JSON arguments. A
    // result's output is trimmed at both ends and put on a new line; output of white space alone
    // adds no line. Answer text is replaced by a fixed note, and local usage shows a price of zero
    // rather than "free".
    const Case cases[] = {
        { QAEvent::status(QStringLiteral("Searching pages")), "[status]    Searching pages" },
        { QAEvent::toolCall(QStringLiteral("id-1"), QStringLiteral("grep"), QStringLiteral("\"roadmap\" in wikis"),
              QJsonObject { { "pattern", "roadmap" } }),
            "[grep]    \"roadmap\" in wikis" },
        { QAEvent::toolResult(
              QStringLiteral("id-1"), QStringLiteral("2 hits"), QStringLiteral("  a.md:1\nb.md:2 \n"), false),
            "[result]    2 hits\na.md:1\nb.md:2" },
        { QAEvent::toolResult(QStringLiteral("id-1"), QStringLiteral("failed"), QStringLiteral("no such file"), true),
            "[result]    ERROR: failed\nno such file" },
        { QAEvent::toolResult(QStringLiteral("id-1"), QStringLiteral("empty"), QStringLiteral(" \n\t\n"), false),
            "[result]    empty" },
        { QAEvent::text(QStringLiteral("any answer text")), "[text]      (streaming...)" },
        { QAEvent::usage(cloud(12345, 678, 999, 5, 0.01234)), "[usage]     Sonnet 4.6 · 12345 in / 678 out · $0.0123" },
        { QAEvent::usage(QAUsage::local(QStringLiteral("Q"), 1234, 0)), "[usage]     Q · 1234 in / 0 out · $0.0000" },
        { QAEvent::error(QStringLiteral("model missing")), "[error]     model missing" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskPanelTextFormats::formatTraceLine(c.event).toStdString(), c.expected);
    }
}

TEST(AskPanelTextFormats, AToolOutputIsCutAfter1800UserPerceivedCharacters)
{
    // Makes 1800 characters out of 3600 code units, so a limit counted with QString::size() would
    // cut the text halfway and fail.
    const QString accented = QStringLiteral("e\u0301"); // one character, two code units
    QString exact;
    for (int i = 0; i < 1800; ++i) {
        exact += accented;
    }
    const QString header = QStringLiteral("[result]    s\n");
    // Exactly at the limit, nothing is cut and no marker is added.
    EXPECT_EQ(AskPanelTextFormats::formatTraceLine(QAEvent::toolResult("1", "s", exact, false)), header + exact);
    // One character more: the 1801st is dropped and the marker follows on a line of its own.
    EXPECT_EQ(AskPanelTextFormats::formatTraceLine(QAEvent::toolResult("1", "s", exact + QStringLiteral("x"), false)),
        header + exact + QStringLiteral("\n...[trace truncated]"));
}

TEST(AskPanelTextFormats, TheToolNameChoosesTheStatusPrefix)
{
    struct Case {
        const char* tool;
        const char* expected;
    };
    // Names are matched exactly, case included, so "Grep" is treated like the unknown "foo": the
    // name itself becomes the prefix. Reading and listing have no colon.
    const Case cases[] = {
        { "grep", "Searching: x" },
        { "read_file", "Reading x" },
        { "list_dir", "Listing x" },
        { "wiki_route", "Routing through 2vo Vorez: x" },
        { "wiki_lint_scope", "Linting generated 2vo Vorez: x" },
        { "source_links", "Following source links: x" },
        { "source_search", "Reading original sources: x" },
        { "foo", "foo: x" },
        { "Grep", "Grep: x" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            AskPanelTextFormats::formatToolStatusLine(QString::fromUtf8(c.tool), QStringLiteral("x")).toStdString(),
            c.expected);
    }
}

TEST(AskPanelTextFormats, MeetingPathsAreDateFolderAndFileOnly)
{
    struct Case {
        const char* text;
        QSet<QString> expected;
    };
    // The file must sit directly in the date folder and its name may not contain a space, which
    // rules out "sub/deeper.md" and "a b.md". Leading folders, a closing full stop and a ":12"
    // suffix are left off. A Markdown link yields the path in its label and the one in its target.
    const Case cases[] = {
        { "see 2024-05-01/standup.md and again 2024-05-01/standup.md.", { "2024-05-01/standup.md" } },
        { "only notes/standup.md here", {} },
        { "/Users/a/Archive/2024-05-01/x_y-z.2.md:12", { "2024-05-01/x_y-z.2.md" } },
        { "2024-05-01/sub/deeper.md and 2024-05-01/a b.md", {} },
        { "[2024-05-01/a.md](vq://meeting/2024-05-02/b.md?line=3)", { "2024-05-01/a.md", "2024-05-02/b.md" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskPanelTextFormats::extractMeetingPaths(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(AskPanelTextFormats, RepeatedPageFilesAreDroppedInOrder)
{
    const QString a = QStringLiteral("/t/Archive/wikis/people/a.md");
    const QString b = QStringLiteral("/t/Archive/wikis/people/b.md");
    EXPECT_EQ(GeneratedWikiEngine::uniqueURLs({ a, b, a }), (QStringList { a, b }));
    // The first occurrence keeps its place; b stays ahead of a, so the result is not sorted.
    EXPECT_EQ(GeneratedWikiEngine::uniqueURLs({ b, a, b, b }), (QStringList { b, a }));
}
