#include "UI/ThemeColors.h"

#include <gtest/gtest.h>

namespace {

TEST(ThemeColors, DiffColoursReadOnLightAndDarkBackgroundsInTheirOwnHue)
{
    const QColor backgrounds[]
        = { QColor(Qt::white), QColor(0xf6, 0xf5, 0xf4), QColor(0x1e, 0x1e, 0x1e), QColor(Qt::black) };
    for (const QColor& background : backgrounds) {
        for (const QColor& hue : { ThemeColors::systemGreen(), ThemeColors::systemRed() }) {
            const QColor readable = ThemeColors::readableOn(hue, background);
            EXPECT_GE(ThemeColors::contrastRatio(readable, background), 4.5)
                << background.name().toStdString() << hue.name().toStdString();
            EXPECT_NEAR(readable.hslHueF(), hue.hslHueF(), 0.02) << background.name().toStdString();
        }
    }
    // a colour that already reads stays as it is
    EXPECT_EQ(ThemeColors::readableOn(QColor(Qt::black), QColor(Qt::white)), QColor(Qt::black));
    EXPECT_NEAR(ThemeColors::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

} // namespace
