#pragma once
#include <QWidget>

#include <functional>

class HomeTabView;
class MeetingWindowState;
class QHBoxLayout;
class QMenu;
class QToolButton;
class TabChip;

// The tab strip across the top of the main window's centre column, over the window state: the
// sidebar button, a short rule, a row of chips (Home, the meeting tabs, the index tabs, then the
// plus menu) whose titles shorten when room is short and which then scrolls sideways (wheel, and
// to the selected chip), and the models-sidebar button at the far end. Every chip press
// saves the selected meeting tab first (saveActiveTab), then selects its surface. The strip keeps
// no state of its own: it is rebuilt from the window state on every change. Its colours come
// from the stored "appTheme", read at each paint. Main thread.
class FileTabBar : public QWidget {
public:
    explicit FileTabBar(MeetingWindowState& state, QWidget* parent = nullptr);

    // The plus menu's "New reader…".
    std::function<void()> onNewReader;

    QList<TabChip*> chips() const;
    QToolButton* sidebarButton() const { return sidebarButton_; }
    QToolButton* modelsButton() const { return modelsButton_; }
    QToolButton* plusButton() const { return plusButton_; }
    QMenu* plusMenu() const { return plusMenu_; }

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

private:
    void rebuildChips();
    void updateSelection();
    // Scrolls the chips' row so that the selected chip is in view.
    void showActiveChip();
    void updateSideButtons();
    void addChip(TabChip* chip);

    MeetingWindowState* state_;
    QToolButton* sidebarButton_;
    QToolButton* modelsButton_;
    QToolButton* plusButton_;
    QMenu* plusMenu_;
    QWidget* chipRow_;
    QHBoxLayout* chipLayout_;
    QList<TabChip*> chips_;
};
