/*
 * Hands out charts from one shared plugin loader and turns both ways of failing, a plugin that
 * does not load and a factory that returns null, into an error text.
 */
#include "UI/Components/UsageCharts.h"

#include "Support/RuntimePlugin.h"

namespace {

RuntimePlugin& plugin()
{
    // Built on the first call, so isLoaded() and create() ask the same loader.
    static RuntimePlugin chart(UsageCharts::pluginFileName(), QStringLiteral("The usage-chart plugin"));
    return chart;
}

} // namespace

QString UsageCharts::pluginFileName()
{
    return QStringLiteral("libvs_usage_chart.so");
}

bool UsageCharts::isLoaded()
{
    return plugin().isLoaded();
}

std::expected<UsageChart*, QString> UsageCharts::create(const UsageChart::Style& style, QWidget* parent)
{
    const auto factory = plugin().get<UsageChartFactory>();
    if (!factory) {
        return std::unexpected(factory.error());
    }
    UsageChart* chart = (*factory)->create(style, parent);
    if (chart == nullptr) {
        return std::unexpected(QStringLiteral("The usage-chart plugin made no chart."));
    }
    return chart;
}
