#pragma once
#include "QA/ClaudeAPIModel.h"

#include <utility>

// What a cloud index build of a number of meetings is likely to cost, in US dollars.
struct ClaudePricing {
    // (max(count × low rate, 0.05), max(count × high rate, 0.15)); the per-meeting rates are
    // opus 0.025 / 0.075, sonnet 0.005 / 0.018, haiku 0.002 / 0.006. Not rounded.
    static std::pair<double, double> estimateBuildCostRange(ClaudeAPIModel model, int meetingCount);
};
