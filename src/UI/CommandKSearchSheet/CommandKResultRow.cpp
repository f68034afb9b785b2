/*
 * Shows one search result as a row of labels and reports hover and click through two callbacks its
 * owner sets. The labels let the mouse through, so the row itself gets the events and a click
 * counts anywhere on its rectangle. Selection shows in two places, the tint from paintEvent and
 * the symbols from paintSymbols, so a change of selected_ needs both a repaint and new pixmaps.
 * Rows are reused: setItem swaps the content and clears the selection and any press, but leaves
 * the callbacks as they were, so the owner must replace those with the item.
 */
#include "UI/CommandKSearchSheet/CommandKResultRow.h"

#include "MainWindow/CommandKItem.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QLabel* commandKRowText(const QString& objectName, const QString& text, double points, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    // An invalid colour, as the title passes, keeps the palette's own text colour.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The selected row's background: orange at 18 %.
QColor selectedTint()
{
    QColor orange = ThemeColors::systemOrange();
    orange.setAlphaF(0.18f);
    return orange;
}

} // namespace

CommandKResultRow::CommandKResultRow(const CommandKItem& item, const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , itemID_(item.id)
    , symbol_(symbol)
    , symbolLabel_(new QLabel)
    , returnLabel_(new QLabel)
{
    setObjectName(QStringLiteral("commandKResultRow"));
    setAccessibleName(item.title);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);

    symbolLabel_->setObjectName(QStringLiteral("commandKRowSymbol"));
    symbolLabel_->setFixedWidth(16);
    symbolLabel_->setAlignment(Qt::AlignCenter);
    symbolLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    returnLabel_->setObjectName(QStringLiteral("commandKRowReturn"));
    returnLabel_->setAccessibleName(QStringLiteral("return"));
    returnLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    title_ = commandKRowText(QStringLiteral("commandKRowTitle"), item.title, 13, QColor());
    // the quiet text, in a shade that reads on the row and on the selected row's tint
    const QColor ground = palette().color(QPalette::Window);
    const QColor quiet = ThemeColors::readableOver(
        palette().color(QPalette::PlaceholderText), { ground, ThemeColors::over(selectedTint(), ground) }, 4.6);
    subtitle_ = commandKRowText(QStringLiteral("commandKRowSubtitle"), item.subtitle.value_or(QString()), 11, quiet);
    // Only a missing subtitle hides the label and gives up its line; one that is present but empty
    // still takes its place.
    subtitle_->setVisible(item.subtitle.has_value());
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    row->addWidget(symbolLabel_, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(returnLabel_, 0, Qt::AlignVCenter);
    paintSymbols();
}

void CommandKResultRow::setItem(const CommandKItem& item, const QString& symbol)
{
    itemID_ = item.id;
    setAccessibleName(item.title);
    title_->setText(item.title);
    subtitle_->setText(item.subtitle.value_or(QString()));
    subtitle_->setVisible(item.subtitle.has_value());
    // A press begun on the old item must not end as a click on the new one.
    pressed_ = false;
    // Worked out before selected_ is cleared: a row that was selected must lose its tint and
    // strong symbol even when the symbol stays the same. An unselected row with the same symbol
    // skips the drawing.
    const bool changed = selected_ || symbol_ != symbol;
    selected_ = false;
    symbol_ = symbol;
    if (changed) {
        paintSymbols();
        update();
    }
}

void CommandKResultRow::setSelected(bool selected)
{
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    paintSymbols();
    update();
}

void CommandKResultRow::paintSymbols()
{
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    symbolLabel_->setPixmap(SymbolIcon::tinted(symbol_, selected_ ? primary : secondary, 12));
    returnLabel_->setPixmap(SymbolIcon::tinted(QStringLiteral("return"), secondary, 10));
    // While hidden, the return symbol takes no room in the layout and the texts get its width.
    returnLabel_->setVisible(selected_);
}

void CommandKResultRow::paintEvent(QPaintEvent*)
{
    if (!selected_) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), selectedTint());
}

void CommandKResultRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Runs on entry only, not on moves inside the row. The global position lets the owner tell a
    // moving pointer from a row that moved under a still one.
    if (onHover) {
        onHover(event->globalPosition().toPoint());
    }
}

void CommandKResultRow::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button during a left press clears the flag, so that press no longer counts
    // as a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CommandKResultRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left button pressed and released on this row; dragging off the row before
    // letting go cancels it.
    const bool clicked = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (clicked && onClick) {
        onClick();
    }
}
