#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

class BlockKeyboardTextEditor;

// The small widgets the generated page view is drawn with. Main thread.
namespace pageviewparts {

// The desktop's font at `pixels` and `weight`.
QFont pageFont(int pixels, QFont::Weight weight = QFont::Normal);
QColor secondaryTextColor();
void setTextColor(QWidget* widget, const QColor& color);
// A rounded background of `color` at `opacity` behind the widget's children.
void setPanelColor(QWidget* widget, const QColor& color, qreal opacity, int radius);

// A button drawn as its children (a layout of labels) on the panel colour it was given.
class PanelButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-line label that shortens its text in the middle to the width it has.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// A link inside a line of text: its title in blue in the line's font, nothing else drawn.
class InlineLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    InlineLinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One block in reading mode: its drawing, the "Saved" badge in the top-right corner, and a click
// anywhere on it (links aside).
class ReadingBlock : public QWidget {
    Q_OBJECT
public:
    explicit ReadingBlock(QWidget* content, QWidget* parent = nullptr);
    void setBadgeVisible(bool visible);
    QLabel* badge() const { return badge_; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A click on selectable text (code) that selected nothing counts as a click on the block.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeBadge();
    QLabel* badge_;
    bool pressed_ = false;
};

// The block in edit mode: the editor on the text background, the orange border and the "Editing"
// tag on its top edge.
class EditingBlock : public QWidget {
    Q_OBJECT
public:
    explicit EditingBlock(BlockKeyboardTextEditor* editor, QWidget* parent = nullptr);
    BlockKeyboardTextEditor* editor() const { return editor_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect innerRect() const;
    BlockKeyboardTextEditor* editor_;
    QLabel* tag_;
};

} // namespace pageviewparts
