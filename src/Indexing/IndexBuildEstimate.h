#pragma once
#include <QString>

// A planned full build of one kind: how many meetings it would consider, how many the kind's
// index already covers, how many dossiers exist, the expected cost range (0 for the local model)
// and the model's name as shown to the user.
struct IndexBuildEstimate {
    int totalMeetingCount = 0;
    int alreadyProcessedCount = 0;
    int existingEntryCount = 0;
    double likelyLowUSD = 0;
    double likelyHighUSD = 0;
    QString modelDisplayName;

    // Not clamped: negative when more meetings are recorded as covered than exist.
    int unprocessedCount() const { return totalMeetingCount - alreadyProcessedCount; }
    bool nothingToDo() const { return unprocessedCount() <= 0 && existingEntryCount > 0; }
    bool isResume() const { return existingEntryCount > 0; }

    friend bool operator==(const IndexBuildEstimate&, const IndexBuildEstimate&) = default;
};
