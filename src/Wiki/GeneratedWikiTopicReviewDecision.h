#pragma once
#include <QString>

#include <optional>

// The user's decision on one topic: file it or not, the topic index entry it connects to, and its
// edited title.
struct GeneratedWikiTopicReviewDecision {
    bool keep = true;
    std::optional<QString> canonicalTopic;
    std::optional<QString> topic;
    bool operator==(const GeneratedWikiTopicReviewDecision&) const = default;
};
