/*
 * Checks the colour functions that adjust a text colour until it has enough contrast. One test
 * takes opaque hues on single backgrounds, the other translucent colours over several grounds at
 * once. Both expect the same three things: the wanted ratio is reached, the hue is kept, and a
 * colour that already reads comes back unchanged.
 */
#include "UI/ThemeColors.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(ThemeColors, DiffColoursReadOnLightAndDarkBackgroundsInTheirOwnHue)
{
    // Runs from white to black, so the same hue has to work both on light backgrounds and on dark
    // ones.
    const QColor backgrounds[]
        = { QColor(Qt::white), QColor(0xf6, 0xf5, 0xf4), QColor(0x1e, 0x1e, 0x1e), QColor(Qt::black) };
    for (const QColor& background : backgrounds) {
        for (const QColor& hue : { ThemeColors::systemGreen(), ThemeColors::systemRed() }) {
            const QColor readable = ThemeColors::readableOn(hue, background);
            EXPECT_GE(ThemeColors::contrastRatio(readable, background), 4.5)
                << background.name().toStdString() << hue.name().toStdString();
            // Hue is a fraction of the full circle here, so 0.02 allows a shift of about 7
            // degrees.
            EXPECT_NEAR(readable.hslHueF(), hue.hslHueF(), 0.02) << background.name().toStdString();
        }
    }
    // a colour that already reads stays as it is
    EXPECT_EQ(ThemeColors::readableOn(QColor(Qt::black), QColor(Qt::white)), QColor(Qt::black));
    // The largest possible ratio: (1.0 + 0.05) / (0.0 + 0.05) = 21.
    EXPECT_NEAR(ThemeColors::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

// A translucent text over a surface of two grounds (a gradient's ends): kept where it reads at its
// opacity on both, else made readable on both in its own hue.
TEST(ThemeColors, ATranslucentTextIsMadeReadableOverEveryGroundOfItsSurface)
{
    // Takes the colour by value, so the caller's colour keeps its own opacity.
    const auto alpha = [](QColor colour, float opacity) {
        colour.setAlphaF(opacity);
        return colour;
    };
    struct Case {
        const char* name;
        QColor text;
        QList<QColor> grounds;
    };
    const QColor darkEnds[] = { QColor::fromRgbF(0.10f, 0.10f, 0.10f), QColor::fromRgbF(0.12f, 0.09f, 0.06f) };
    const QColor greyEnds[] = { QColor::fromRgbF(0.78f, 0.78f, 0.72f), QColor::fromRgbF(0.68f, 0.68f, 0.63f) };
    const Case cases[] = {
        { "faint white on a dark gradient", alpha(Qt::white, 0.4f), { darkEnds[0], darkEnds[1] } },
        { "dim orange on a dark gradient", alpha(ThemeColors::systemOrange(), 0.6f), { darkEnds[0], darkEnds[1] } },
        { "faint black on a grey gradient", alpha(Qt::black, 0.44f), { greyEnds[0], greyEnds[1] } },
        { "faint white on a grey gradient", alpha(Qt::white, 0.4f), { greyEnds[0], greyEnds[1] } },
        { "orange on a grey gradient", ThemeColors::systemOrange(), { greyEnds[0], greyEnds[1] } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor readable = ThemeColors::readableOver(c.text, c.grounds);
        for (const QColor& ground : c.grounds) {
            // Contrast is measured on what the eye sees, so the text is first blended onto the
            // ground. White at 0.4 over a channel of 0.10 shows as 0.4 + 0.6 * 0.10 = 0.46.
            EXPECT_GE(ThemeColors::contrastRatio(ThemeColors::over(readable, ground), ground), 4.5)
                << readable.name(QColor::HexArgb).toStdString() << " on " << ground.name().toStdString();
        }
        const QColor shown = ThemeColors::over(c.text, c.grounds.first());
        // The hue of a near-grey colour says little, so it is compared only above a saturation of
        // 0.05. Black at 0.44 over the first grey end gives about (0.437, 0.437, 0.403), a
        // saturation of 0.04, and takes the other branch.
        if (shown.hslSaturationF() > 0.05f) {
            EXPECT_NEAR(readable.hslHueF(), shown.hslHueF(), 0.03) << "in its own hue";
        } else {
            EXPECT_LT(readable.hslSaturationF(), 0.1f) << "a grey stays grey";
        }
    }
    // a text that reads on every ground stays as it is, at its opacity
    const QColor strong = alpha(Qt::white, 0.9f);
    // The comparison includes alpha, so turning the text opaque would fail here even if its colour
    // stayed the same.
    EXPECT_EQ(ThemeColors::readableOver(strong, { darkEnds[0], darkEnds[1] }), strong);
    // a symbol's ratio
    const QColor cross = ThemeColors::readableOver(alpha(Qt::white, 0.3f), { darkEnds[0] }, 3.0);
    EXPECT_GE(ThemeColors::contrastRatio(cross, darkEnds[0]), 3.0);
    // The upper bound shows that the ratio passed in is really used: the result stops short of the
    // 4.5 that the cases above are held to.
    EXPECT_LT(ThemeColors::contrastRatio(cross, darkEnds[0]), 4.5) << "only as far as needed";
}

} // namespace
