/*
 * A label that paints its own text so that it can be cut with an ellipsis, while QLabel keeps the
 * whole string. One line is elided in the chosen mode; several lines are broken by shownLines(),
 * which both the height calculation and the painting use, so the space reserved matches the lines
 * drawn.
 */
#include "UI/Components/ElidedLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

ElidedLabel::ElidedLabel(const QString& objectName, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , mode_(mode)
{
    setObjectName(objectName);
    setTextFormat(Qt::PlainText);
    // The width hint is ignored, so a long text never widens the layout; the label takes the width
    // it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == QLabel::text()) {
        return;
    }
    setText(text);
    setAccessibleName(text);
    setToolTip(text);
}

void ElidedLabel::setMaximumLines(int lines)
{
    maximumLines_ = std::max(1, lines);
    // Several lines need a height that follows the width, which a fixed vertical policy would not
    // allow to vary.
    setSizePolicy(QSizePolicy::Ignored, maximumLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QStringList ElidedLabel::shownLines(const QString& text, const QFont& font, int width, int maximumLines)
{
    const QFontMetrics metrics(font);
    if (width <= 0 || text.isEmpty()) {
        // Empty text still gives one empty line, so the result is never an empty list here.
        return { text.isEmpty() ? QString() : metrics.elidedText(text, Qt::ElideRight, std::max(width, 0)) };
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // With a maximum of 2, the first line is added as wrapped and the second takes all the
        // remaining text, elided. The maximum must be at least 1: at 0 this never matches and
        // every line is returned.
        if (lines.size() == maximumLines - 1) {
            // the last line shown holds the rest of the text, cut to fit
            const QString rest = text.mid(line.textStart()).simplified();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize ElidedLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}

QSize ElidedLabel::sizeHint() const
{
    const QSize oneLine = QLabel::sizeHint();
    if (maximumLines_ == 1) {
        return oneLine;
    }
    // The height hint is taken at the width of QLabel's own hint; the layout asks heightForWidth()
    // again for the real width.
    return { oneLine.width(), heightForWidth(oneLine.width()) };
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = int(shownLines(text(), font(), width - margins.left() - margins.right(), maximumLines_).size());
    // Three lines with a spacing of 16 and margins of 2 above and below give 52.
    return std::max(1, lines) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    // The active colours are used in an inactive window too; only a disabled label looks
    // different.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    if (maximumLines_ == 1) {
        painter.drawText(
            room, int(alignment()) | Qt::TextSingleLine, fontMetrics().elidedText(text(), mode_, room.width()));
        return;
    }
    const int step = fontMetrics().lineSpacing();
    int top = room.top();
    for (const QString& line : shownLines(text(), font(), room.width(), maximumLines_)) {
        // Only the horizontal alignment applies here, because the lines are stacked from the top
        // of the contents.
        painter.drawText(QRect(room.left(), top, room.width(), step),
            int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += step;
    }
}
