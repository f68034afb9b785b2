/*
 * Paints a fixed square with the picture from `AppArtwork::mascot`, asked for on each paint at the
 * widget's current device pixel ratio, and draws the emoji as centred text when that picture is
 * null.
 */
#include "UI/Components/SaffelLogo.h"

#include "UI/Components/AppArtwork.h"

#include <QPainter>

#include <cmath>

SaffelLogo::SaffelLogo(int size, QWidget* parent)
    : QWidget(parent)
    , size_(size)
{
    setObjectName(QStringLiteral("saffelLogo"));
    setAccessibleName(QStringLiteral("Vornt Saffel"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool SaffelLogo::drawsImage() const
{
    return !AppArtwork::mascot(size_, 1.0).isNull();
}

int SaffelLogo::emojiPixelSize() const
{
    // Rounded to whole pixels, so size 24 gives 16.8 and then 17; the floor of 1 is needed because
    // QFont::setPixelSize refuses 0.
    return std::max(1, int(std::lround(0.7 * size_)));
}

void SaffelLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const QPixmap picture = AppArtwork::mascot(size_, devicePixelRatioF()); !picture.isNull()) {
        painter.drawPixmap(QRectF(0, 0, size_, size_), picture, QRectF(picture.rect()));
        return;
    }
    QFont font = this->font();
    font.setPixelSize(emojiPixelSize());
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, emoji);
}
