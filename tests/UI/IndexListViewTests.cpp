/*
 * Checks the list's name filter as a plain function, with no widget or window. A table pairs each
 * search text with the names expected back, and every row runs against the same four items, so
 * order, casing and spaces are all compared at once.
 */
#include "UI/IndexViews/IndexListView.h"

#include <gtest/gtest.h>

TEST(IndexListView, FilteredLowerCasesBothSidesKeepsOrderAndDoesNotTrim)
{
    const auto item = [](const char* name) {
        return IndexHistoryItem { IndexKind::people(), QString::fromUtf8(name).toLower(), QString::fromUtf8(name),
            QString() };
    };
    const QList<IndexHistoryItem> items { item("Anna Berg"), item("alex"), item("Bob"), item("\u00c9lodie") };
    struct Case {
        const char* search;
        QStringList names;
    };
    // A lone space finds Anna Berg, but a leading space before bob finds nothing, as Bob has none.
    const Case cases[] = {
        { "", { "Anna Berg", "alex", "Bob", "\u00c9lodie" } },
        { "A", { "Anna Berg", "alex" } },
        { "ANNA", { "Anna Berg" } },
        { " ", { "Anna Berg" } },
        { " bob", {} },
        { "\u00e9l", { "\u00c9lodie" } },
        { "zz", {} },
    };
    for (const Case& c : cases) {
        QStringList names;
        for (const IndexHistoryItem& match : IndexListView::filtered(items, QString::fromUtf8(c.search))) {
            names << match.canonicalName;
        }
        EXPECT_EQ(names, c.names) << c.search;
    }
}
