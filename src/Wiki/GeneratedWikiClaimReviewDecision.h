#pragma once
#include <QString>

#include <optional>

// The user's decision on one claim: file it or not, the claim index entry it connects to, and its
// edited text.
struct GeneratedWikiClaimReviewDecision {
    bool keep = true;
    std::optional<QString> canonicalClaim;
    std::optional<QString> text;
    bool operator==(const GeneratedWikiClaimReviewDecision&) const = default;
};
