/*
 * Draws SVG resources at exact pixel sizes. The window icon and the mascot both go through
 * render(), which answers a null image for whatever it cannot draw; the icon then falls back to
 * the theme and the mascot to a null pixmap. Finished mascots stay in a static cache for the life
 * of the process.
 */
#include "UI/Components/AppArtwork.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

bool mascotHiddenForTesting = false;

} // namespace

const QList<int>& AppArtwork::iconSizes()
{
    static const QList<int> sizes { 16, 22, 24, 32, 48, 64, 128, 256 };
    return sizes;
}

QImage AppArtwork::render(const QString& svgPath, int pixelSize)
{
    if (pixelSize <= 0) {
        return {};
    }
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The view box is scaled as a whole and then centred: one of 100 by 200 at 64 pixels becomes
    // 32 by 64, drawn 16 pixels from the left.
    const QSizeF fitted = renderer.viewBoxF().size().scaled(QSizeF(pixelSize, pixelSize), Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(
        &painter, QRectF(QPointF((pixelSize - fitted.width()) / 2, (pixelSize - fitted.height()) / 2), fitted));
    return image;
}

QIcon AppArtwork::applicationIcon()
{
    QIcon icon;
    for (const int size : iconSizes()) {
        const QImage image = render(iconResource, size);
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    if (icon.isNull()) {
        return QIcon::fromTheme(iconName);
    }
    return icon;
}

QPixmap AppArtwork::mascot(int size, qreal devicePixelRatio)
{
    // Checked before the cache, so a mascot drawn earlier is hidden too.
    if (mascotHiddenForTesting || size <= 0) {
        return {};
    }
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int pixels = int(std::ceil(size * ratio));
    // drawn once per size: the bubble and the console repaint often
    static QHash<int, QPixmap> rendered;
    // The key is physical pixels, so size 20 at ratio 2 and size 40 at ratio 1 share one entry.
    // The ratio is set on the copy handed out, never on the entry.
    const auto found = rendered.constFind(pixels);
    QPixmap picture;
    if (found != rendered.constEnd()) {
        picture = *found;
    } else {
        const QImage image = render(mascotResource, pixels);
        if (image.isNull()) {
            return {};
        }
        picture = QPixmap::fromImage(image);
        rendered.insert(pixels, picture);
    }
    picture.setDevicePixelRatio(ratio);
    return picture;
}

AppArtwork::Testing::WithoutMascot::WithoutMascot()
{
    mascotHiddenForTesting = true;
}

AppArtwork::Testing::WithoutMascot::~WithoutMascot()
{
    mascotHiddenForTesting = false;
}
