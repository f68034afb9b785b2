// What the build sheet reads of an estimate.
#include "Indexing/IndexBuildEstimate.h"

#include <gtest/gtest.h>

TEST(IndexBuildEstimate, CountsTable)
{
    // The remaining count is total minus processed and isn't clamped: 30 - 40 gives -10. Nothing
    // is left to do at zero or below, but the second row shows that this also takes at least one
    // existing entry.
    const struct {
        int total, processed, entries;
        int unprocessed;
        bool nothingToDo, isResume;
    } cases[] = {
        { 40, 40, 12, 0, true, true },
        { 40, 40, 0, 0, false, false },
        { 30, 40, 12, -10, true, true },
        { 40, 10, 12, 30, false, true },
        { 5, 0, 0, 5, false, false },
    };
    for (const auto& c : cases) {
        // The two zeros are the cost bounds, which these three answers don't depend on.
        const IndexBuildEstimate estimate { c.total, c.processed, c.entries, 0, 0, QStringLiteral("m") };
        EXPECT_EQ(estimate.unprocessedCount(), c.unprocessed) << c.total << "/" << c.processed << "/" << c.entries;
        EXPECT_EQ(estimate.nothingToDo(), c.nothingToDo) << c.total << "/" << c.processed << "/" << c.entries;
        EXPECT_EQ(estimate.isResume(), c.isResume) << c.total << "/" << c.processed << "/" << c.entries;
    }
}
