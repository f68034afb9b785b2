// The app's own pictures as the windows draw them: the icon at every size of the theme and the
// mascot at every size the windows show it, with pictures of both for a reviewer.
#include "UI/Components/AppArtwork.h"

#include "ArtworkProbe.h"
#include "Screenshots.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using artworkprobe::holdsOrange;

// The pictures side by side at their own size, on a light and on a dark ground.
QPixmap sheetOf(const QList<QPixmap>& pictures)
{
    int width = 8;
    int height = 0;
    for (const QPixmap& picture : pictures) {
        width += int(picture.deviceIndependentSize().width()) + 8;
        height = std::max(height, int(picture.deviceIndependentSize().height()));
    }
    QPixmap sheet(width, 2 * (height + 16));
    QPainter painter(&sheet);
    painter.fillRect(0, 0, width, height + 16, QColor(0xEC, 0xEC, 0xEC));
    painter.fillRect(0, height + 16, width, height + 16, QColor(0x1E, 0x1E, 0x1E));
    for (const int top : { 8, height + 24 }) {
        int x = 8;
        for (const QPixmap& picture : pictures) {
            painter.drawPixmap(x, top, picture);
            x += int(picture.deviceIndependentSize().width()) + 8;
        }
    }
    return sheet;
}

} // namespace

TEST(AppArtwork, TheIconCarriesEveryThemeSizeDrawnForThatSize)
{
    const QIcon icon = AppArtwork::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    QList<int> sizes;
    for (const QSize& size : icon.availableSizes()) {
        sizes << size.width();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, AppArtwork::iconSizes());
    QList<QPixmap> shown;
    for (const int size : AppArtwork::iconSizes()) {
        SCOPED_TRACE(size);
        const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
        ASSERT_EQ(pixmap.size(), QSize(size, size));
        const QImage image = pixmap.toImage();
        EXPECT_TRUE(holdsOrange(image));
        // the rounded tile leaves the corners clear, the middle is drawn
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(size / 2, size / 2).alpha(), 255);
        shown << pixmap;
    }
    EXPECT_TRUE(saveScreenshot(sheetOf(shown), QStringLiteral("AppArtwork-icon")));
    EXPECT_TRUE(saveScreenshot(sheetOf({ icon.pixmap(16, 16), icon.pixmap(32, 32), icon.pixmap(256, 256) }),
        QStringLiteral("AppArtwork-icon-16-32-256")));
}

TEST(AppArtwork, TheMascotIsDrawnAtEverySizeTheWindowsShowIt)
{
    // "Send to Zo" 14, the console's title bar 20, the bubble 24/28/40/64, the strip 30, the
    // console's header 58/92
    const QList<int> sizes { 14, 20, 24, 28, 30, 40, 58, 64, 92 };
    QList<QPixmap> shown;
    for (const qreal ratio : { 1.0, 2.0 }) {
        for (const int size : sizes) {
            SCOPED_TRACE(QStringLiteral("%1 px at %2").arg(size).arg(ratio).toStdString());
            const QPixmap mascot = AppArtwork::mascot(size, ratio);
            ASSERT_FALSE(mascot.isNull());
            EXPECT_EQ(mascot.deviceIndependentSize(), QSizeF(size, size));
            EXPECT_EQ(mascot.size(), QSize(size, size) * ratio);
            const QImage image = mascot.toImage();
            EXPECT_TRUE(holdsOrange(image));
            EXPECT_EQ(image.pixelColor(0, image.height() - 1).alpha(), 0) << "drawn on a clear ground";
            if (ratio == 1.0) {
                shown << mascot;
            }
        }
    }
    EXPECT_TRUE(saveScreenshot(sheetOf(shown), QStringLiteral("AppArtwork-mascot")));
}

TEST(AppArtwork, AMissingOrBrokenPictureGivesNothingToDraw)
{
    {
        const AppArtwork::Testing::WithoutMascot missing;
        EXPECT_TRUE(AppArtwork::mascot(24, 1.0).isNull());
    }
    EXPECT_FALSE(AppArtwork::mascot(24, 1.0).isNull());
    QTemporaryDir dir;
    const QString notSvg = dir.filePath(QStringLiteral("broken.svg"));
    QFile file(notSvg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_TRUE(AppArtwork::render(notSvg, 32).isNull());
    EXPECT_TRUE(AppArtwork::render(dir.filePath(QStringLiteral("missing.svg")), 32).isNull());
    EXPECT_TRUE(AppArtwork::render(AppArtwork::iconResource, 0).isNull());
}
