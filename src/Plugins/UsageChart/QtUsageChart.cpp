/*
 * Draws a bar chart of use counts and writes the counts over chosen bars as separate text items.
 * The constructor builds the chart, its one series and both axes; setBars then swaps in new data
 * and rescales the value axis. Count labels are placed from the bars last set, both after new data
 * and whenever the plot area changes, because their positions are computed in chart coordinates
 * and do not follow the bars by themselves.
 */
#include "Plugins/UsageChart/QtUsageChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLinearGradient>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>

QtUsageChart::QtUsageChart(const UsageChart::Style& style, QWidget* parent)
    : QChartView(parent)
    , style_(style)
{
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundVisible(false);
    chart_->setMargins(QMargins(0, 4, 0, 0));
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    auto* series = new QBarSeries;
    series->setName(QStringLiteral("Uses"));
    barSet_ = new QBarSet(QStringLiteral("Uses"));
    QLinearGradient gradient(0, 0, 0, 1);
    // Gradient coordinates run from 0 to 1 over each bar's own box, so a short bar shows both
    // colours just as a tall one does.
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, style_.barTop);
    gradient.setColorAt(1, style_.barBottom);
    barSet_->setBrush(QBrush(gradient));
    barSet_->setPen(Qt::NoPen);
    series->append(barSet_);
    chart_->addSeries(series);
    categoryAxis_ = new QBarCategoryAxis;
    categoryAxis_->setTitleText(QStringLiteral("Feature"));
    categoryAxis_->setTitleVisible(false);
    categoryAxis_->setGridLineVisible(false);
    categoryAxis_->setLabelsFont(style_.axisFont);
    categoryAxis_->setTruncateLabels(false);
    // An axis has to belong to the chart before the series can attach to it, and the series was
    // added above for the same reason.
    chart_->addAxis(categoryAxis_, Qt::AlignBottom);
    series->attachAxis(categoryAxis_);
    valueAxis_ = new QValueAxis;
    valueAxis_->setTitleText(QStringLiteral("Uses"));
    valueAxis_->setTitleVisible(false);
    valueAxis_->setLabelFormat(QStringLiteral("%.0f"));
    valueAxis_->setLabelsFont(style_.axisFont);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    series->attachAxis(valueAxis_);
    for (QAbstractAxis* axis :
        { static_cast<QAbstractAxis*>(categoryAxis_), static_cast<QAbstractAxis*>(valueAxis_) }) {
        axis->setLabelsColor(style_.labelColor);
    }
    connect(chart_, &QChart::plotAreaChanged, this, [this] { placeCountLabels(); });

    setChart(chart_);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("background: transparent"));
}

void QtUsageChart::setBars(const QList<UsageReportViewModel::Bar>& bars)
{
    // Equal data leaves the axes and the existing label items untouched.
    if (bars == shownBars_) {
        return;
    }
    shownBars_ = bars;
    QStringList categories;
    QList<qreal> heights;
    qint64 highest = 0;
    for (const auto& bar : bars) {
        categories.append(bar.label);
        heights.append(qreal(bar.uses));
        highest = std::max(highest, bar.uses);
    }
    if (categoryAxis_->categories() != categories) {
        categoryAxis_->setCategories(categories);
    }
    barSet_->remove(0, barSet_->count());
    barSet_->append(heights);
    // automatic marks over at least 0 … 1; a small range gets one mark per whole number
    valueAxis_->setRange(0, qreal(std::max<qint64>(1, highest)));
    valueAxis_->applyNiceNumbers();
    // Labels print without decimals, so marks closer than 1 apart would repeat numbers. An axis
    // ending at 3 gets 4 marks: 0, 1, 2 and 3.
    if (valueAxis_->max() <= 5) {
        valueAxis_->setTickCount(int(valueAxis_->max()) + 1);
    }
    // New heights need not change the plot area, so its signal can't be relied on to move the
    // labels.
    placeCountLabels();
}

void QtUsageChart::placeCountLabels()
{
    // Every call deletes the old items, so pointers taken from countLabels() earlier are invalid
    // afterwards.
    qDeleteAll(countLabels_);
    countLabels_.clear();
    auto* series = chart_->series().isEmpty() ? nullptr : chart_->series().first();
    if (series == nullptr) {
        return;
    }
    for (qsizetype i = 0; i < shownBars_.size(); ++i) {
        const auto& bar = shownBars_[i];
        // Skipped bars leave no entry, so an index into countLabels_ need not match one into
        // shownBars_.
        if (!bar.showsCount) {
            continue;
        }
        auto* text = new QGraphicsSimpleTextItem(QString::number(bar.uses), chart_);
        text->setFont(style_.countFont);
        text->setBrush(style_.labelColor);
        const QPointF top = chart_->mapToPosition(QPointF(qreal(i), qreal(bar.uses)), series);
        const QRectF bounds = text->boundingRect();
        // Centred on the bar, one pixel above its top: a 10 by 12 text over a top at (50, 80) goes
        // to (45, 67).
        text->setPos(top.x() - bounds.width() / 2, top.y() - bounds.height() - 1);
        countLabels_.append(text);
    }
}
