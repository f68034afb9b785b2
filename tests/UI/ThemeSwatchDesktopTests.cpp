// The theme swatch as painted for each theme, selected and not, and pressed with the real pointer.
#include "UI/Components/ThemeSwatch.h"

#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QImage>
#include <QWindow>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Renders the swatch without the widget's window background. Places it does not paint, such as the
// area outside rounded corners, therefore stay transparent and can be told apart.
QImage swatchPicture(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is painted on it.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Allows a difference of 2 in each channel for rounding: 200 against 202 passes, against 203
// fails. The pixel must also be fully opaque, so an unpainted one never matches.
bool closeTo(QRgb pixel, const QColor& expected)
{
    const QColor seen(pixel);
    return qAlpha(pixel) == 255 && std::abs(seen.red() - expected.red()) <= 2
        && std::abs(seen.green() - expected.green()) <= 2 && std::abs(seen.blue() - expected.blue()) <= 2;
}

} // namespace

TEST(ThemeSwatch, ShapesFollowTheTheme)
{
    // Only windows95 has square corners and the higher strip. The other two share all their shapes
    // and differ just in the opacity of the outer fill.
    const struct {
        AppThemeID theme;
        double outer, opacity, preview, bar, strip;
    } rows[] = {
        { AppThemeID::current, 10, 0.45, 8, 3, 5 },
        { AppThemeID::windows95, 0, 1.0, 0, 0, 8 },
        { AppThemeID::space, 10, 1.0, 8, 3, 5 },
    };
    for (const auto& row : rows) {
        const auto metrics = ::ThemeSwatch::metrics(row.theme);
        EXPECT_EQ(metrics.outerCornerRadius, row.outer);
        EXPECT_EQ(metrics.outerFillOpacity, row.opacity);
        EXPECT_EQ(metrics.previewCornerRadius, row.preview);
        EXPECT_EQ(metrics.barCornerRadius, row.bar);
        EXPECT_EQ(metrics.stripHeight, row.strip);
    }
}

TEST(ThemeSwatch, EachThemeIsPaintedWithItsCornersStripAndBorder)
{
    // Goes through all themes, so a newly added one is checked too. It is expected to have rounded
    // corners and a strip of 5 unless the square case below is extended.
    for (AppThemeID id : allCases<AppThemeID>()) {
        for (bool selected : { false, true }) {
            const std::string label = AppThemeIDs::id(id).toStdString() + (selected ? " selected" : "");
            ::ThemeSwatch swatch(id, AppThemeIDs::displayName(id), AppThemeIDs::subtitle(id), selected);
            EXPECT_EQ(swatch.width(), 150);
            const QImage image = swatchPicture(swatch);
            const AppTheme theme { id };
            const QColor accent = ThemeColors::color(theme.accent());
            const bool square = id == AppThemeID::windows95;

            // corners: square for windows95, rounded (left empty) otherwise
            EXPECT_EQ(qAlpha(image.pixel(0, 0)) == 255, square) << label;
            EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)) == 255, square) << label;

            // the accent strip along the preview's bottom: 8 high for windows95, 5 otherwise
            const QRect preview = swatch.previewRect();
            const int strip = square ? 8 : 5;
            // The middle column stays clear of the preview's rounded corners.
            const int x = preview.center().x();
            EXPECT_TRUE(closeTo(image.pixel(x, preview.bottom()), accent)) << label;
            // QRect::bottom() is the last row inside the rectangle, so a strip of 5 ending at row
            // 50 covers rows 46 to 50. This line checks the strip's top row, 50 + 1 - 5 = 46, and
            // the next one checks that row 45 is no longer accent.
            EXPECT_TRUE(closeTo(image.pixel(x, preview.bottom() + 1 - strip), accent)) << label;
            EXPECT_FALSE(closeTo(image.pixel(x, preview.bottom() - strip), accent)) << label;

            // the border: 2 px of accent when selected, one line of separator otherwise
            const int middle = image.height() / 2;
            EXPECT_EQ(closeTo(image.pixel(0, middle), accent), selected) << label;
            EXPECT_EQ(closeTo(image.pixel(1, middle), accent), selected) << label;
            EXPECT_FALSE(closeTo(image.pixel(2, middle), accent)) << label;

            saveScreenshot(QPixmap::fromImage(image),
                QStringLiteral("theme-swatch-") + AppThemeIDs::id(id)
                    + (selected ? QStringLiteral("-selected") : QString()));
        }
    }
}

TEST(ThemeSwatch, ALongSubtitleWrapsToTwoLinesAndNoMore)
{
    const QString shortText = QStringLiteral("Short.");
    const QString twoLines = QStringLiteral("Classic gray chrome, navy accents, and square edges.");
    // Three times the two-line text, so it would need far more than two lines if the height were
    // not limited.
    const QString manyLines = twoLines + QLatin1Char(' ') + twoLines + QLatin1Char(' ') + twoLines;
    ::ThemeSwatch one(AppThemeID::current, QStringLiteral("Default"), shortText, false);
    ::ThemeSwatch two(AppThemeID::current, QStringLiteral("Default"), twoLines, false);
    ::ThemeSwatch many(AppThemeID::current, QStringLiteral("Default"), manyLines, false);
    EXPECT_GT(two.height(), one.height()) << "the swatch grows to show a second line";
    EXPECT_EQ(many.height(), two.height()) << "a third line is cut";
}

TEST(ThemeSwatch, PressingItRunsOnSelectOnce)
{
    ::ThemeSwatch swatch(AppThemeID::space, AppThemeIDs::displayName(AppThemeID::space),
        AppThemeIDs::subtitle(AppThemeID::space), false);
    int selections = 0;
    swatch.onSelect = [&] { ++selections; };
    swatch.show();
    // A real click lands only on a window that is on the screen. The handle is null until the
    // native window exists, so it is tested first.
    ASSERT_TRUE(spinUntil([&] { return swatch.windowHandle() && swatch.windowHandle()->isExposed(); }));
    EXPECT_EQ(swatch.accessibleName(), QStringLiteral("Space"));
    // The pointer is moved on the screen, so the swatch's centre is converted to global
    // coordinates.
    clickAt(swatch.mapToGlobal(swatch.rect().center()));
    ASSERT_TRUE(spinUntil([&] { return selections > 0; }));
    // The wait above stops at the first call. Handling the remaining events gives a second call
    // the chance to show up before the count is checked.
    drainEvents();
    EXPECT_EQ(selections, 1);
}
