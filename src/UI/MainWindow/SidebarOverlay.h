#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>

// A sidebar that the window is too narrow to hold beside its content, shown over it: a dimming
// layer over the whole of its parent, with the sidebar against the leading or trailing edge at
// its own width (never wider than the parent leaves). A click on the dimmed part or Escape
// dismisses it (`onDismiss`); the owner then takes the sidebar back. The layer follows its
// parent's size. Main thread.
class SidebarOverlay : public QWidget {
public:
    enum class Edge { leading, trailing };

    explicit SidebarOverlay(QWidget* parent);

    // Shows `panel` (reparented into the layer) against `edge`, `width` wide, and gives its first
    // control the keyboard focus. One at a time: the owner takes a panel shown before back first.
    void present(QWidget* panel, Edge edge, int width);
    // The panel shown, given back without a parent, and the layer hidden; none when nothing showed.
    QWidget* takePanel();
    QWidget* panel() const { return panel_; }
    Edge edge() const { return edge_; }
    bool isPresenting() const { return panel_ != nullptr; }

    std::function<void()> onDismiss;

    // The share of black over the content behind.
    static constexpr double dimming = 0.25;
    // The least of the content that stays in view beside a sidebar.
    static constexpr int uncoveredWidth = 48;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    void dismiss();

    QPointer<QWidget> panel_;
    Edge edge_ = Edge::leading;
    int width_ = 0;
};
