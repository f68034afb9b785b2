/*
 * Shows one of two views under a two-segment switch and keeps just the chosen one alive. A click,
 * or the constructor, goes through selectTab, which sets both segments, deletes the old view and
 * puts a new one in the same layout slot. The usage view needs the stats store and a report
 * service, and that service is made only when there is a cleanup manager. Colors are read from the
 * stored setting at construction, at each show and when the application palette changes.
 */
#include "UI/MainWindow/RightSidebarView.h"

#include "App/AppSettings.h"
#include "App/AppTheme.h"
#include "Cleanup/TextCleanupManager.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "UI/MainWindow/ModelsSidebarView.h"
#include "UI/ThemeColors.h"
#include "UI/UsageReportView.h"
#include "UsageStats/TextCleanupManagerReportService.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Reads the setting at each call, so applyTheme picks up a changed theme; an unset key resolves as
// "current".
AppTheme storedTheme()
{
    return AppTheme::resolve(
        UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current")));
}

// A segment of the switcher: its whole title where the sidebar has room, else cut at its end
// with "…", so that a narrow sidebar holds both segments side by side.
class SwitcherButton : public QPushButton {
public:
    explicit SwitcherButton(const QString& title)
        : QPushButton(title)
    {
        // a push button keeps its whole width by default; this one gives way down to its minimum
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }

    QSize minimumSizeHint() const override
    {
        // The lesser of the style's own minimum and "M…" plus 16 px: were those 90 and 22 + 16,
        // the segment could shrink to 38. The height stays the style's.
        const QSize least = QPushButton::minimumSizeHint();
        return { std::min(least.width(), fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")) + 16),
            least.height() };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        // Only the option's copy is cut. text() stays whole, so the size hint still asks for the
        // full title.
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

} // namespace

RightSidebarView::RightSidebarView(std::shared_ptr<TextCleanupManager> cleanupManager,
    std::shared_ptr<ModelManager> modelManager, UsageStatsStore* usageStats,
    std::function<void(const QString&)> onDownloadSpeechModel, AppSettings* settings, QWidget* parent)
    : QWidget(parent)
    , cleanupManager_(std::move(cleanupManager))
    , modelManager_(std::move(modelManager))
    , usageStats_(usageStats)
    , onDownloadSpeechModel_(std::move(onDownloadSpeechModel))
    , settings_(settings)
    , modelsButton_(new SwitcherButton(title(Tab::models)))
    , usageButton_(new SwitcherButton(title(Tab::usage)))
    , stack_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("RightSidebarView"));
    // Without this the Window color that applyTheme sets would not be painted behind the children.
    setAutoFillBackground(true);
    // The service works on the manager by reference. cleanupManager_ is declared before
    // reportService_, so the service is destroyed first.
    if (cleanupManager_) {
        reportService_ = std::make_unique<TextCleanupManagerReportService>(*cleanupManager_);
    }
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);

    auto* switcher = new QHBoxLayout;
    switcher->setContentsMargins(12, 12, 12, 8);
    switcher->setSpacing(0);
    auto* group = new QButtonGroup(this);
    // Exclusive, so a click on the checked segment leaves it checked.
    group->setExclusive(true);
    for (auto [button, name, tab] : { std::tuple { modelsButton_, QStringLiteral("modelsTabButton"), Tab::models },
             std::tuple { usageButton_, QStringLiteral("usageTabButton"), Tab::usage } }) {
        button->setObjectName(name);
        button->setAccessibleName(button->text());
        button->setCheckable(true);
        group->addButton(button);
        switcher->addWidget(button, 1);
        // Tied to clicked and not toggled: selectTab calls setChecked itself, which emits toggled
        // but not clicked.
        connect(button, &QPushButton::clicked, this, [this, tab] { selectTab(tab); });
    }
    stack_->addLayout(switcher);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    stack_->addWidget(divider);

    selectedTab_ = Tab::usage; // so the first selectTab builds the models view
    selectTab(Tab::models);
    applyTheme();
}

RightSidebarView::~RightSidebarView()
{
    // The usage report holds the report service: it goes first.
    delete tabView_;
}

QString RightSidebarView::title(Tab tab)
{
    return tab == Tab::models ? QStringLiteral("Models") : QStringLiteral("Usage report");
}

void RightSidebarView::selectTab(Tab tab)
{
    modelsButton_->setChecked(tab == Tab::models);
    usageButton_->setChecked(tab == Tab::usage);
    // The same tab is left alone only while its view lives; tabView_ reads null once the view is
    // deleted, and then the view is built again.
    if (tab == selectedTab_ && tabView_) {
        return;
    }
    selectedTab_ = tab;
    // Deleted at once, so the old view has left the layout before the new one is added; on the
    // first call this deletes null.
    delete tabView_;
    QWidget* view = nullptr;
    // Without the stats store or the report service the models view fills the slot, while
    // selectedTab_ still reads usage.
    if (tab == Tab::usage && usageStats_ && reportService_) {
        view = new UsageReportView(*usageStats_, *reportService_);
    } else {
        view = new ModelsSidebarView(cleanupManager_, modelManager_, onDownloadSpeechModel_, settings_);
    }
    stack_->addWidget(view, 1);
    tabView_ = view;
}

void RightSidebarView::applyTheme()
{
    const AppTheme theme = storedTheme();
    // Starts from the current palette, so roles other than Window and Highlight keep their colors.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeColors::color(theme.controlBackground()));
    const QColor accent = ThemeColors::color(theme.accent());
    palette.setColor(QPalette::Highlight, accent);
    setPalette(palette);
}

void RightSidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyTheme();
}

void RightSidebarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only the application-wide change counts. The setPalette in applyTheme sends this widget a
    // PaletteChange, and answering that one would call applyTheme from within itself.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyTheme();
    }
}
