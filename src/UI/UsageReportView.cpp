/*
 * Builds the report's widgets once and afterwards only rewrites their texts, icons and visibility.
 * The constructor stacks four sections in a scroll area, and each make function stores the widgets
 * that redraw() will need, so all sections must exist before the first redraw. Data flows one way:
 * redraw() takes a presentation from the view model and copies it into the widgets. User input
 * flows the other way, from the window buttons and the generate button into the view model, whose
 * changed signal leads back to redraw().
 */
#include "UI/UsageReportView.h"

#include "UI/Components/SpinnerIcon.h"
#include "UI/Components/UsageCharts.h"
#include "UI/ThemeColors.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Window = UsageReportViewModel::Window;

QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Replaces the colour's alpha; an opacity it already had is not multiplied in.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// The system's secondary label colour: the text colour, faded.
QColor secondaryColor(const QWidget* widget)
{
    return withOpacity(widget->palette().color(QPalette::WindowText), 0.6);
}

// The owner supplies only the font and the faded colour, not the parent: the label gets its parent
// from the layout it is added to. Plain text format keeps markup in a model's note or an error
// message from being rendered.
QLabel* label(const QString& name, int pixels, QFont::Weight weight, const QWidget* owner, bool secondary)
{
    auto* text = new QLabel;
    text->setObjectName(name);
    text->setTextFormat(Qt::PlainText);
    text->setFont(sized(owner->font(), pixels, weight));
    if (secondary) {
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, secondaryColor(owner));
        text->setPalette(palette);
    }
    return text;
}

void setColor(QLabel* text, const QColor& color)
{
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color);
    text->setPalette(palette);
}

// Passing the owner to the layout installs it there, so widgets added to the column become the
// owner's children.
QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins = {})
{
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// A magic wand with two sparkles, for themes without a "wand" icon.
QIcon paintedWand(const QColor& color)
{
    QPixmap pixmap(32, 32);
    // With a ratio of 2 the 32 by 32 pixels are addressed as 16 by 16 units, which is the range of
    // the coordinates below. It must be set before the painter is opened on the pixmap.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(3, 13), QPointF(10, 6));
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
    // Each sparkle is a horizontal and a vertical stroke crossing at the centre: the first, at
    // (12, 4) with arm 2.5, runs from 9.5 to 14.5 across and from 1.5 to 6.5 down.
    for (const auto& [centre, arm] :
        { std::pair { QPointF(12, 4), 2.5 }, std::pair { QPointF(6, 3), 1.5 }, std::pair { QPointF(13, 10), 1.5 } }) {
        painter.drawLine(centre - QPointF(arm, 0), centre + QPointF(arm, 0));
        painter.drawLine(centre - QPointF(0, arm), centre + QPointF(0, arm));
    }
    return QIcon(pixmap);
}

} // namespace

UsageReportView::UsageReportView(
    UsageStatsStore& store, UsageReportModelService& service, UsageReportViewModel::Clock clock, QWidget* parent)
    : QWidget(parent)
    , viewModel_(store, service, std::move(clock))
{
    setObjectName(QStringLiteral("usageReport"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("usageReportContent"));
    auto* stack = column(content, 18, QMargins(12, 14, 12, 14));
    stack->addWidget(makeWindowPicker());
    stack->addWidget(makeSummaryHeader());
    stack->addWidget(makeChartSection());
    stack->addWidget(makeFeatureRequestSection());
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    stack->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("usageReportScroll"));
    // The content follows the width of the viewport, which lets the wrapping labels break their
    // lines; without it they would keep their own size while sideways scrolling is off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the content width constant when the report grows or
    // shrinks, for example when a note appears.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(&viewModel_, &UsageReportViewModel::changed, this, &UsageReportView::redraw);
    // Fills the widgets with the initial state, which no signal announces.
    redraw();
}

UsageReportView::~UsageReportView() = default;

QWidget* UsageReportView::makeWindowPicker()
{
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("windowPicker"));
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    windowButtons_ = new QButtonGroup(this);
    windowButtons_->setExclusive(true);
    for (Window window : allCases<Window>()) {
        auto* button = new QPushButton(UsageStatsStore::title(window));
        button->setObjectName(QStringLiteral("window_") + rawValue(window));
        button->setCheckable(true);
        // The enum value serves as the button's id and is cast back on a click. The values must
        // therefore be distinct and not -1, which makes the group choose an id itself.
        windowButtons_->addButton(button, int(window));
        row->addWidget(button, 1);
    }
    // idClicked comes from clicks and not from setChecked(), so the check mark that redraw() sets
    // does not call back into the view model.
    connect(windowButtons_, &QButtonGroup::idClicked, this, [this](int id) { viewModel_.setWindow(Window(id)); });
    return picker;
}

QWidget* UsageReportView::makeSummaryHeader()
{
    auto* header = new QWidget;
    auto* layout = column(header, 4);
    windowTitle_ = label(QStringLiteral("windowTitle"), 11, QFont::DemiBold, this, true);
    totalWindowed_ = label(QStringLiteral("totalWindowed"), 26, QFont::DemiBold, this, false);
    usesLabel_ = label(QStringLiteral("usesLabel"), 12, QFont::Normal, this, true);
    lifetimeLine_ = label(QStringLiteral("lifetimeLine"), 11, QFont::Normal, this, true);
    auto* total = new QHBoxLayout;
    total->setSpacing(6);
    // the two texts share their baseline: both sit on the row's bottom, the smaller one lifted
    // by the difference of their descents
    total->addWidget(totalWindowed_, 0, Qt::AlignBottom);
    // With descents of 6 and 3 pixels, for example, the smaller text is lifted by 3. The lower
    // bound of 0 rules out a negative margin should the smaller font have the deeper descent.
    usesLabel_->setContentsMargins(0, 0, 0,
        std::max(0, QFontMetrics(totalWindowed_->font()).descent() - QFontMetrics(usesLabel_->font()).descent()));
    total->addWidget(usesLabel_, 0, Qt::AlignBottom);
    total->addStretch(1);
    layout->addWidget(windowTitle_);
    layout->addLayout(total);
    layout->addWidget(lifetimeLine_);
    return header;
}

QWidget* UsageReportView::makeChartSection()
{
    auto* section = new QWidget;
    auto* layout = column(section, 6);
    chartHeader_ = label(QStringLiteral("chartHeader"), 11, QFont::DemiBold, this, true);
    layout->addWidget(chartHeader_);

    // (the chart's plugin loads with the first report; without it the report shows why in its place)
    const UsageChart::Style style { ThemeColors::systemOrange(), withOpacity(ThemeColors::systemOrange(), 0.55),
        secondaryColor(this), sized(font(), 9), sized(font(), 9, QFont::Medium) };
    // Either branch sets chartWidget_, so the height, the layout and the visibility are handled
    // alike for chart and message. Only chart_ stays null on failure, and it has to be checked
    // before use.
    if (const auto made = UsageCharts::create(style, section)) {
        chart_ = *made;
        chartWidget_ = chart_->widget();
        chartWidget_->setObjectName(QStringLiteral("usageChart"));
    } else {
        auto* unavailable = label(QStringLiteral("chartUnavailable"), 11, QFont::Normal, this, true);
        unavailable->setWordWrap(true);
        unavailable->setText(made.error());
        chartWidget_ = unavailable;
    }
    chartWidget_->setFixedHeight(chartHeight);
    layout->addWidget(chartWidget_);

    rows_ = new QWidget;
    rows_->setObjectName(QStringLiteral("rowBreakdown"));
    auto* rowsLayout = column(rows_, 4, QMargins(0, 4, 0, 0));
    // One row is made per event up front, and redraw() fills as many as it has data for. Both
    // lists grow together, so an index names the same row in each.
    for (int i = 0; i < int(allCases<UsageStatsStore::Event>().size()); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* name = label(QStringLiteral("rowLabel"), 11, QFont::Normal, this, false);
        // A fixed width lines up the counts of all rows in one column.
        name->setFixedWidth(70);
        auto* counts = label(QStringLiteral("rowCounts"), 10, QFont::Normal, this, true);
        row->addWidget(name, 0, Qt::AlignVCenter);
        row->addWidget(counts, 0, Qt::AlignVCenter);
        row->addStretch(1);
        rowsLayout->addLayout(row);
        rowLabels_.append(name);
        rowCounts_.append(counts);
    }
    layout->addWidget(rows_);

    emptyState_ = label(QStringLiteral("emptyState"), 11, QFont::Normal, this, true);
    emptyState_->setWordWrap(true);
    emptyState_->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(emptyState_);
    return section;
}

QWidget* UsageReportView::makeFeatureRequestSection()
{
    auto* section = new QWidget;
    auto* layout = column(section, 6);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    featureRequestsHeader_ = label(QStringLiteral("featureRequestsHeader"), 11, QFont::DemiBold, this, true);
    layout->addWidget(featureRequestsHeader_);

    generateButton_ = new QPushButton;
    generateButton_->setObjectName(QStringLiteral("generateButton"));
    connect(generateButton_, &QPushButton::clicked, this, [this] { viewModel_.generate(); });
    layout->addWidget(generateButton_, 0, Qt::AlignLeft);
    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(SpinnerIcon::intervalMs);
    // The step wraps to 0 after the last frame. The palette is read on each tick, so a running
    // spinner picks up a new text colour with its next frame.
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % SpinnerIcon::steps;
        generateButton_->setIcon(SpinnerIcon::frame(spinnerStep_, palette().color(QPalette::ButtonText)));
    });

    caption_ = label(QStringLiteral("caption"), 10, QFont::Normal, this, true);
    caption_->setWordWrap(true);
    layout->addWidget(caption_);
    tip_ = label(QStringLiteral("tip"), 10, QFont::Normal, this, false);
    tip_->setWordWrap(true);
    setColor(tip_, withOpacity(ThemeColors::systemOrange(), 0.85));
    layout->addWidget(tip_);
    error_ = label(QStringLiteral("error"), 11, QFont::Normal, this, false);
    error_->setWordWrap(true);
    error_->setContentsMargins(0, 4, 0, 0);
    setColor(error_, withOpacity(ThemeColors::systemRed(), 0.85));
    layout->addWidget(error_);

    // The member is an outer wrapper that adds 4 pixels above the frame, so hiding it removes the
    // gap together with the box. The object name "noteBox" belongs to the inner frame.
    noteBox_ = new QWidget;
    auto* spaced = column(noteBox_, 0, QMargins(0, 4, 0, 0));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("noteBox"));
    const QColor orange = ThemeColors::systemOrange();
    // The selector limits the style to the frame, so the label inside gets no border of its own.
    // Each arg() call fills every occurrence of the lowest remaining placeholder, so their order
    // matters. The alphas are given out of 255: 0.06 becomes 15 and 0.25 becomes 64.
    box->setStyleSheet(QStringLiteral(
        "QFrame#noteBox { background-color: rgba(%1, %2, %3, %4); border: 1px solid rgba(%1, %2, %3, %5); "
        "border-radius: 8px; }")
                           .arg(orange.red())
                           .arg(orange.green())
                           .arg(orange.blue())
                           .arg(qRound(0.06 * 255))
                           .arg(qRound(0.25 * 255)));
    auto* inBox = column(box, 0, QMargins(10, 10, 10, 10));
    note_ = label(QStringLiteral("note"), 12, QFont::Normal, this, false);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The note can be selected and copied with mouse or keyboard but not edited.
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    note_->setCursor(Qt::IBeamCursor);
    inBox->addWidget(note_);
    spaced->addWidget(box);
    layout->addWidget(noteBox_);
    return section;
}

void UsageReportView::redraw()
{
    // A single presentation feeds the whole pass, so texts and visibility agree with each other.
    const auto p = viewModel_.presentation();
    // The lookup gives null for an id that is not in the group. Checking one button unchecks the
    // previous one, as the group is exclusive.
    if (auto* button = windowButtons_->button(int(p.window)); button && !button->isChecked()) {
        button->setChecked(true);
    }
    windowTitle_->setText(p.windowTitle);
    totalWindowed_->setText(p.totalWindowed);
    usesLabel_->setText(p.usesLabel);
    // An absent optional both empties and hides its label, so no stale text remains and the layout
    // closes the gap. The tip, the error and the note below follow the same pattern.
    lifetimeLine_->setText(p.lifetimeLine.value_or(QString()));
    lifetimeLine_->setVisible(p.lifetimeLine.has_value());

    chartHeader_->setText(p.chartHeader);
    chartWidget_->setVisible(p.showsChart);
    rows_->setVisible(p.showsChart);
    emptyState_->setVisible(p.emptyState.has_value());
    emptyState_->setText(p.emptyState.value_or(QString()));
    if (chart_ != nullptr) {
        chart_->setBars(p.bars);
    }
    for (qsizetype i = 0; i < rowLabels_.size(); ++i) {
        // Rows beyond the data are blanked, or they would keep the counts of an earlier
        // presentation.
        const bool present = i < p.rows.size();
        rowLabels_[i]->setText(present ? p.rows[i].label : QString());
        rowCounts_[i]->setText(present ? p.rows[i].counts : QString());
    }

    featureRequestsHeader_->setText(p.featureRequestsHeader);
    generateButton_->setText(p.buttonText);
    generateButton_->setEnabled(p.buttonEnabled);
    generateButton_->setToolTip(p.buttonToolTip);
    showSpinner(p.showsSpinner);
    caption_->setText(p.caption);
    tip_->setText(p.tip.value_or(QString()));
    tip_->setVisible(p.tip.has_value());
    error_->setText(p.error.value_or(QString()));
    error_->setVisible(p.error.has_value());
    note_->setText(p.note.value_or(QString()));
    noteBox_->setVisible(p.note.has_value());
}

// Runs on every redraw, so it must tolerate repeated calls with the same value.
void UsageReportView::showSpinner(bool spinning)
{
    if (spinning) {
        // A spinner already turning is left alone; restarting it would throw the animation back to
        // its first frame on each redraw.
        if (!spinnerTimer_->isActive()) {
            spinnerStep_ = 0;
            // Shown at once, because the timer first fires only after a full interval.
            generateButton_->setIcon(SpinnerIcon::frame(spinnerStep_, palette().color(QPalette::ButtonText)));
            spinnerTimer_->start();
        }
        return;
    }
    spinnerTimer_->stop();
    // The painted wand is the fallback for a theme without the icon. It is made anew here on each
    // idle redraw, so it follows the current button text colour.
    generateButton_->setIcon(
        QIcon::fromTheme(QStringLiteral("wand"), paintedWand(palette().color(QPalette::ButtonText))));
}
