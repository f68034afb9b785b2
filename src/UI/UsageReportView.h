#pragma once
#include "UsageStats/UsageReportViewModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class UsageChart;

// The usage report: a scrolling column with the window picker ("7 days", "30 days",
// "Lifetime"), the headline count, a bar chart of the windowed uses per feature with one row per
// feature below it, and the feature-request section whose button lets the selected local model
// write a note from the counts. The chart is drawn by the usage-chart plugin (UsageCharts), loaded
// when the first report is made. It draws what its view model says and redraws on every change of
// the store, the window, the request or the selected model. Model and error texts are shown as
// plain text.
//
// Main thread. The store and the service must outlive the view.
class UsageReportView : public QWidget {
    Q_OBJECT

public:
    UsageReportView(UsageStatsStore& store, UsageReportModelService& service, UsageReportViewModel::Clock clock = {},
        QWidget* parent = nullptr);
    ~UsageReportView() override;

    UsageReportViewModel& viewModel() { return viewModel_; }
    // The chart's widget (a QChartView of the usage-chart plugin); in its place, when the plugin
    // could not be loaded, a label that says why.
    QWidget* chartWidget() const { return chartWidget_; }
    // The chart, null when the plugin could not be loaded.
    UsageChart* chart() const { return chart_; }

    static constexpr int chartHeight = 180;

private:
    QWidget* makeWindowPicker();
    QWidget* makeSummaryHeader();
    QWidget* makeChartSection();
    QWidget* makeFeatureRequestSection();
    void redraw();
    void showSpinner(bool spinning);

    UsageReportViewModel viewModel_;

    QButtonGroup* windowButtons_ = nullptr;
    QLabel* windowTitle_ = nullptr;
    QLabel* totalWindowed_ = nullptr;
    QLabel* usesLabel_ = nullptr;
    QLabel* lifetimeLine_ = nullptr;
    QLabel* chartHeader_ = nullptr;
    QWidget* chartWidget_ = nullptr;
    UsageChart* chart_ = nullptr;
    QWidget* rows_ = nullptr;
    QList<QLabel*> rowLabels_;
    QList<QLabel*> rowCounts_;
    QLabel* emptyState_ = nullptr;
    QLabel* featureRequestsHeader_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
    QLabel* caption_ = nullptr;
    QLabel* tip_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* noteBox_ = nullptr;
    QLabel* note_ = nullptr;
};
