/*
 * Checks a search hit as a plain value: how its path and lines become a citation, how its source
 * kind turns into text and back, and which fields equality looks at. One helper builds the hits
 * with a fixed title, text, kind and score, so its callers choose just the path and the lines.
 */
#include "QA/WikiSearchHit.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Kind = WikiSearchHit::SourceKind;

WikiSearchHit hitOf(const QString& path, qint64 start, qint64 end)
{
    return WikiSearchHit { QStringLiteral("Title"), path, start, end, QStringLiteral("L1: x"), Kind::meeting, 3 };
}

TEST(WikiSearchHit, CitationNamesTheLineOrTheRange)
{
    // Equal start and end lines give one number, as in ":7". Large numbers are written without
    // digit grouping.
    const std::vector<std::pair<WikiSearchHit, QString>> table {
        { hitOf(QStringLiteral("2024-05-01/standup.md"), 7, 7), QStringLiteral("2024-05-01/standup.md:7") },
        { hitOf(QStringLiteral("wikis/people/sam-example.md"), 1, 40),
            QStringLiteral("wikis/people/sam-example.md:1-40") },
        { hitOf(QStringLiteral("2024-05-01/standup.md"), 73, 121), QStringLiteral("2024-05-01/standup.md:73-121") },
        { hitOf(QStringLiteral("a.md"), 1234567, 1234568), QStringLiteral("a.md:1234567-1234568") },
    };
    for (const auto& [hit, citation] : table) {
        EXPECT_EQ(hit.citation(), citation);
    }
}

TEST(WikiSearchHit, SourceKindsHaveTextRawValues)
{
    EXPECT_EQ(rawValue(Kind::wiki), QStringLiteral("wiki"));
    EXPECT_EQ(rawValue(Kind::meeting), QStringLiteral("meeting"));
    EXPECT_EQ(fromRawValue<Kind>(u"wiki"), Kind::wiki);
    EXPECT_EQ(fromRawValue<Kind>(u"meeting"), Kind::meeting);
    // The match is case-sensitive, and unknown text gives no value instead of a default kind.
    EXPECT_EQ(fromRawValue<Kind>(u"Wiki"), std::nullopt);
    EXPECT_EQ(QSet<Kind>({ Kind::wiki, Kind::meeting, Kind::wiki }).size(), 2);
}

TEST(WikiSearchHit, EqualityCoversEveryField)
{
    const WikiSearchHit base = hitOf(QStringLiteral("a.md"), 1, 2);
    EXPECT_EQ(base, hitOf(QStringLiteral("a.md"), 1, 2));
    // Seven copies, one for each field changed below; a new field needs another copy and its own
    // change.
    std::vector<WikiSearchHit> changed(7, base);
    changed[0].title = QStringLiteral("Other");
    changed[1].relativePath = QStringLiteral("b.md");
    changed[2].lineStart = 2;
    changed[3].lineEnd = 3;
    changed[4].text = QStringLiteral("L1: y");
    changed[5].sourceKind = Kind::wiki;
    changed[6].score = 4;
    for (const auto& other : changed) {
        EXPECT_NE(base, other);
    }
}

} // namespace
