#pragma once
#include <QString>

// How an entry matched a query: rank 0 "title match", 1 "content match", 2 "date match" (the
// best of its hits). Ordered by rank alone; equal when rank and label are. A value.
struct CommandKMatchScore {
    int rank = 0;
    QString matchLabel;

    // Needs at least one hit; without a title or content hit the score is the date match.
    static CommandKMatchScore from(bool titleHit, bool contentHit, bool dateHit);

    friend bool operator<(const CommandKMatchScore& a, const CommandKMatchScore& b) { return a.rank < b.rank; }
    friend bool operator==(const CommandKMatchScore&, const CommandKMatchScore&) = default;
};
