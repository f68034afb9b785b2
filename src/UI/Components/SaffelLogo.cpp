#include "UI/Components/SaffelLogo.h"

#include <QFile>
#include <QImage>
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
    return QFile::exists(imageResource);
}

int SaffelLogo::emojiPixelSize() const
{
    return std::max(1, int(std::lround(0.7 * size_)));
}

void SaffelLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (drawsImage()) {
        const QImage image(imageResource);
        if (!image.isNull()) {
            const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            painter.drawImage(target, image);
            return;
        }
    }
    QFont font = this->font();
    font.setPixelSize(emojiPixelSize());
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, emoji);
}
