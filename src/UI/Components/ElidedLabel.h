#pragma once
#include <QLabel>

// A one-line plain-text label that shortens a text wider than itself with an ellipsis (in the
// middle by default) instead of growing; `text()` and the accessible name keep the whole text.
// Main thread.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& objectName, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    // Sets the whole text (and the accessible name and tool tip).
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};
