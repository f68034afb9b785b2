/*
 * Provides the fonts, colours and small widgets from which a page's blocks are drawn and clicked.
 * A block is wrapped either in a reading frame, which turns a full left click into `clicked`, or
 * in an editing frame, which paints a border round the editor it is given. The badge and the tag
 * on these frames lie outside the layouts, so resize handlers place them by hand. Colours are read
 * from the application palette, some when a widget is built and others on each paint.
 */
#include "UI/MainWindow/GeneratedWikiPageViewParts.h"

#include "UI/MainWindow/BlockKeyboardTextEditor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace pageviewparts {

namespace {
// Both are opaque; each use that needs a tint copies the colour and sets its own alpha.
const QColor pageOrange(255, 149, 0);
const QColor pageGreen(52, 199, 89);
} // namespace

QFont pageFont(int pixels, QFont::Weight weight)
{
    // Family and style follow the desktop, but the size is in pixels and so ignores the desktop's
    // point size.
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor secondaryTextColor()
{
    QColor text = QApplication::palette().color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    return text;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Labels draw with the first role, buttons with the second and text fields with the third, so
    // one call suits any of them.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setPanelColor(QWidget* widget, const QColor& color, qreal opacity, int radius)
{
    QColor fill = color;
    fill.setAlphaF(float(opacity));
    widget->setAttribute(Qt::WA_StyledBackground);
    // The `#name` selector keeps the background off the children, so the widget needs its object
    // name before the call and must keep it. The call replaces any earlier style sheet. An opacity
    // of 0.08 is written as alpha 14 in hexadecimal, ahead of the colour.
    widget->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                              .arg(widget->objectName(), fill.name(QColor::HexArgb))
                              .arg(radius));
}

PanelButton::PanelButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
}

void PanelButton::paintEvent(QPaintEvent*)
{
    // Draws only the style sheet's background; the child labels paint themselves on top
    // afterwards.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // With the width ignored, the layout sizes the label from the space there is. Otherwise a
    // shortened text would ask for only its own width and could not grow back.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setText(const QString& text)
{
    // The full text is kept so that a wider label can show more of it again. This method hides the
    // base one, which is not virtual: text set through a `QLabel` pointer misses `full_` and is
    // overwritten at the next resize.
    full_ = text;
    elide();
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return QSize(20, QLabel::minimumSizeHint().height());
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::elide()
{
    // Calls the base `setText` on purpose, as the class's own would store the shortened text and
    // call `elide` again without end. The floor of 20 matches `minimumSizeHint`.
    QLabel::setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(20, contentsRect().width())));
}

InlineLinkButton::InlineLinkButton(const QString& title, const QFont& font, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

QSize InlineLinkButton::sizeHint() const
{
    // Exactly the text's size with no margin, so a link sits in a line like any other word.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()), metrics.height());
}

void InlineLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(QColor(0, 122, 255));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    }
}

ReadingBlock::ReadingBlock(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , badge_(new QLabel(QStringLiteral("Saved"), this))
{
    setObjectName(QStringLiteral("pageBlock"));
    // Taking the focus on a press ends an open editor (its commit) before this block opens.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 3, 2, 3);
    layout->setSpacing(0);
    layout->addWidget(content);
    badge_->setObjectName(QStringLiteral("savedBadge"));
    badge_->setFont(pageFont(10, QFont::DemiBold));
    // The badge has a parent but is not in the layout, so showing it does not move the content.
    QColor background = pageGreen;
    background.setAlphaF(0.12f);
    badge_->setStyleSheet(
        QStringLiteral("QLabel#savedBadge { color: %1; background: %2; padding: 3px 7px; border-radius: 9px; }")
            .arg(pageGreen.name(), background.name(QColor::HexArgb)));
    badge_->adjustSize();
    badge_->hide();
    // `findChildren` leaves out `content` itself, which for a code block is the label in question,
    // hence the extra check. Labels added to the content later are not watched.
    QList<QLabel*> labels = content->findChildren<QLabel*>();
    if (auto* label = qobject_cast<QLabel*>(content)) {
        labels.append(label);
    }
    for (QLabel* label : std::as_const(labels)) {
        if (label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) {
            label->installEventFilter(this);
        }
    }
}

bool ReadingBlock::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = qobject_cast<QLabel*>(watched);
        const auto* release = static_cast<QMouseEvent*>(event);
        // The filter runs before the label handles the release, so a selection made by dragging is
        // still there and stops the click. The event then goes on to the label as usual.
        if (label != nullptr && release->button() == Qt::LeftButton && !label->hasSelectedText()
            && label->rect().contains(release->position().toPoint())) {
            Q_EMIT clicked();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReadingBlock::setBadgeVisible(bool visible)
{
    if (visible) {
        placeBadge();
        // The badge was created before the content joined the block, so it lies beneath it until
        // raised.
        badge_->raise();
    }
    badge_->setVisible(visible);
}

void ReadingBlock::placeBadge()
{
    badge_->adjustSize();
    badge_->move(width() - badge_->width(), 0);
}

void ReadingBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

void ReadingBlock::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ReadingBlock::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left button pressed on the block and released inside it; dragging out
    // before letting go cancels it. `pressed_` is cleared before the signal, so a slot finds the
    // block at rest.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) {
        Q_EMIT clicked();
    }
}

EditingBlock::EditingBlock(BlockKeyboardTextEditor* editor, QWidget* parent)
    : QWidget(parent)
    , editor_(editor)
    , tag_(new QLabel(QStringLiteral("Editing")))
{
    setObjectName(QStringLiteral("editingBlock"));
    auto* layout = new QVBoxLayout(this);
    // 6 around the editor's panel, 10 inside it.
    layout->setContentsMargins(16, 16, 16, 16);
    // The layout makes the editor a child of this block, so it is destroyed with it unless moved
    // out first.
    layout->addWidget(editor_);
    tag_->setParent(this);
    tag_->setObjectName(QStringLiteral("editingTag"));
    tag_->setFont(pageFont(10, QFont::DemiBold));
    // The tag's background is the opaque window colour, which hides the border line running behind
    // it.
    tag_->setStyleSheet(
        QStringLiteral("QLabel#editingTag { color: %1; background: %2; padding: 3px 7px; border-radius: 9px; }")
            .arg(pageOrange.name(), QApplication::palette().color(QPalette::Window).name()));
    tag_->adjustSize();
    tag_->raise();
}

QRect EditingBlock::innerRect() const
{
    // A block of 300 by 100 gives 288 by 88 at (6, 6). Tag and painting both start from this
    // rectangle, so they move together.
    return rect().adjusted(6, 6, -6, -6);
}

void EditingBlock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The left edge comes to 6 + 10 = 16, the layout's margin, which lines the tag up with the
    // editor.
    tag_->move(innerRect().left() + 10, innerRect().top() - tag_->height() / 2);
}

void EditingBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = pageOrange;
    wash.setAlphaF(0.04f);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(outer, wash);
    QColor field = QApplication::palette().color(QPalette::Base);
    field.setAlphaF(0.35f);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(innerRect()), 6, 6);
    painter.fillPath(inner, field);
    QColor border = pageOrange;
    border.setAlphaF(0.85f);
    painter.setPen(QPen(border, 1.5));
    // Half the 1.5 pen width is taken off each side, so the stroke stays within the inner
    // rectangle.
    painter.drawRoundedRect(QRectF(innerRect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
}

} // namespace pageviewparts
