#pragma once
#include <QString>

#include <optional>

// The user's decision on one entity: file it or not, the existing page to merge it into, the name
// to file it under otherwise, and its type.
struct GeneratedWikiEntityReviewDecision {
    bool keep = true;
    std::optional<QString> canonicalName;
    std::optional<QString> proposedName;
    std::optional<QString> type;
    bool operator==(const GeneratedWikiEntityReviewDecision&) const = default;
};
