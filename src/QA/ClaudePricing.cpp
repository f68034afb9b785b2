/*
 * Scales a per-meeting rate pair by the number of meetings and lifts each end to its own floor.
 */
#include "QA/ClaudePricing.h"

#include <algorithm>

std::pair<double, double> ClaudePricing::estimateBuildCostRange(ClaudeAPIModel model, int meetingCount)
{
    double low = 0;
    double high = 0;
    switch (model) {
    case ClaudeAPIModel::opus:
        low = 0.025;
        high = 0.075;
        break;
    case ClaudeAPIModel::sonnet:
        low = 0.005;
        high = 0.018;
        break;
    case ClaudeAPIModel::haiku:
        low = 0.002;
        high = 0.006;
        break;
    }
    // Sonnet with 5 meetings: 0.025 and 0.09 become 0.05 and 0.15.
    return { std::max(double(meetingCount) * low, 0.05), std::max(double(meetingCount) * high, 0.15) };
}
