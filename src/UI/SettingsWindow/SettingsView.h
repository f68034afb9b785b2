#pragma once
// The settings window's widgets, one SettingsView* per page. Their widget-free state (sections,
// the page's state, the lab and dictation test controllers) is in App/SettingsWindow/.
#include "App/SettingsWindow/SettingsSection.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "App/SettingsWindow/SettingsWindowServices.h"

#include <QWidget>

#include <map>
#include <optional>

class QLabel;
class QScrollArea;
class SettingsSidebarRow;
class SettingsViewLab;
class SettingsViewModelLab;

// The settings window's one view: the sidebar of the eight pages on the left (270 wide inside 20 of
// padding, on the theme's control background, a 1-px separator along its right edge) and the
// selected page on the right (40/32 of padding on the theme's window background), headed by the
// page's title and subtitle. It draws its SettingsViewState and forwards input to it: a row's
// click selects the page; showing and hiding the window are the state's appear and disappear; the
// application's activation refreshes it. The "appTheme" preference colours it and redraws it on
// every change; the theme's accent tints the controls. Pages not built yet show their header only.
// Main thread.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(const SettingsWindowServices& services, SettingsSection initialSection, QWidget* parent = nullptr);
    // Over a state made elsewhere (tests give it fakes); the view takes it over, and the model lab
    // too when one is given (else it makes one without models).
    explicit SettingsView(
        SettingsViewState* state, QWidget* parent = nullptr, SettingsViewModelLab* modelLab = nullptr);

    SettingsViewState& state() const { return *state_; }
    // The transcription lab's controller and actions, made once with the view over the application
    // object's services; none over a state made elsewhere.
    SettingsViewLab* lab() const { return lab_; }
    // The Model Experiment page's state.
    SettingsViewModelLab& modelLab() const { return *modelLab_; }

    SettingsSidebarRow* row(SettingsSection section) const { return rows_.at(section); }
    QWidget* sidebar() const { return sidebar_; }
    QLabel* headerTitle() const { return headerTitle_; }
    QLabel* headerSubtitle() const { return headerSubtitle_; }
    QWidget* header() const { return header_; }
    // The page's column, below the header (its content comes with the page).
    QWidget* page(SettingsSection section) const { return pages_.at(section); }
    QScrollArea* detail() const { return detail_; }
    // The narrowest the view gets with every page whole: the sidebar, and the widest page's own
    // minimum with the column's margins and the scroll bar.
    int minimumWholeWidth() const;

    static constexpr int sidebarWidth = 270;
    static constexpr int sidebarPadding = 20;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SettingsView(
        const SettingsWindowServices& services, SettingsSection initialSection, SettingsViewLab* lab, QWidget* parent);
    SettingsView(SettingsViewLab* lab, SettingsViewState* state, QWidget* parent, SettingsViewModelLab* modelLab);
    static SettingsViewState* makeState(
        const SettingsWindowServices& services, SettingsSection initialSection, SettingsViewLab* lab);
    void build();
    void showSelectedSection();
    void applyTheme();

    SettingsViewLab* lab_ = nullptr;
    SettingsViewState* state_ = nullptr;
    SettingsViewModelLab* modelLab_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QScrollArea* detail_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerSubtitle_ = nullptr;
    std::map<SettingsSection, SettingsSidebarRow*> rows_;
    std::map<SettingsSection, QWidget*> pages_;
    // the page last shown: another one opens at its top
    std::optional<SettingsSection> shownSection_;
};
