#pragma once
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
struct CommandKItem;

// One row of the quick-search list: the section's symbol, the title with the subtitle under it
// and, while selected, the "return" symbol, on an orange background (18%) while selected. The
// whole rectangle takes clicks and hover; it never takes the keyboard focus. Main thread.
class CommandKResultRow : public QWidget {
public:
    CommandKResultRow(const CommandKItem& item, const QString& symbol, QWidget* parent = nullptr);

    // Shows another item (the row is kept from one answer to the next); unselected.
    void setItem(const CommandKItem& item, const QString& symbol);

    const QString& itemID() const { return itemID_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // The pointer entered the row (at that global position).
    std::function<void(const QPoint&)> onHover;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void paintSymbols();

    QString itemID_;
    QString symbol_;
    bool selected_ = false;
    bool pressed_ = false;
    QLabel* symbolLabel_;
    QLabel* returnLabel_;
    QLabel* title_;
    QLabel* subtitle_;
};
