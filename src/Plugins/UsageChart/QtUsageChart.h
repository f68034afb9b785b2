#pragma once
#include "UI/Components/UsageChart.h"

#include <QChartView>
#include <QObject>

class QBarCategoryAxis;
class QBarSet;
class QValueAxis;

// The plugin's usage chart: a bar chart of Qt Charts in its view, without legend or background,
// its counts written over the bars by hand (Qt Charts would label every bar, zero included).
// Main thread.
class QtUsageChart final : public QChartView, public UsageChart {
    Q_OBJECT
public:
    QtUsageChart(const UsageChart::Style& style, QWidget* parent);

    QWidget* widget() override { return this; }
    void setBars(const QList<UsageReportViewModel::Bar>& bars) override;
    const QList<QGraphicsSimpleTextItem*>& countLabels() const override { return countLabels_; }

private:
    void placeCountLabels();

    UsageChart::Style style_;
    QList<UsageReportViewModel::Bar> shownBars_;
    QChart* chart_ = nullptr;
    QBarSet* barSet_ = nullptr;
    QBarCategoryAxis* categoryAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QList<QGraphicsSimpleTextItem*> countLabels_;
};

// The plugin's root object.
class QtUsageChartFactory final : public QObject, public UsageChartFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VS_USAGE_CHART_FACTORY_IID)
    Q_INTERFACES(UsageChartFactory)
public:
    UsageChart* create(const UsageChart::Style& style, QWidget* parent) override
    {
        return new QtUsageChart(style, parent);
    }
};
