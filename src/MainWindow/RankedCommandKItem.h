#pragma once
#include "MainWindow/CommandKItem.h"
#include "MainWindow/CommandKMatchScore.h"

#include <QCollatorSortKey>

// A quick-search row with its score, as one result list is ordered: the lower rank first, and
// within a rank the title in the locale's case-insensitive order (`titleSortKey`, the entry's).
// Rows whose titles compare equal keep their haystack order (`position`). Equal when score,
// title and id are. A value.
struct RankedCommandKItem {
    CommandKMatchScore score;
    CommandKItem item;
    QCollatorSortKey titleSortKey;
    qsizetype position = 0;

    // The list's order without the position: rank, then title.
    friend bool operator<(const RankedCommandKItem& a, const RankedCommandKItem& b)
    {
        if (a.score.rank != b.score.rank) {
            return a.score.rank < b.score.rank;
        }
        return a.titleSortKey.compare(b.titleSortKey) < 0;
    }
    friend bool operator==(const RankedCommandKItem& a, const RankedCommandKItem& b)
    {
        return a.score == b.score && a.item.title == b.item.title && a.item.id == b.item.id;
    }
};
