// The cloud models: identifiers, names and the order pickers show.
#include "QA/ClaudeAPIModel.h"

#include <gtest/gtest.h>

// The rows stand in the order the pickers must show, so moving a case in allCases fails here even
// when its texts are right. Each id is checked in both directions, from model to text and back.
TEST(ClaudeAPIModel, CasesInOrderWithTheirIdentifiersAndNames)
{
    struct Row {
        ClaudeAPIModel model;
        const char* id;
        const char* displayName;
        const char* shortDisplayName;
    };
    const Row rows[] = {
        { ClaudeAPIModel::opus, "claude-opus-4-7", "Claude Opus 4.7 (best quality)", "Opus 4.7" },
        { ClaudeAPIModel::sonnet, "claude-sonnet-4-6", "Claude Sonnet 4.6 (balanced)", "Sonnet 4.6" },
        { ClaudeAPIModel::haiku, "claude-haiku-4-5", "Claude Haiku 4.5 (fastest)", "Haiku 4.5" },
    };
    const auto all = ClaudeAPIModels::allCases();
    // Stops the test before the loop, which uses positions in one list to index the other; an
    // extra case without a row would read past the array.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(all[i], row.model);
        EXPECT_EQ(ClaudeAPIModels::id(row.model), QLatin1String(row.id));
        EXPECT_EQ(rawValue(row.model), QLatin1String(row.id));
        EXPECT_EQ(ClaudeAPIModels::displayName(row.model), QLatin1String(row.displayName));
        EXPECT_EQ(ClaudeAPIModels::shortDisplayName(row.model), QLatin1String(row.shortDisplayName));
        EXPECT_EQ(ClaudeAPIModels::fromRawValue(QString::fromLatin1(row.id)), row.model);
    }
    EXPECT_EQ(ClaudeAPIModels::defaultModel, ClaudeAPIModel::sonnet);
}

TEST(ClaudeAPIModel, OnlyExactIdentifiersMakeAModel)
{
    // Each text misses a real identifier by a little: letter case, a trailing space, a cut version
    // or a final line feed. Parsing must therefore neither trim nor fold case.
    for (const char* text :
        { "", "sonnet", "Claude-Sonnet-4-6", "claude-sonnet-4-6 ", "claude-sonnet-4", "claude-opus-4-7\n" }) {
        EXPECT_EQ(ClaudeAPIModels::fromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
    }
}
