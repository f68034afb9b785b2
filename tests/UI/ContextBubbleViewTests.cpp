// The chat bubble's colour roles and frame values for each theme, without a display.
#include "UI/SaffelChat/ContextBubbleView.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Opaque unless an opacity is given; the expected rows below use it as the panel text colour of
// the two light-on-dark themes.
constexpr ThemeColor white(double opacity = 1)
{
    return ThemeColor::srgb(1, 1, 1, opacity);
}

// Scales the accent's own opacity instead of replacing it, so an accent that is already
// translucent stays proportionally fainter: 0.5 scaled by 0.24 gives 0.12, while an opaque accent
// gives 0.24.
ThemeColor accentAt(const AppTheme& theme, double opacity)
{
    ThemeColor colour = theme.accent();
    colour.opacity *= opacity;
    return colour;
}

} // namespace

TEST(ContextBubbleView, EachThemeHasItsColourRolesAndFrame)
{
    struct Case {
        QString stored;
        ThemeColor panelText;
        // This and the next two fields are opacities put on panelText, not colours of their own.
        double subdued;
        double faint;
        double fill;
        int cornerRadius;
        double borderOpacity;
        int borderWidth;
        double shadowOpacity;
        int shadowRadius;
        QPoint shadowOffset;
        int buttonCornerRadius;
    };
    // The rows for "current" and "space" hold the same numbers. The background and the accent
    // colours have no column: they are compared with the resolved theme itself.
    const std::vector<Case> cases {
        { QStringLiteral("current"), white(), 0.7, 0.4, 0.06, 16, 0.24, 1, 0.5, 30, { 0, 15 }, 8 },
        { QStringLiteral("windows95"), ThemeColor::black(), 0.62, 0.44, 0.08, 0, 0.8, 2, 0.22, 10, { 0, 6 }, 0 },
        { QStringLiteral("space"), white(), 0.7, 0.4, 0.06, 16, 0.24, 1, 0.5, 30, { 0, 15 }, 8 },
    };
    for (const Case& c : cases) {
        const AppTheme theme = AppTheme::resolve(c.stored);
        const ContextBubbleView::Palette palette = ContextBubbleView::paletteFor(theme);
        const std::string name = c.stored.toStdString();
        EXPECT_EQ(palette.panelText, c.panelText) << name;
        // One copy serves the three roles and only its opacity is replaced, so each role must keep
        // the red, green and blue of the panel text.
        ThemeColor expected = c.panelText;
        expected.opacity = c.subdued;
        EXPECT_EQ(palette.subduedPanelText, expected) << name;
        expected.opacity = c.faint;
        EXPECT_EQ(palette.faintPanelText, expected) << name;
        expected.opacity = c.fill;
        EXPECT_EQ(palette.subtlePanelFill, expected) << name;
        EXPECT_EQ(palette.cornerRadius, c.cornerRadius) << name;
        EXPECT_EQ(palette.borderColor, accentAt(theme, c.borderOpacity)) << name;
        EXPECT_EQ(palette.borderWidth, c.borderWidth) << name;
        EXPECT_EQ(palette.shadowColor, ThemeColor::black(c.shadowOpacity)) << name;
        EXPECT_EQ(palette.shadowRadius, c.shadowRadius) << name;
        EXPECT_EQ(palette.shadowOffset, c.shadowOffset) << name;
        EXPECT_EQ(palette.buttonCornerRadius, c.buttonCornerRadius) << name;
        EXPECT_EQ(palette.background, theme.contextBubbleBackground()) << name;
        EXPECT_EQ(palette.accent, theme.accent()) << name;
        EXPECT_EQ(palette.accentText, theme.accentText()) << name;
    }
}

TEST(ContextBubbleView, AnUnknownThemeIsDrawnAsCurrent)
{
    EXPECT_EQ(ContextBubbleView::paletteFor(AppTheme::resolve(QStringLiteral("bogus"))),
        ContextBubbleView::paletteFor(AppTheme::resolve(QStringLiteral("current"))));
    // Shows that the comparison can tell two palettes apart; without it the check above would also
    // pass if all themes had one palette.
    EXPECT_NE(ContextBubbleView::paletteFor(AppTheme::resolve(QStringLiteral("windows95"))),
        ContextBubbleView::paletteFor(AppTheme::resolve(QStringLiteral("current"))));
}

TEST(ContextBubbleView, ALongRunWithoutSpacesGetsBreakOpportunitiesAndShortWordsStayAsTyped)
{
    const QChar zeroWidthSpace(0x200B);
    const QString address = QStringLiteral("https://example.com/a/very/long/path/without/any/spaces/in/it");
    struct Case {
        QString typed;
        int breaks;
    };
    // A run of n characters needs (n - 1) / 24 breaks in whole numbers: 24 gives 0, 25 gives 1, 49
    // gives 2. The address has 61 characters and so needs 2; the words around it are separate runs
    // because of the spaces.
    const Case cases[] = {
        { QStringLiteral("What is on my screen right now?"), 0 },
        { QString(24, QLatin1Char('x')), 0 },
        { QString(25, QLatin1Char('x')), 1 },
        { QString(49, QLatin1Char('x')), 2 },
        { QStringLiteral("open ") + address + QStringLiteral(" please"), int((address.size() - 1) / 24) },
        { QString(30, QChar(0x4E2D)), 1 },
    };
    for (const Case& c : cases) {
        const QString shown = ContextBubbleView::breakableText(c.typed);
        EXPECT_EQ(shown.count(zeroWidthSpace), c.breaks) << c.typed.toStdString();
        QString without = shown;
        without.remove(zeroWidthSpace);
        EXPECT_EQ(without, c.typed) << "only break opportunities are added";
        // The zero-width space is listed beside \s because \s does not match it. What remains
        // between separators is text that cannot wrap, at most 24 QChars long.
        for (const QString& run : shown.split(QRegularExpression(QStringLiteral("[\\s\\x{200B}]")))) {
            EXPECT_LE(run.size(), 24) << run.toStdString();
        }
    }
    // a pair of surrogates (an emoji) is never split
    QString emoji;
    // Each emoji takes two QChars, so the 20 make one run of 40, longer than the 24 allowed
    // without a break.
    for (int i = 0; i < 20; ++i) {
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    const QString shownEmoji = ContextBubbleView::breakableText(emoji);
    // Ends one short of the size because the body reads the character at i + 1.
    for (qsizetype i = 0; i + 1 < shownEmoji.size(); ++i) {
        if (shownEmoji.at(i).isHighSurrogate()) {
            EXPECT_TRUE(shownEmoji.at(i + 1).isLowSurrogate()) << "at " << i;
        }
    }
}
