// The recount behind the home tab's 2vo Vorez build row: which files count as generated pages,
// the status of an archive, and overlapping recounts.
#include "GenerationFlowsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

using namespace flowtest;

namespace {

// The path and page helpers are public because the table's lambdas reach them through a reference
// to this class from inside a test's derived class, where protected access would not compile.
class MeetingRootViewBrainBuildRow : public FlowsFixture {
public:
    QString wikis() const { return archive() + QStringLiteral("/wikis"); }
    void page(const QString& relative) const
    {
        ScriptedGeneration::writeFile(wikis() + u'/' + relative, QStringLiteral("# Page\n"));
    }

protected:
    bool waitForStatus(const BrainBuildStatus& status) const
    {
        return spinUntil([&] { return flows.brainBuildStatus() == status; });
    }
};

TEST_F(MeetingRootViewBrainBuildRow, OnlyVisibleMarkdownPagesCount)
{
    struct Case {
        const char* what;
        std::function<void(const MeetingRootViewBrainBuildRow&)> make;
        int count;
    };
    // A page counts when it is a regular file with the extension md in either case, has no leading
    // underscore, and neither it nor a folder above it is hidden. A folder with a matching name
    // and a link to a page are left out.
    const Case cases[] = {
        { "missing folder", [](auto&) {}, 0 },
        { "empty folder", [](auto& t) { QDir().mkpath(t.wikis()); }, 0 },
        { "pages in folders",
            [](auto& t) {
                t.page(QStringLiteral("people/ada.md"));
                t.page(QStringLiteral("meetings/a--b.md"));
            },
            2 },
        { "capital extension", [](auto& t) { t.page(QStringLiteral("concepts/A.MD")); }, 1 },
        { "underscore name", [](auto& t) { t.page(QStringLiteral("_index.md")); }, 0 },
        { "hidden page", [](auto& t) { t.page(QStringLiteral("people/.h.md")); }, 0 },
        { "inside .git", [](auto& t) { t.page(QStringLiteral(".git/x.md")); }, 0 },
        { "inside a hidden folder", [](auto& t) { t.page(QStringLiteral("people/.drafts/x.md")); }, 0 },
        { "other extension", [](auto& t) { t.page(QStringLiteral("notes/x.txt")); }, 0 },
        { "folder named x.md", [](auto& t) { QDir().mkpath(t.wikis() + QStringLiteral("/x.md")); }, 0 },
        { "symbolic link to a page",
            [](auto& t) {
                t.page(QStringLiteral("people/ada.md"));
                // The real page beside the link keeps the expected count at 1, so following the
                // link would show up as 2.
                QFile::link(
                    t.wikis() + QStringLiteral("/people/ada.md"), t.wikis() + QStringLiteral("/people/alias.md"));
            },
            1 },
    };
    for (const Case& c : cases) {
        // Clears the folder before each case, so no page carries over and the "missing folder"
        // case really has none.
        QDir(wikis()).removeRecursively();
        c.make(*this);
        EXPECT_EQ(WikiGenerationFlows::generatedBrainPageCount(wikis()), c.count) << c.what;
    }
}

TEST_F(MeetingRootViewBrainBuildRow, TheStatusCountsMeetingsUntilOnePageExists)
{
    // Before the first refresh there is no status at all, which is distinct from an archive with
    // nothing built.
    EXPECT_EQ(flows.brainBuildStatus(), std::nullopt);
    flows.refreshBrainBuildStatus();
    EXPECT_TRUE(waitForStatus(BrainBuildStatus::notBuilt(0))) << "an empty archive";

    writeNote(1);
    writeNote(2);
    writeNote(3);
    // Neither of these two files counts as a page, so the status still reports the three meetings.
    page(QStringLiteral("people/_draft.md"));
    page(QStringLiteral(".git/x.md"));
    flows.refreshBrainBuildStatus();
    EXPECT_TRUE(waitForStatus(BrainBuildStatus::notBuilt(3))) << "only pages that do not count";

    page(QStringLiteral("meetings/one.md"));
    flows.refreshBrainBuildStatus();
    // A single page switches the status from counting meetings to counting pages; the three notes
    // no longer matter.
    EXPECT_TRUE(waitForStatus(BrainBuildStatus::built(1))) << "however many meetings are unprocessed";
}

TEST_F(MeetingRootViewBrainBuildRow, OfTwoOverlappingRecountsTheOneFinishingLastWins)
{
    // Each recount waits on a latch of its own, so the test decides which one finishes first.
    std::latch releaseFirst(1);
    std::latch releaseSecond(1);
    std::atomic<int> started = 0;
    flows.brainBuildCounter = [&](const QString&) {
        // fetch_add returns the value before the increment, so 0 marks the first recount to start.
        // The test waits for that start before it asks for the second.
        if (started.fetch_add(1) == 0) {
            releaseFirst.wait();
            return BrainBuildStatus::notBuilt(1);
        }
        releaseSecond.wait();
        return BrainBuildStatus::built(2);
    };
    auto changes = std::make_shared<int>(0);
    QObject::connect(&flows, &WikiGenerationFlows::brainBuildStatusChanged, &flows, [changes] { ++*changes; });
    flows.refreshBrainBuildStatus();
    ASSERT_TRUE(spinUntil([&] { return started == 1; }));
    flows.refreshBrainBuildStatus();
    ASSERT_TRUE(spinUntil([&] { return started == 2; }));
    EXPECT_EQ(flows.brainBuildStatus(), std::nullopt) << "a refresh returns at once";

    // The second recount is let go first, against the order of starting. Both results are awaited,
    // which also means that neither worker is left using these local latches.
    releaseSecond.count_down();
    EXPECT_TRUE(waitForStatus(BrainBuildStatus::built(2)));
    releaseFirst.count_down();
    EXPECT_TRUE(waitForStatus(BrainBuildStatus::notBuilt(1))) << "the later finish wins, though it started first";
    // One signal for each recount that finishes; the older result is not held back.
    EXPECT_EQ(*changes, 2);
}

} // namespace
