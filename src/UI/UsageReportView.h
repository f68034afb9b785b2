#pragma once
#include "UsageStats/UsageReportViewModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QBarCategoryAxis;
class QBarSet;
class QButtonGroup;
class QChart;
class QChartView;
class QFrame;
class QGraphicsSimpleTextItem;
class QLabel;
class QPushButton;
class QTimer;
class QValueAxis;
class QVBoxLayout;

// The usage report: a scrolling column with the window picker ("7 days", "30 days",
// "Lifetime"), the headline count, a bar chart of the windowed uses per feature with one row per
// feature below it, and the feature-request section whose button lets the selected local model
// write a note from the counts. It draws what its view model says and redraws on every change of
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
    QChartView* chartView() const { return chartView_; }
    // The counts written above the bars, as placed in the chart.
    const QList<QGraphicsSimpleTextItem*>& countLabels() const { return countLabels_; }

    static constexpr int chartHeight = 180;

private:
    QWidget* makeWindowPicker();
    QWidget* makeSummaryHeader();
    QWidget* makeChartSection();
    QWidget* makeFeatureRequestSection();
    void redraw();
    void drawChart(const QList<UsageReportViewModel::Bar>& bars);
    void placeCountLabels();
    void showSpinner(bool spinning);

    UsageReportViewModel viewModel_;
    QList<UsageReportViewModel::Bar> shownBars_;

    QButtonGroup* windowButtons_ = nullptr;
    QLabel* windowTitle_ = nullptr;
    QLabel* totalWindowed_ = nullptr;
    QLabel* usesLabel_ = nullptr;
    QLabel* lifetimeLine_ = nullptr;
    QLabel* chartHeader_ = nullptr;
    QChartView* chartView_ = nullptr;
    QChart* chart_ = nullptr;
    QBarSet* barSet_ = nullptr;
    QBarCategoryAxis* categoryAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QList<QGraphicsSimpleTextItem*> countLabels_;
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
