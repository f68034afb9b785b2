#pragma once
#include <QWidget>

#include <functional>

class HomeTabView;
class MeetingWindowState;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QToolButton;
class TabChip;

// The tab strip across the top of the main window's centre column, over the window state: the
// sidebar button, a short rule, a row of chips (Home, the meeting tabs, the index tabs, then the
// plus menu) whose titles shorten when room is short and which then scrolls sideways (wheel, the
// arrows that show at its ends while chips lie out of view, and to the selected chip), and the
// models-sidebar button at the far end. Every chip press
// saves the selected meeting tab first (saveActiveTab), then selects its surface. The strip keeps
// no state of its own: it is rebuilt from the window state on every change. Its colours come
// from the stored "appTheme", read at each paint. Main thread.
class FileTabBar : public QWidget {
public:
    explicit FileTabBar(MeetingWindowState& state, QWidget* parent = nullptr);

    // The plus menu's "New reader…".
    std::function<void()> onNewReader;
    // When set, a click on a sidebar button (`models` for the right one) goes to it instead of
    // flipping the window state's flag, and `sideShown` says whether that sidebar shows now (for
    // the button's picture and words); the owner calls `updateSideButtons` when that changes.
    std::function<void(bool models)> onSideButton;
    std::function<bool(bool models)> sideShown;
    void updateSideButtons();

    QList<TabChip*> chips() const;
    QToolButton* sidebarButton() const { return sidebarButton_; }
    QToolButton* modelsButton() const { return modelsButton_; }
    QToolButton* plusButton() const { return plusButton_; }
    QMenu* plusMenu() const { return plusMenu_; }
    // Shown only while the chips' row is wider than its room; each enabled while chips lie out of
    // view on its side, and a click brings the next of them into view.
    QToolButton* scrollLeftButton() const { return scrollLeft_; }
    QToolButton* scrollRightButton() const { return scrollRight_; }

    // The strip's fill opacity: 0.5 under the "current" theme, 1.0 under any other.
    static double backgroundOpacity(const QString& storedThemeID);
    static QString sidebarToolTip(bool shown)
    {
        return shown ? QStringLiteral("Hide sidebar") : QStringLiteral("Show sidebar");
    }
    static QString modelsToolTip(bool shown)
    {
        return shown ? QStringLiteral("Hide models") : QStringLiteral("Show models");
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A new palette (a skin, a dark desktop) recolours the strip's pictures.
    void changeEvent(QEvent* event) override;
    // A new width keeps the selected chip in view.
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildChips();
    void updateSelection();
    // Scrolls the chips' row so that the selected chip is in view.
    void showActiveChip();
    void updateScrollButtons();
    // Brings the first chip (or the plus menu) that is not wholly in view on that side into view.
    void scrollOneChip(bool towardsEnd);
    void addChip(TabChip* chip);

    MeetingWindowState* state_;
    QToolButton* sidebarButton_;
    QToolButton* modelsButton_;
    QToolButton* plusButton_;
    QMenu* plusMenu_;
    QToolButton* scrollLeft_;
    QToolButton* scrollRight_;
    QScrollArea* scroller_ = nullptr;
    QWidget* chipRow_;
    QHBoxLayout* chipLayout_;
    QList<TabChip*> chips_;
};
