#pragma once
#include <QLabel>
#include <QStringList>

// A plain-text label that shortens a text wider than itself with an ellipsis (in the middle by
// default) instead of growing; `text()` and the accessible name keep the whole text. It takes one
// line, or up to `setMaximumLines` lines: wrapped at spaces, or anywhere in a text without them
// (Chinese, Japanese, a long address), the last line cut at its end with "…". Main thread.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(
        const QString& objectName, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    // Sets the whole text (and the accessible name and tool tip).
    void setFullText(const QString& text);
    // More than one line: the label is as tall as the lines its text needs at its width, at most
    // `lines` (one by default).
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }

    // The lines shown for `text` in `font` at `width`: at most `maximumLines`, the last ending in
    // "…" when the text goes on.
    static QStringList shownLines(const QString& text, const QFont& font, int width, int maximumLines);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return maximumLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
    int maximumLines_ = 1;
};
