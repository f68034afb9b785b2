#include "UI/MainWindow/FileTabBar.h"

#include "App/AppTheme.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Support/UserDefaults.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/FileTabView.h"
#include "UI/MainWindow/HomeTabView.h"
#include "UI/MainWindow/IndexTabView.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace {

QString tabBarStoredTheme()
{
    return UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current"));
}

QToolButton* tabBarSideButton(const QString& objectName)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(12, 12));
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 7px 12px; border: none; }"));
    return button;
}

// The rule between the sidebar button and the chips: 1 wide, 18 tall, separator at 0.7.
class TabBarRule : public QWidget {
public:
    TabBarRule() { setFixedSize(1 + 4, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor colour = ThemeColors::color(AppTheme::resolve(tabBarStoredTheme()).separator());
        colour.setAlphaF(colour.alphaF() * 0.7f);
        painter.fillRect(QRect(0, 0, 1, height()), colour);
    }
};

// The chips' row: shortened titles first; when even those do not fit, the row scrolls sideways
// without indicators, by the wheel (either direction) and to the selected chip.
class ChipScroller : public QScrollArea {
protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps * 40 / 120);
        event->accept();
    }
};

} // namespace

FileTabBar::FileTabBar(MeetingWindowState& state, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
    , sidebarButton_(tabBarSideButton(QStringLiteral("sidebarButton")))
    , modelsButton_(tabBarSideButton(QStringLiteral("modelsSidebarButton")))
    , plusButton_(new QToolButton)
    , plusMenu_(new QMenu(this))
    , chipRow_(new QWidget)
    , chipLayout_(new QHBoxLayout(chipRow_))
{
    chipRow_->setObjectName(QStringLiteral("tabChipRow"));
    setObjectName(QStringLiteral("fileTabBar"));
    sidebarButton_->setIcon(SymbolIcon::icon(QStringLiteral("sidebar.left")));
    modelsButton_->setIcon(SymbolIcon::icon(QStringLiteral("sidebar.right")));

    plusButton_->setObjectName(QStringLiteral("newTabMenuButton"));
    plusButton_->setAccessibleName(QStringLiteral("New"));
    plusButton_->setToolTip(QStringLiteral("New"));
    plusButton_->setAutoRaise(true);
    plusButton_->setIcon(SymbolIcon::icon(QStringLiteral("plus")));
    plusButton_->setIconSize(QSize(11, 11));
    plusButton_->setStyleSheet(QStringLiteral("QToolButton { padding: 7px 12px; border: none; }"));
    // popped up, not run: a menu's own event loop would stall the window's work meanwhile
    connect(plusButton_, &QToolButton::clicked, this,
        [this] { plusMenu_->popup(plusButton_->mapToGlobal(QPoint(0, plusButton_->height()))); });
    plusMenu_->setObjectName(QStringLiteral("newTabMenu"));
    QAction* note
        = plusMenu_->addAction(SymbolIcon::icon(QStringLiteral("note.text")), QStringLiteral("New personal note"));
    QAction* call
        = plusMenu_->addAction(SymbolIcon::icon(QStringLiteral("waveform")), QStringLiteral("New ad hoc meeting"));
    QAction* reader
        = plusMenu_->addAction(SymbolIcon::icon(QStringLiteral("newspaper")), QStringLiteral("New reader\u2026"));
    note->setObjectName(QStringLiteral("newPersonalNote"));
    call->setObjectName(QStringLiteral("newAdHocMeeting"));
    reader->setObjectName(QStringLiteral("newReader"));
    connect(note, &QAction::triggered, this, [this] { state_->startNewNote(); });
    connect(call, &QAction::triggered, this, [this] { state_->startAdHocCall(); });
    connect(reader, &QAction::triggered, this, [this] {
        if (onNewReader) {
            onNewReader();
        }
    });

    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(0);
    chipLayout_->addWidget(plusButton_);
    // the chips keep their widths while they fit; the room left over stays empty
    chipLayout_->addStretch(1);
    auto* scroller = new ChipScroller;
    scroller->setObjectName(QStringLiteral("tabChipScroller"));
    scroller->setWidget(chipRow_);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroller->viewport()->setAutoFillBackground(false);
    chipRow_->setAutoFillBackground(false);

    auto* strip = new QHBoxLayout(this);
    strip->setContentsMargins(0, 0, 0, 1);
    strip->setSpacing(0);
    strip->addWidget(sidebarButton_);
    strip->addWidget(new TabBarRule);
    strip->addWidget(scroller, 1);
    strip->addWidget(modelsButton_);

    connect(sidebarButton_, &QToolButton::clicked, this, [this] { state_->setShowSidebar(!state_->showSidebar()); });
    connect(modelsButton_, &QToolButton::clicked, this,
        [this] { state_->setShowModelsSidebar(!state_->showModelsSidebar()); });
    connect(state_, &MeetingWindowState::tabsChanged, this, &FileTabBar::rebuildChips);
    connect(state_, &MeetingWindowState::indexTabsChanged, this, &FileTabBar::rebuildChips);
    connect(state_, &MeetingWindowState::selectedSurfaceChanged, this, &FileTabBar::updateSelection);
    connect(state_, &MeetingWindowState::showSidebarChanged, this, &FileTabBar::updateSideButtons);
    connect(state_, &MeetingWindowState::showModelsSidebarChanged, this, &FileTabBar::updateSideButtons);
    rebuildChips();
    updateSideButtons();
    scroller->setFixedHeight(chipRow_->sizeHint().height());
}

double FileTabBar::backgroundOpacity(const QString& storedThemeID)
{
    return AppTheme::resolve(storedThemeID).id == AppThemeID::current ? 0.5 : 1.0;
}

QList<TabChip*> FileTabBar::chips() const
{
    return chips_;
}

void FileTabBar::addChip(TabChip* chip)
{
    // before the plus button and the trailing stretch
    chipLayout_->insertWidget(chipLayout_->count() - 2, chip);
    chips_.append(chip);
}

void FileTabBar::rebuildChips()
{
    for (TabChip* chip : std::as_const(chips_)) {
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    auto* home = new HomeTabView;
    home->onSelect = [this] {
        state_->saveActiveTab();
        state_->selectHome();
    };
    addChip(home);
    for (const auto& tab : state_->tabs()) {
        auto* chip = new FileTabView(tab);
        const QUuid id = tab->id();
        chip->onSelect = [this, id] {
            state_->saveActiveTab();
            state_->selectTab(id);
        };
        chip->onClose = [this, id] { state_->closeTab(id); };
        addChip(chip);
    }
    for (const auto& tab : state_->indexTabs()) {
        auto* chip = new IndexTabView(tab);
        const QUuid id = tab->id();
        chip->onSelect = [this, id] {
            state_->saveActiveTab();
            state_->setSelectedSurface(MeetingSurface::indexTab(id));
        };
        chip->onClose = [this, id] { state_->closeIndexTab(id); };
        addChip(chip);
    }
    updateSelection();
}

void FileTabBar::showActiveChip()
{
    auto* scroller = findChild<QScrollArea*>(QStringLiteral("tabChipScroller"));
    for (TabChip* chip : std::as_const(chips_)) {
        if (chip->isActive()) {
            scroller->ensureWidgetVisible(chip, 0, 0);
        }
    }
}

void FileTabBar::updateSelection()
{
    const MeetingSurface& surface = state_->selectedSurface();
    const std::optional<QUuid> activeTab = state_->activeTabID();
    for (TabChip* chip : std::as_const(chips_)) {
        if (auto* meeting = dynamic_cast<FileTabView*>(chip)) {
            chip->setActive(activeTab == meeting->tab()->id());
        } else if (auto* index = dynamic_cast<IndexTabView*>(chip)) {
            chip->setActive(surface.isIndexTab(index->tab()->id()));
        } else {
            chip->setActive(surface.kind == MeetingSurface::Case::home);
        }
    }
    // once the row has its new widths
    QTimer::singleShot(0, this, &FileTabBar::showActiveChip);
}

void FileTabBar::updateSideButtons()
{
    const QColor accent = ThemeColors::color(AppTheme::resolve(tabBarStoredTheme()).accent());
    const auto style = [&accent](QToolButton* button, const QString& symbol, bool shown, const QString& tip) {
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setIcon(
            QIcon(SymbolIcon::tinted(symbol, shown ? accent : button->palette().color(QPalette::PlaceholderText), 12)));
    };
    style(sidebarButton_, QStringLiteral("sidebar.left"), state_->showSidebar(), sidebarToolTip(state_->showSidebar()));
    style(modelsButton_, QStringLiteral("sidebar.right"), state_->showModelsSidebar(),
        modelsToolTip(state_->showModelsSidebar()));
}

void FileTabBar::paintEvent(QPaintEvent*)
{
    const QString stored = tabBarStoredTheme();
    const AppTheme theme = AppTheme::resolve(stored);
    QPainter painter(this);
    QColor fill = ThemeColors::color(theme.controlBackground());
    fill.setAlphaF(fill.alphaF() * float(backgroundOpacity(stored)));
    painter.fillRect(rect(), fill);
    painter.fillRect(QRect(0, height() - 1, width(), 1), ThemeColors::color(theme.separator()));
}
