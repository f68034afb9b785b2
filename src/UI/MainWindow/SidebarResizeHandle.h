#pragma once
#include <QWidget>

#include <functional>

// A resize handle between a sidebar and the centre column: 3 px wide, full height, filled with the
// theme's separator colour, with the left-right resize cursor while the pointer is over it. A drag
// reports the pointer's horizontal offset from the handle on every move; the owner adds it to the
// sidebar's width (the handle then moves with the edge, so the edge follows the pointer).
// Main thread.
class SidebarResizeHandle : public QWidget {
public:
    explicit SidebarResizeHandle(const QString& objectName, QWidget* parent = nullptr);
    static constexpr int thickness = 3;

    std::function<void(int translation)> onDrag;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    int grabX_ = 0;
};
