#pragma once
#include <QWidget>

#include <functional>

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QToolButton;

// What the tab strip's three chips share: a row (spacing 6, padded 12 by 7) that is the whole
// hit area, the desktop's text background and a 2-px orange bar along the bottom while active, a
// title on one line (shortened with "…" when the strip is short of room, never below
// `minimumTitleWidth`, the active chip's never below `activeMinimumTitleWidth`), and for closable chips a close button
// drawn at full opacity on the active chip and at half opacity on the others. A press and release inside the chip calls
// `onSelect`. Main thread.
class TabChip : public QWidget {
public:
    TabChip(const QString& objectName, bool closable, QWidget* parent = nullptr);

    bool isActive() const { return active_; }
    void setActive(bool active);
    void setTitle(const QString& title);
    QString title() const;
    QToolButton* closeButton() const { return close_; }
    // The close button's opacity: 1.0 when active, 0.5 otherwise.
    static double closeButtonOpacity(bool active) { return active ? 1.0 : 0.5; }
    // The narrowest a title gets when the chips share a short strip; the active chip's title keeps
    // up to `activeMinimumTitleWidth` (the strip scrolls to it).
    static constexpr int minimumTitleWidth = 40;
    static constexpr int activeMinimumTitleWidth = 96;

    std::function<void()> onSelect;
    std::function<void()> onClose;

protected:
    QHBoxLayout* row() const { return row_; }
    // Each chip recolours its own picture and title on a change of `active`.
    virtual void activeChanged() { }
    QLabel* titleLabel() const;

    void paintEvent(QPaintEvent* event) override;
    // A new palette recolours the close button's cross.
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void tintCloseButton();
    void updateTitleMinimum();

    QHBoxLayout* row_;
    ElidedLabel* title_;
    QToolButton* close_ = nullptr;
    bool active_ = false;
    bool pressed_ = false;
};
