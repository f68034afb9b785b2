/*
 * Runs the window's tab strip: the sidebar button, a sideways scrolling row of chips that ends in
 * the plus button, the scroll arrows and the models button. The window state holds the tabs and
 * the selection. Clicks call into it, and its signals come back here to rebuild the chips, mark
 * the active one or recolour the side buttons. After a change of selection or size the active chip
 * is brought into view on a later turn of the event loop, when the layout has settled. The hidden
 * horizontal scroll bar holds the scroll position, and the arrows are shown and enabled from its
 * range and value.
 */
#include "UI/MainWindow/FileTabBar.h"

#include "App/AppTheme.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Support/UserDefaults.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/FileTabView.h"
#include "UI/MainWindow/HomeTabView.h"
#include "UI/MainWindow/IndexTabView.h"
#include "UI/ThemeColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <tuple>

namespace {

// Read anew at each use and not cached, so the next paint already sees a changed setting. With
// nothing stored the id is "current".
QString tabBarStoredTheme()
{
    return UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current"));
}

// Made without a parent, which the strip's layout supplies, and without a picture, tip or
// accessible name, which updateSideButtons() supplies.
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
    // Five wide although the line is one: paintEvent() fills the first column, and the other four
    // are the gap before what follows.
    TabBarRule() { setFixedSize(1 + 4, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor colour = ThemeColors::color(AppTheme::resolve(tabBarStoredTheme()).separator());
        // Scales the alpha the theme's colour already has instead of replacing it: a separator at
        // 0.5 is drawn at 0.35.
        colour.setAlphaF(colour.alphaF() * 0.7f);
        painter.fillRect(QRect(0, 0, 1, height()), colour);
    }
};

// The chips' row: shortened titles first; when even those do not fit, the row scrolls sideways,
// by the wheel (either direction), the strip's arrows and to the selected chip.
class ChipScroller : public QScrollArea {
protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        // The axis with the larger movement counts, the vertical one on a tie, so an ordinary
        // wheel moves the row sideways too.
        const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // One notch is 120 units and moves the row 40 px: +120 lowers the value by 40, towards the
        // first chip, and -60 raises it by 20. The scroll bar clamps the result to its range.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps * 40 / 120);
        // Accepted even at either end of the row, so the wheel does not go on to scroll something
        // around the strip.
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
    , scrollLeft_(new QToolButton)
    , scrollRight_(new QToolButton)
    , chipRow_(new QWidget)
    , chipLayout_(new QHBoxLayout(chipRow_))
{
    chipRow_->setObjectName(QStringLiteral("tabChipRow"));
    setObjectName(QStringLiteral("fileTabBar"));
    // First pictures only; updateSideButtons() replaces both with tinted ones before the
    // constructor ends.
    sidebarButton_->setIcon(SymbolIcon::icon(QStringLiteral("sidebar.left")));
    modelsButton_->setIcon(SymbolIcon::icon(QStringLiteral("sidebar.right")));

    plusButton_->setObjectName(QStringLiteral("newTabMenuButton"));
    plusButton_->setAccessibleName(QStringLiteral("New"));
    plusButton_->setToolTip(QStringLiteral("New"));
    plusButton_->setAutoRaise(true);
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
    // Unlike the other two entries this one does not go to the state: the owner supplies
    // onNewReader, and without it the entry does nothing.
    connect(reader, &QAction::triggered, this, [this] {
        if (onNewReader) {
            onNewReader();
        }
    });

    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(0);
    // This button and the stretch after it must stay the last two items of the layout, because
    // addChip() counts back from the end.
    chipLayout_->addWidget(plusButton_);
    // the chips keep their widths while they fit; the room left over stays empty
    chipLayout_->addStretch(1);
    auto* scroller = new ChipScroller;
    scroller_ = scroller;
    scroller->setObjectName(QStringLiteral("tabChipScroller"));
    scroller->setWidget(chipRow_);
    // The row fills the strip while the chips fit and stops shrinking at its minimum width when
    // they do not. That excess gives the scroll bar its range, which works although the bar is
    // never shown.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scroller->viewport()->setAutoFillBackground(false);
    chipRow_->setAutoFillBackground(false);

    auto* strip = new QHBoxLayout(this);
    // The one pixel left free at the bottom is where paintEvent() draws the separator; a child
    // reaching down to it could cover the line.
    strip->setContentsMargins(0, 0, 0, 1);
    strip->setSpacing(0);
    strip->addWidget(sidebarButton_);
    strip->addWidget(new TabBarRule);
    // the arrows say that there is more than the strip shows, and where
    for (auto [button, name, symbol, words] :
        { std::tuple { scrollLeft_, "tabScrollLeft", "chevron.left", "Scroll tabs left" },
            std::tuple { scrollRight_, "tabScrollRight", "chevron.right", "Scroll tabs right" } }) {
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(QLatin1String(words));
        button->setToolTip(QLatin1String(words));
        button->setAutoRaise(true);
        // Kept on the button so that updateSideButtons() can tint the right picture again after
        // each palette change.
        button->setProperty("symbol", QLatin1String(symbol));
        button->setIconSize(QSize(12, 12));
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 7px 4px; border: none; }"));
        // Holding an arrow down repeats the click, and with it scrollOneChip(), chip after chip.
        button->setAutoRepeat(true);
        button->hide();
    }
    connect(scrollLeft_, &QToolButton::clicked, this, [this] { scrollOneChip(false); });
    connect(scrollRight_, &QToolButton::clicked, this, [this] { scrollOneChip(true); });
    strip->addWidget(scrollLeft_);
    strip->addWidget(scroller, 1);
    strip->addWidget(scrollRight_);
    strip->addWidget(modelsButton_);
    // The range changes with the chips and the strip's width, the value with scrolling; the arrows
    // depend on both.
    connect(scroller->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &FileTabBar::updateScrollButtons);
    connect(scroller->horizontalScrollBar(), &QScrollBar::valueChanged, this, &FileTabBar::updateScrollButtons);

    // When onSideButton is set it takes over the click, with false for this button and true for
    // the models one, and the state's flag is left alone.
    connect(sidebarButton_, &QToolButton::clicked, this, [this] {
        if (onSideButton) {
            onSideButton(false);
        } else {
            state_->setShowSidebar(!state_->showSidebar());
        }
    });
    connect(modelsButton_, &QToolButton::clicked, this, [this] {
        if (onSideButton) {
            onSideButton(true);
        } else {
            state_->setShowModelsSidebar(!state_->showModelsSidebar());
        }
    });
    connect(state_, &MeetingWindowState::tabsChanged, this, &FileTabBar::rebuildChips);
    connect(state_, &MeetingWindowState::indexTabsChanged, this, &FileTabBar::rebuildChips);
    connect(state_, &MeetingWindowState::selectedSurfaceChanged, this, &FileTabBar::updateSelection);
    connect(state_, &MeetingWindowState::showSidebarChanged, this, &FileTabBar::updateSideButtons);
    connect(state_, &MeetingWindowState::showModelsSidebarChanged, this, &FileTabBar::updateSideButtons);
    rebuildChips();
    updateSideButtons();
    // Has to follow rebuildChips(): only then does the row's size hint include the height of a
    // chip.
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

// With just the plus button and the stretch the count is 2, so the first chip goes in at 0; the
// next finds a count of 3 and goes in at 1. Chips thus keep the order in which they are added.
void FileTabBar::addChip(TabChip* chip)
{
    // before the plus button and the trailing stretch
    chipLayout_->insertWidget(chipLayout_->count() - 2, chip);
    chips_.append(chip);
}

// Makes all chips anew: home, then the meeting tabs, then the index tabs. The old ones are hidden
// at once but deleted later, because a rebuild can be set off by a chip's own onClose while that
// chip is still on the call stack. Until then they stay in the layout, ahead of the new ones and
// taking no room.
void FileTabBar::rebuildChips()
{
    for (TabChip* chip : std::as_const(chips_)) {
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    auto* home = new HomeTabView;
    home->onSelect = [this] {
        // Saving comes before the switch, while the tab being left is still the active one. The
        // other chips keep the same order.
        state_->saveActiveTab();
        state_->selectHome();
    };
    addChip(home);
    for (const auto& tab : state_->tabs()) {
        auto* chip = new FileTabView(tab);
        // The callbacks capture the id by value, as the loop's `tab` reference is gone by the time
        // they run.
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
    // The new chips have not been told which of them is active, so the mark is set again here,
    // which also schedules the scroll to it.
    updateSelection();
}

// Scrolls no further than needed, and not at all when the chip is already in full view or none is
// active.
void FileTabBar::showActiveChip()
{
    for (TabChip* chip : std::as_const(chips_)) {
        if (chip->isActive()) {
            scroller_->ensureWidgetVisible(chip, 0, 0);
        }
    }
}

// Both arrows appear together once the row overflows, and the one with nothing left on its side is
// disabled: at value 0 of 120, left is disabled and right enabled. Showing them takes width from
// the viewport, which can only lengthen the range.
void FileTabBar::updateScrollButtons()
{
    const QScrollBar* bar = scroller_->horizontalScrollBar();
    const bool scrolls = bar->maximum() > 0;
    scrollLeft_->setVisible(scrolls);
    scrollRight_->setVisible(scrolls);
    scrollLeft_->setEnabled(bar->value() > bar->minimum());
    scrollRight_->setEnabled(bar->value() < bar->maximum());
}

// Item positions are in the row's coordinates, as is the scroll value: `at` is the first visible
// pixel and at + room the first one past the view. The plus button counts as the last item, so the
// arrows reach it too.
void FileTabBar::scrollOneChip(bool towardsEnd)
{
    QList<QWidget*> items;
    for (TabChip* chip : std::as_const(chips_)) {
        items << chip;
    }
    items << plusButton_;
    QScrollBar* bar = scroller_->horizontalScrollBar();
    const int at = bar->value();
    const int room = scroller_->viewport()->width();
    if (towardsEnd) {
        // the next item cut at the right: its end into view (a chip wider than the room: its start
        // first, then its end)
        for (QWidget* item : std::as_const(items)) {
            const QRect place = item->geometry();
            // QRect::right() is the last pixel inside, so an item that ends just before at + room
            // is in full view and skipped.
            if (place.right() < at + room) {
                continue;
            }
            // At 0 with room 300, a chip from 250 and 100 wide ends at 349, so the target is 349 +
            // 1 - 300 = 50. With room 100, a chip from 80 and 150 wide goes to its start at 80
            // first; the next press finds it there and goes to 229 + 1 - 100 = 130.
            const int target = place.width() > room && place.left() > at ? place.left() : place.right() + 1 - room;
            if (target > at) {
                bar->setValue(target);
                return;
            }
        }
        bar->setValue(bar->maximum());
    } else {
        // the previous item cut at the left: its start into view
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            // Searching from the end finds the nearest item that starts left of the view: with
            // starts at 0, 100 and 200 and the view at 150, it goes to 100.
            if ((*it)->geometry().left() < at) {
                bar->setValue((*it)->geometry().left());
                return;
            }
        }
        bar->setValue(bar->minimum());
    }
}

// The chip's type decides what it is compared with: a meeting chip with the active tab's id, an
// index chip with the selected surface. A chip of neither type is taken for home, so a new kind of
// chip needs its own branch.
void FileTabBar::updateSelection()
{
    const MeetingSurface& surface = state_->selectedSurface();
    const std::optional<QUuid> activeTab = state_->activeTabID();
    for (TabChip* chip : std::as_const(chips_)) {
        if (auto* meeting = dynamic_cast<FileTabView*>(chip)) {
            // An empty optional equals no id, so without an active tab no meeting chip is marked.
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

void FileTabBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are pictures already tinted with palette colours and do not follow a new palette
    // by themselves.
    if (event->type() == QEvent::PaletteChange) {
        updateSideButtons();
    }
}

void FileTabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // once the row has its new widths
    QTimer::singleShot(0, this, &FileTabBar::showActiveChip);
}

void FileTabBar::updateSideButtons()
{
    // the pictures in the secondary text colour, so that they read on a dark palette and a skin
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    plusButton_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("plus"), secondary, 11)));
    for (QToolButton* arrow : { scrollLeft_, scrollRight_ }) {
        arrow->setIcon(QIcon(SymbolIcon::tinted(arrow->property("symbol").toString(), secondary, 12)));
    }
    const QColor accent = ThemeColors::color(AppTheme::resolve(tabBarStoredTheme()).accent());
    const auto style = [&accent](QToolButton* button, const QString& symbol, bool shown, const QString& tip) {
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setIcon(
            QIcon(SymbolIcon::tinted(symbol, shown ? accent : button->palette().color(QPalette::PlaceholderText), 12)));
    };
    // sideShown, when set, answers in place of the state, with the same argument as onSideButton:
    // false for the sidebar, true for the models side.
    const bool sidebarShown = sideShown ? sideShown(false) : state_->showSidebar();
    const bool modelsShown = sideShown ? sideShown(true) : state_->showModelsSidebar();
    style(sidebarButton_, QStringLiteral("sidebar.left"), sidebarShown, sidebarToolTip(sidebarShown));
    style(modelsButton_, QStringLiteral("sidebar.right"), modelsShown, modelsToolTip(modelsShown));
}

void FileTabBar::paintEvent(QPaintEvent*)
{
    const QString stored = tabBarStoredTheme();
    const AppTheme theme = AppTheme::resolve(stored);
    QPainter painter(this);
    QColor fill = ThemeColors::color(theme.controlBackground());
    // The opacity multiplies the theme colour's own alpha, so whatever lies behind the strip shows
    // through under the "current" theme.
    fill.setAlphaF(fill.alphaF() * float(backgroundOpacity(stored)));
    painter.fillRect(rect(), fill);
    painter.fillRect(QRect(0, height() - 1, width(), 1), ThemeColors::color(theme.separator()));
}
