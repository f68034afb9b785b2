// Symbol names to pictures: the theme's icon where the table names one, a drawn one otherwise.
#include "UI/Components/SymbolIcon.h"

#include "Indexing/WikiKindSpec.h"
#include "Screenshots.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Counts every pixel that is not fully transparent, so faint edge pixels count too. A result of 0
// means that nothing was drawn, or that the image is null.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

// Icon lookups without any icon theme on disk, for one test.
struct NoIconThemes {
    // The members are initialised before the constructor's body runs, so the old search paths are
    // saved before they are replaced. The folder is removed only after the destructor has put them
    // back.
    QTemporaryDir emptyFolder;
    QStringList savedPaths = QIcon::themeSearchPaths();
    NoIconThemes() { QIcon::setThemeSearchPaths({ emptyFolder.path() }); }
    ~NoIconThemes() { QIcon::setThemeSearchPaths(savedPaths); }
};

// The icon state of an app on a desktop that names no icon theme (no platform theme, no theme name:
// Qt's "hicolor" for both), whose first lookup is a plain theme icon, as the tray's microphone is.
struct DesktopWithoutIconThemeAfterAnEarlyLookup {
    // Both values are read before the constructor's body changes anything, so the destructor can
    // restore the state the test started with.
    QString savedFallback = QIcon::fallbackThemeName();
    QStringList savedPaths = QIcon::themeSearchPaths();
    DesktopWithoutIconThemeAfterAnEarlyLookup()
    {
        QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
        QIcon::setThemeSearchPaths(savedPaths); // forgets the themes read so far, as a fresh start
        (void)QIcon::fromTheme(QStringLiteral("audio-input-microphone-symbolic")).pixmap(16, 16);
    }
    ~DesktopWithoutIconThemeAfterAnEarlyLookup()
    {
        QIcon::setFallbackThemeName(savedFallback);
        QIcon::setThemeSearchPaths(savedPaths);
    }
};

} // namespace

TEST(SymbolIcon, AnEarlyThemeLookupOnADesktopWithoutIconThemeStillGivesTheThemesPictures)
{
    // The situation under test exists only where the desktop names no theme or just "hicolor".
    // With any other theme the lookups would succeed for a different reason.
    if (QIcon::themeName() != QLatin1String("hicolor") && !QIcon::themeName().isEmpty()) {
        GTEST_SKIP() << "this desktop names the icon theme " << QIcon::themeName().toStdString();
    }
    // Must come before the first use of SymbolIcon here, because the early plain lookup in its
    // constructor is what the test is about.
    DesktopWithoutIconThemeAfterAnEarlyLookup desktop;
    const QStringList symbols = SymbolIcon::symbols();
    // Each 24-pixel picture takes a step of 28, which leaves a gap of 4. Ten symbols would need 10
    // * 28 + 4 = 284 pixels across, and the height is 4 + 24 + 4 = 32.
    QPixmap sheet(symbols.size() * 28 + 4, 32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int drawnStandIns = 0;
    for (int i = 0; i < symbols.size(); ++i) {
        const QPixmap shown = SymbolIcon::icon(symbols[i]).pixmap(24, 24);
        painter.drawPixmap(4 + i * 28, 4, shown);
        // A failed theme lookup still gives a picture, so a null check would not notice it. Only
        // equality with the drawn version reveals it.
        if (shown.toImage() == SymbolIcon::drawnIcon(symbols[i]).pixmap(24, 24).toImage()) {
            ++drawnStandIns;
            // Records the failure without leaving the loop, so every affected symbol is named and
            // the sheet is still completed and saved.
            ADD_FAILURE() << symbols[i].toStdString() << " is the drawn letter, not the theme's picture";
        }
    }
    // Painting has to end before the pixmap is read for saving.
    painter.end();
    EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("symbol-icons-after-early-lookup")));
    EXPECT_EQ(drawnStandIns, 0);
}

TEST(SymbolIcon, EveryTableNameIsAnIconOfTheInstalledTheme)
{
    // Comes first because this test also asks QIcon::fromTheme directly, not only through
    // SymbolIcon.
    SymbolIcon::useFallbackTheme();
    // With an empty table the loop would check nothing and the test would pass.
    ASSERT_FALSE(SymbolIcon::symbols().isEmpty());
    for (const QString& symbol : SymbolIcon::symbols()) {
        const QString name = SymbolIcon::themeIconName(symbol);
        ASSERT_FALSE(name.isEmpty()) << symbol.toStdString();
        const QIcon themed = QIcon::fromTheme(name);
        EXPECT_FALSE(themed.isNull()) << name.toStdString() << " is not in the icon theme";
        const QImage shown = SymbolIcon::icon(symbol).pixmap(32, 32).toImage();
        EXPECT_GT(opaquePixels(shown), 0) << symbol.toStdString();
        // the theme's picture, not the drawn stand-in
        EXPECT_NE(shown, SymbolIcon::drawnIcon(symbol).pixmap(32, 32).toImage()) << symbol.toStdString();
    }
}

TEST(SymbolIcon, WithoutAnIconThemeEverySymbolIsDrawn)
{
    // Restores the search paths when the test ends, even if an ASSERT leaves it early, so later
    // tests find their themes again.
    NoIconThemes noThemes;
    QStringList symbols = SymbolIcon::symbols();
    // An unknown name and a null string are added to the table's symbols: they too must give a
    // visible drawn picture, not an empty icon.
    symbols << QStringLiteral("no.such.symbol") << QString();
    for (const QString& symbol : symbols) {
        const QIcon icon = SymbolIcon::icon(symbol);
        ASSERT_FALSE(icon.isNull()) << symbol.toStdString();
        const QImage shown = icon.pixmap(24, 24).toImage();
        EXPECT_GT(opaquePixels(shown), 0) << symbol.toStdString();
        EXPECT_EQ(shown, SymbolIcon::drawnIcon(symbol).pixmap(24, 24).toImage()) << symbol.toStdString();
    }
}

TEST(SymbolIcon, ATintedSymbolIsPaintedInTheTintOnly)
{
    for (bool withTheme : { true, false }) {
        // Created inside the loop so that it is undone at the end of its own pass. The pass with
        // the theme runs first, the drawn one second.
        std::optional<NoIconThemes> noThemes;
        if (!withTheme) {
            noThemes.emplace();
        }
        const QColor green(40, 200, 90);
        const QImage image = SymbolIcon::tinted(QStringLiteral("checkmark.circle.fill"), green, 24).toImage();
        ASSERT_EQ(image.width(), 24);
        // Guards the loop below, which would accept a blank image because it has no opaque pixel
        // to compare.
        EXPECT_GT(opaquePixels(image), 20);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Partly transparent edge pixels are skipped because premultiplied storage rounds
                // their colour. At alpha 10 a green of 200 is stored as 8 and reads back as 204.
                if (qAlpha(pixel) == 255) {
                    ASSERT_EQ(QColor(pixel).rgb(), green.rgb()) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(SymbolIcon, TheTwelveKindIconsAreDistinctPicturesOfTheTheme)
{
    SymbolIcon::useFallbackTheme();
    // Sets drop duplicates, so two symbols that share a theme name, or two names that give the
    // same picture, would leave 11 entries instead of 12.
    QSet<QString> themeNames;
    QSet<QByteArray> pictures;
    for (const QString& symbol : WikiKindSpec::allowedIcons()) {
        const QString name = SymbolIcon::themeIconName(symbol);
        ASSERT_FALSE(name.isEmpty()) << symbol.toStdString();
        themeNames.insert(name);
        // One fixed format makes equal pictures equal byte for byte. With 4 bytes a pixel, a row
        // of 24 takes 96 bytes and has no padding that could differ.
        const QImage shown = SymbolIcon::icon(symbol).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        // This constructor copies the bytes, so the set does not depend on the image, which is
        // gone after this pass.
        pictures.insert(QByteArray(reinterpret_cast<const char*>(shown.constBits()), shown.sizeInBytes()));
    }
    EXPECT_EQ(themeNames.size(), 12);
    EXPECT_EQ(pictures.size(), 12) << "two kind icons look the same";
}
