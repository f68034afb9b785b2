#pragma once
#include "UsageStats/UsageReportViewModel.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QtPlugin>

class QGraphicsSimpleTextItem;
class QWidget;

// The usage report's bar chart, made by the usage-chart plugin (`UsageCharts::create`). Qt Charts
// (and the OpenGL modules it links) lives only in the plugin, which is loaded the first time a
// report is shown, so that an app that shows none never has it in memory. Main thread.
class UsageChart {
public:
    // How the chart draws.
    struct Style {
        QColor barTop; // the bars' gradient, from their top
        QColor barBottom; // to their foot
        QColor labelColor; // the axes' labels and the counts above the bars
        QFont axisFont;
        QFont countFont;
    };

    virtual ~UsageChart() = default;

    // The widget that shows the chart (a QChartView); the chart is deleted with it (it is the
    // chart itself).
    virtual QWidget* widget() = 0;
    // One bar per entry, in order, labelled below; the counts of those that show one are written
    // above them. The value axis has automatic marks over at least 0 … 1, one per whole number
    // while its top is 5 or less. The same bars again change nothing.
    virtual void setBars(const QList<UsageReportViewModel::Bar>& bars) = 0;
    // The counts written above the bars, as placed in the chart (placed again whenever its plot
    // area changes).
    virtual const QList<QGraphicsSimpleTextItem*>& countLabels() const = 0;
};

// What the plugin's root object implements.
class UsageChartFactory {
public:
    virtual ~UsageChartFactory() = default;
    // A new chart drawn in `style`, a child of `parent`.
    virtual UsageChart* create(const UsageChart::Style& style, QWidget* parent) = 0;
};

#define VS_USAGE_CHART_FACTORY_IID "org.vorntsaffel.UsageChartFactory/1"
Q_DECLARE_INTERFACE(UsageChartFactory, VS_USAGE_CHART_FACTORY_IID)
