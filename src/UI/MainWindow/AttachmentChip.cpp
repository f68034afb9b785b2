/*
 * Builds one chip as a row of glyph, shortened title and remove button, and paints its rounded
 * background by hand. The attachment is read only while the chip is being built, so a changed
 * attachment needs a new chip.
 */
#include "UI/MainWindow/AttachmentChip.h"

#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

AttachmentChip::AttachmentChip(const QAAttachment& attachment, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , title_(new QLabel)
    , remove_(new QToolButton)
{
    setObjectName(QStringLiteral("attachmentChip"));
    setAccessibleName(attachment.title);
    setToolTip(attachment.relativePath);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 4, 3);
    layout->setSpacing(4);

    auto* glyph = new QLabel(attachment.kindGlyph);
    glyph->setObjectName(QStringLiteral("attachmentGlyph"));
    layout->addWidget(glyph);

    QFont font = title_->font();
    font.setPointSizeF(11);
    title_->setFont(font);
    title_->setObjectName(QStringLiteral("attachmentTitle"));
    // Only the drawn text is shortened, measured with the font just set; the accessible names keep
    // the full title.
    title_->setText(QFontMetrics(font).elidedText(attachment.title, Qt::ElideMiddle, maximumTitleWidth));
    title_->setAccessibleName(attachment.title);
    layout->addWidget(title_);

    remove_->setObjectName(QStringLiteral("attachmentRemove"));
    remove_->setAccessibleName(QStringLiteral("Remove %1").arg(attachment.title));
    remove_->setAutoRaise(true);
    remove_->setIcon(SymbolIcon::icon(QStringLiteral("xmark")));
    remove_->setIconSize(QSize(9, 9));
    // An empty callback makes the click do nothing. The chip neither hides nor deletes itself:
    // taking it away is up to the callback.
    connect(remove_, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove) {
            onRemove();
        }
    });
    layout->addWidget(remove_);
}

void AttachmentChip::paintEvent(QPaintEvent*)
{
    // The fill is painted before the child widgets, so the glyph, title and button lie on top.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ThemeColors::systemOrange();
    fill.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}
