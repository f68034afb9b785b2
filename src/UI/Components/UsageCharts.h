#pragma once
#include "UI/Components/UsageChart.h"

#include <QString>

#include <expected>

// Loads the usage-chart plugin on first use and makes its charts. The plugin is looked for where
// RuntimePlugin looks (beside the executable, in the installed layout's lib/vorntsaffel and in the
// build folder); once loaded it stays. Main thread.
struct UsageCharts {
    // The plugin's file name.
    static QString pluginFileName();
    // A new chart, a child of `parent`; the reason (naming the plugin's file and the places looked
    // in) when the plugin cannot be loaded.
    static std::expected<UsageChart*, QString> create(const UsageChart::Style& style, QWidget* parent);
    // Whether the plugin has been loaded in this process.
    static bool isLoaded();
};
