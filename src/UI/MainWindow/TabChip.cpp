/*
 * Draws one tab and turns a complete left click on it into a selection. setActive() is the one
 * place where a change of state reaches the title's colour and least width, the close button's
 * opacity, the derived chip's hook and the repaint. The least width depends on both the state and
 * the title, so setTitle() works it out again as well.
 */
#include "UI/MainWindow/TabChip.h"

#include "UI/Components/ElidedLabel.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

TabChip::TabChip(const QString& objectName, bool closable, QWidget* parent)
    : QWidget(parent)
    , row_(new QHBoxLayout(this))
    , title_(new ElidedLabel(QStringLiteral("tabTitle"), Qt::ElideRight))
{
    setObjectName(objectName);
    setAttribute(Qt::WA_Hover, false);
    row_->setSpacing(6);
    row_->setContentsMargins(12, 7, 12, 7);
    QFont font = title_->font();
    font.setPixelSize(12);
    title_->setFont(font);
    // the whole title while the strip has room; shortened with "…" down to a few letters when
    // many tabs share it, so that every chip and its close button stay on screen
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setMinimumWidth(minimumTitleWidth);
    row_->addWidget(title_);
    if (closable) {
        close_ = new QToolButton;
        close_->setObjectName(QStringLiteral("closeTabButton"));
        close_->setAccessibleName(QStringLiteral("Close"));
        close_->setToolTip(QStringLiteral("Close"));
        close_->setAutoRaise(true);
        close_->setIconSize(QSize(8, 8));
        tintCloseButton();
        // setActive() casts the button's graphics effect back to this type without a check, so the
        // button must keep this effect.
        close_->setGraphicsEffect(new QGraphicsOpacityEffect(close_));
        row_->addWidget(close_);
        connect(close_, &QToolButton::clicked, this, [this] {
            if (onClose) {
                onClose();
            }
        });
    }
    // Applies the inactive look through the usual path. While this constructor runs,
    // activeChanged() resolves to the empty version here, so a derived chip's override is not
    // reached by this call.
    setActive(false);
}

void TabChip::setActive(bool active)
{
    active_ = active;
    updateTitleMinimum();
    title_->setForegroundRole(active ? QPalette::WindowText : QPalette::PlaceholderText);
    if (close_ != nullptr) {
        static_cast<QGraphicsOpacityEffect*>(close_->graphicsEffect())->setOpacity(closeButtonOpacity(active));
    }
    activeChanged();
    update();
}

void TabChip::updateTitleMinimum()
{
    // A short title is not stretched to the limit: on the active chip a size hint of 60 gives a
    // minimum of 60, and one of 200 gives 96.
    title_->setMinimumWidth(
        std::min(active_ ? activeMinimumTitleWidth : minimumTitleWidth, title_->sizeHint().width()));
}

void TabChip::tintCloseButton()
{
    // the cross in the text colour (its opacity makes it quiet), so that it shows on a dark
    // palette and a skin as it does on a light one
    if (close_ != nullptr) {
        close_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("xmark"), palette().color(QPalette::WindowText), 8)));
    }
}

void TabChip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The cross is a picture already drawn in the old text colour, so a new palette alone would
    // not change it.
    if (event->type() == QEvent::PaletteChange) {
        tintCloseButton();
    }
}

void TabChip::setTitle(const QString& title)
{
    title_->setFullText(title);
    updateTitleMinimum();
    setAccessibleName(title);
}

QLabel* TabChip::titleLabel() const
{
    return title_;
}

QString TabChip::title() const
{
    return title_->text();
}

void TabChip::paintEvent(QPaintEvent*)
{
    if (!active_) {
        return;
    }
    QPainter painter(this);
    // An inactive chip returns before this and paints nothing, so whatever lies behind the strip
    // shows through.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.fillRect(QRect(0, height() - 2, width(), 2), ThemeColors::systemOrange());
}

void TabChip::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button during a left press clears the mark, so the left release that
    // follows no longer selects.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TabChip::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go outside the chip cancels the click.
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The callback comes last, with the press cleared and the event accepted, so no member is used
    // after it returns.
    if (tapped && onSelect) {
        onSelect();
    }
}
