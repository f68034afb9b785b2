/*
 * Builds the settings window's sidebar and its stack of pages, then keeps both in step with one
 * SettingsViewState. Input goes one way and drawing the other: a click only changes the state, and
 * the state's signals lead back to showSelectedSection() and applyTheme(), which redraw from what
 * the state says. The constructors all end in one that takes ownership, builds the empty pages and
 * connects the signals; the path that has services fills the pages afterwards. Pages are created
 * once and then shown or hidden, so they keep their widgets while another page is selected.
 */
#include "UI/SettingsWindow/SettingsView.h"

#include "App/SettingsWindow/SettingsViewLab.h"
#include "App/SettingsWindow/SettingsViewModelLab.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/ModelExperimentSection.h"
#include "UI/SettingsWindow/SettingsSidebarRow.h"
#include "UI/SettingsWindow/SettingsViewCleanup.h"
#include "UI/SettingsWindow/SettingsViewGeneral.h"
#include "UI/SettingsWindow/SettingsViewHistory.h"
#include "UI/SettingsWindow/SettingsViewMeetings.h"
#include "UI/SettingsWindow/SettingsViewModels.h"
#include "UI/SettingsWindow/SettingsViewRecognizedVoices.h"
#include "UI/SettingsWindow/SettingsViewSaffelChat.h"
#include "UI/ThemeColors.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The sidebar's backdrop: the theme's control background with the separator along its right edge.
class SettingsSidebarBackdrop : public QWidget {
public:
    using QWidget::QWidget;
    // Both colours are written directly by applyTheme(), which has to call update() itself
    // afterwards.
    QColor fill;
    QColor edge;

protected:
    // The edge is painted after the fill because it lies on top of it: at a width of 310 it takes
    // the column x = 309.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), fill);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), edge);
    }
};

int settingsPageSpacing(SettingsSection section)
{
    return section == SettingsSection::transcriptionLab || section == SettingsSection::recognizedVoices ? 20 : 24;
}

} // namespace

// Creates the lab first and hands it on as an argument, because both the state's hooks and the
// view need the same object.
SettingsView::SettingsView(const SettingsWindowServices& services, SettingsSection initialSection, QWidget* parent)
    : SettingsView(services, initialSection, new SettingsViewLab(services), parent)
{
}

// By the time this body runs, the constructor it delegates to has already called build(), so
// page() finds a column for each section. The arguments use the lab parameter and not lab_, which
// is not set yet at that point. The Model Experiment page is missing from the list below because
// the shared constructor fills it.
SettingsView::SettingsView(
    const SettingsWindowServices& services, SettingsSection initialSection, SettingsViewLab* lab, QWidget* parent)
    : SettingsView(lab, makeState(services, initialSection, lab), parent,
        new SettingsViewModelLab(SettingsViewModelLab::Dependencies::forApp(services)))
{
    page(SettingsSection::general)
        ->layout()
        ->addWidget(new SettingsViewGeneral(services, *state_, {}, page(SettingsSection::general)));
    page(SettingsSection::cleanup)
        ->layout()
        ->addWidget(new SettingsViewCleanup(services, *state_, page(SettingsSection::cleanup)));
    page(SettingsSection::models)->layout()->addWidget(new SettingsViewModels(services, page(SettingsSection::models)));
    page(SettingsSection::saffelChat)
        ->layout()
        ->addWidget(new SettingsViewSaffelChat(services, {}, page(SettingsSection::saffelChat)));
    page(SettingsSection::meetingTranscript)
        ->layout()
        ->addWidget(new SettingsViewMeetings(services, *state_, {}, page(SettingsSection::meetingTranscript)));
    QWidget* history = page(SettingsSection::transcriptionLab);
    history->layout()->addWidget(new SettingsViewHistory(
        services, lab_->transcriptionLabController(), SettingsViewHistory::Actions::of(*lab_), history));
    QWidget* voices = page(SettingsSection::recognizedVoices);
    voices->layout()->addWidget(new SettingsViewRecognizedVoices(*lab_, {}, voices));
    // the page header hides while a recording is open
    connect(&lab_->transcriptionLabController(), &TranscriptionLabController::selectedEntryIDChanged, this,
        [this] { showSelectedSection(); });
}

// Takes the application's environment but replaces its lab hooks with those of this view's lab, so
// that the state acts on the same lab the pages show. The returned state has no parent yet; the
// shared constructor adopts it.
SettingsViewState* SettingsView::makeState(
    const SettingsWindowServices& services, SettingsSection initialSection, SettingsViewLab* lab)
{
    SettingsViewState::Environment environment = SettingsViewState::Environment::forApp(services);
    environment.lab = lab->hooks();
    return new SettingsViewState(initialSection, std::move(environment));
}

// Without a lab the service-backed pages are not filled; they stay empty columns under the header,
// and lab() returns null.
SettingsView::SettingsView(SettingsViewState* state, QWidget* parent, SettingsViewModelLab* modelLab)
    : SettingsView(nullptr, state, parent, modelLab)
{
}

// The constructor the others end in. It adopts the state and the labs, builds the widgets, and
// only then connects and draws, because applyTheme() and showSelectedSection() use the header,
// rows and pages without checking them for null. A null modelLab is replaced by one with empty
// dependencies, so modelLab() can return a reference.
SettingsView::SettingsView(
    SettingsViewLab* lab, SettingsViewState* state, QWidget* parent, SettingsViewModelLab* modelLab)
    : QWidget(parent)
    , lab_(lab)
    , state_(state)
    , modelLab_(modelLab != nullptr ? modelLab : new SettingsViewModelLab({}))
{
    state_->setParent(this);
    if (lab_ != nullptr) {
        lab_->setParent(this); // after the state, whose hooks call it: deleted after it
    }
    modelLab_->setParent(this);
    setObjectName(QStringLiteral("settingsView"));
    setAccessibleName(QStringLiteral("Settings"));
    build();
    // Filled here and not with the other pages because a model lab exists on both construction
    // paths.
    QWidget* labPage = page(SettingsSection::modelExperiment);
    labPage->layout()->addWidget(new ModelExperimentSection(*modelLab_, labPage));
    connect(state_, &SettingsViewState::selectedSectionChanged, this, [this] { showSelectedSection(); });
    connect(state_, &SettingsViewState::themeChanged, this, [this] { applyTheme(); });
    // The view is the context object, so the connection to the application ends with the view.
    // Changes to other states, such as inactive, are ignored.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive) {
            state_->applicationBecameActive();
        }
    });
    applyTheme();
    showSelectedSection();
}

// Creates the widgets without any selection or theme colours; those come from the first
// applyTheme() and showSelectedSection(). It must run once, before anything calls row() or page(),
// since both look up maps filled here and at() throws for a section that is missing.
void SettingsView::build()
{
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    // sidebar
    auto* backdrop = new SettingsSidebarBackdrop(this);
    sidebar_ = backdrop;
    sidebar_->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar_->setAccessibleName(QStringLiteral("Settings pages"));
    // 270 for the rows plus 20 of padding on each side makes a fixed 310, which
    // minimumWholeWidth() later reads back as the sidebar's minimum width.
    sidebar_->setFixedWidth(sidebarWidth + 2 * sidebarPadding);
    auto* sidebarColumn = new QVBoxLayout(sidebar_);
    sidebarColumn->setContentsMargins(sidebarPadding, sidebarPadding, sidebarPadding, sidebarPadding);
    auto* sidebarScroll = new QScrollArea(sidebar_);
    sidebarScroll->setObjectName(QStringLiteral("settingsSidebarList"));
    sidebarScroll->setFrameShape(QFrame::NoFrame);
    sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar is drawn in either direction, but the list can still be scrolled vertically, for
    // instance with the wheel, when the rows are taller than the window.
    sidebarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarScroll->setWidgetResizable(true);
    sidebarScroll->setAutoFillBackground(false);
    auto* rowsWidget = new QWidget(sidebarScroll);
    auto* rowsColumn = new QVBoxLayout(rowsWidget);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(10);
    for (SettingsSection section : allCases<SettingsSection>()) {
        auto* row = new SettingsSidebarRow(section, rowsWidget);
        // The click does not touch the row's look. The highlight follows when the state announces
        // the new section and showSelectedSection() reaches applyTheme().
        connect(row, &QAbstractButton::clicked, this, [this, section] { state_->setSelectedSection(section); });
        rowsColumn->addWidget(row);
        rows_[section] = row;
    }
    rowsColumn->addStretch(1);
    sidebarScroll->setWidget(rowsWidget);
    // the sidebar's own colour shows through the list (setWidget turns the fill on)
    rowsWidget->setAutoFillBackground(false);
    sidebarScroll->viewport()->setAutoFillBackground(false);
    sidebarColumn->addWidget(sidebarScroll);
    split->addWidget(sidebar_);

    // detail column: the header over the selected page
    detail_ = new QScrollArea(this);
    detail_->setObjectName(QStringLiteral("settingsDetail"));
    detail_->setFrameShape(QFrame::NoFrame);
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(detail_);
    content->setObjectName(QStringLiteral("settingsDetailContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 32, 40, 32);
    column->setSpacing(28);

    header_ = new QWidget(content);
    header_->setObjectName(QStringLiteral("settingsHeader"));
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(8);
    headerTitle_ = new QLabel(header_);
    headerTitle_->setObjectName(QStringLiteral("settingsHeaderTitle"));
    headerTitle_->setFont(SettingsFonts::headerTitle());
    headerColumn->addWidget(headerTitle_);
    headerSubtitle_ = new QLabel(header_);
    headerSubtitle_->setObjectName(QStringLiteral("settingsHeaderSubtitle"));
    headerSubtitle_->setFont(SettingsFonts::title3());
    headerSubtitle_->setWordWrap(true);
    headerColumn->addWidget(headerSubtitle_);
    column->addWidget(header_);

    // All pages share one column under the header, and showSelectedSection() leaves one of them
    // visible. Hidden widgets take no room in a Qt layout, so the column is as tall as the header
    // and the selected page need.
    for (SettingsSection section : allCases<SettingsSection>()) {
        auto* page = new QWidget(content);
        page->setObjectName(QStringLiteral("settingsPage_") + rawValue(section));
        page->setAccessibleName(SettingsSections::title(section));
        auto* pageColumn = new QVBoxLayout(page);
        pageColumn->setContentsMargins(0, 0, 0, 0);
        pageColumn->setSpacing(settingsPageSpacing(section));
        pageColumn->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(page);
        pages_[section] = page;
    }
    column->addStretch(1);
    detail_->setWidget(content);
    split->addWidget(detail_, 1);
}

// Hidden pages count too, so switching pages does not change the result. With a widest page of 600
// and a scroll bar of 15 it gives 310 + 600 + 40 + 40 + 15 = 1005; the frame adds nothing because
// detail_ has none. The bar is counted even while it is not showing.
int SettingsView::minimumWholeWidth() const
{
    int widest = header_->minimumSizeHint().width();
    for (const auto& [section, page] : pages_) {
        widest = std::max(widest, page->minimumSizeHint().width());
    }
    const QMargins margins = detail_->widget()->layout()->contentsMargins();
    return sidebar_->minimumWidth() + widest + margins.left() + margins.right()
        + detail_->verticalScrollBar()->sizeHint().width() + 2 * detail_->frameWidth();
}

// Brings the header, the pages and the sidebar in line with the state. It runs on a change of
// section and also when the history page opens or closes a recording, so it has to cope with being
// called for the section already shown.
void SettingsView::showSelectedSection()
{
    const SettingsSection selected = state_->selectedSection();
    header_->setVisible(state_->showsHeader());
    headerTitle_->setText(SettingsSections::title(selected));
    headerTitle_->setAccessibleName(headerTitle_->text());
    // The text is emptied as well as hidden, so the accessible name taken from it on the next line
    // does not keep the previous page's subtitle.
    headerSubtitle_->setText(state_->showsSubtitle() ? SettingsSections::subtitle(selected) : QString());
    headerSubtitle_->setAccessibleName(headerSubtitle_->text());
    headerSubtitle_->setVisible(state_->showsSubtitle());
    // Showing a page also sends a show event to the widgets inside it, which SettingsViewCleanup
    // uses to reload its texts.
    for (const auto& [section, page] : pages_) {
        page->setVisible(section == selected);
    }
    // shownSection_ starts empty and an empty optional differs from any section, so the first call
    // also sets the scroll position. A repeated call for the same section leaves the user's
    // position alone.
    if (shownSection_ != selected) {
        shownSection_ = selected;
        detail_->verticalScrollBar()->setValue(0);
    }
    // The rows' highlight is set in applyTheme(), so without this call the old row would stay
    // marked after a change of section.
    applyTheme();
}

// Recolours the whole view from the state's current theme. It starts from the application's
// palette each time and not from the view's own, so colours of the previous theme do not linger
// when the next one sets fewer roles.
void SettingsView::applyTheme()
{
    const QString themeID = state_->selectedThemeID();
    const AppTheme theme = state_->theme();
    const QColor accent = ThemeColors::color(theme.accent());

    // the accent tints the controls; the named themes bring their own text colours
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Link, accent);
    // The theme with the id current keeps the application's text, base and button colours; the
    // others replace them, with black or white text to suit their background.
    if (theme.id != AppThemeID::current) {
        const QColor text = theme.usesDarkText() ? QColor(Qt::black) : QColor(Qt::white);
        for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
            palette.setColor(role, text);
        }
        palette.setColor(QPalette::Base, ThemeColors::color(theme.textBackground()));
        palette.setColor(QPalette::Button, ThemeColors::color(theme.controlBackground()));
    }
    palette.setColor(QPalette::Window, ThemeColors::color(theme.windowBackground()));
    setPalette(palette);

    // The cast holds because build() is the one place that assigns sidebar_, and it stores a
    // SettingsSidebarBackdrop there.
    auto* backdrop = static_cast<SettingsSidebarBackdrop*>(sidebar_);
    backdrop->fill = ThemeColors::color(theme.controlBackground());
    backdrop->edge = ThemeColors::color(theme.separator());
    backdrop->update();

    detail_->setAutoFillBackground(true);
    detail_->viewport()->setAutoFillBackground(true);
    QPalette detailPalette = palette;
    detailPalette.setColor(QPalette::Window, ThemeColors::color(theme.windowBackground()));
    detail_->setPalette(detailPalette);
    detail_->viewport()->setPalette(detailPalette);

    // Done after setPalette(), so the secondary styling is applied again on top of the new
    // colours, here for the header and in the loop for each row.
    SettingsFonts::makeSecondary(headerSubtitle_);
    const double radius = SettingsViewState::selectedRowCornerRadius(themeID);
    // Each row gets the selection along with the colours, so one pass both moves the highlight and
    // applies the theme. The symbol takes its colour from the palette just built, because its
    // pixmap cannot follow a palette by itself.
    for (const auto& [section, row] : rows_) {
        SettingsFonts::makeSecondary(row->subtitleLabel());
        row->setSymbolColor(palette.color(QPalette::WindowText));
        row->showSelection(section == state_->selectedSection(), ThemeColors::color(theme.selectedFill()),
            ThemeColors::color(theme.separator()), radius);
    }
}

// Spontaneous events come from the window system, for example when a minimized window is restored.
// Only a show made by the program counts as the settings appearing.
void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        state_->appear();
    }
}

// The counterpart of showEvent() with the same filter, so minimizing the window does not end what
// appear() began.
void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        state_->disappear();
    }
}
