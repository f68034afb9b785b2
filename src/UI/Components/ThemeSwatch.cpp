/*
 * Paints one theme choice as a clickable tile of fixed size. The constructor stores the texts and
 * fixes the size from sizeHint(), which stacks the preview, the title and the measured subtitle;
 * paintEvent() walks down the same stack, so a spacing changed in one has to change in the other.
 * Radii, strip height and backdrop opacity come from metrics(), theme colours from AppTheme
 * through ThemeColors. A click only runs onSelect; the selected look changes through
 * setSelected().
 */
#include "UI/Components/ThemeSwatch.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/ThemeColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int swatchGap = 8;

QPainterPath swatchRoundedPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    if (radius <= 0) {
        path.addRect(rect);
    } else {
        path.addRoundedRect(rect, radius, radius);
    }
    return path;
}

} // namespace

// The values follow the field order of Metrics. A theme outside the listed cases gets the struct's
// defaults, which equal those of current.
ThemeSwatch::Metrics ThemeSwatch::metrics(AppThemeID theme)
{
    switch (theme) {
    case AppThemeID::current:
        return Metrics { 10, 0.45, 8, 3, 5 };
    case AppThemeID::windows95:
        return Metrics { 0, 1.0, 0, 0, 8 };
    case AppThemeID::space:
        return Metrics { 10, 1.0, 8, 3, 5 };
    }
    return {};
}

ThemeSwatch::ThemeSwatch(
    AppThemeID theme, const QString& title, const QString& subtitle, bool isSelected, QWidget* parent)
    : QAbstractButton(parent)
    , theme_(theme)
    , title_(title)
    , subtitle_(subtitle)
    , isSelected_(isSelected)
{
    setObjectName(QStringLiteral("themeSwatch_") + AppThemeIDs::id(theme));
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // The subtitle has to be stored before this, since sizeHint() measures it at the tile's inner
    // width.
    setFixedSize(sizeHint());
    // onSelect is looked up at click time, so it may be assigned after construction; while it is
    // empty a click does nothing here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onSelect) {
            onSelect();
        }
    });
}

void ThemeSwatch::setSelected(bool selected)
{
    if (selected != isSelected_) {
        isSelected_ = selected;
        update();
    }
}

QRect ThemeSwatch::previewRect() const
{
    return QRect(padding, padding, swatchWidth - 2 * padding, previewHeight);
}

int ThemeSwatch::titleHeight() const
{
    return QFontMetrics(SettingsFonts::caption(QFont::DemiBold)).height();
}

int ThemeSwatch::subtitleHeight() const
{
    const QFontMetrics metrics(SettingsFonts::caption2());
    const QRect needed
        = metrics.boundingRect(QRect(0, 0, swatchWidth - 2 * padding, 1000), Qt::TextWordWrap, subtitle_);
    // The height of 1000 above only leaves room to wrap. With a line spacing of 14, a text needing
    // 42 is cut to 28, and drawText clips what falls outside.
    return qMin(needed.height(), 2 * metrics.lineSpacing());
}

QSize ThemeSwatch::sizeHint() const
{
    return QSize(
        swatchWidth, padding + previewHeight + swatchGap + titleHeight() + swatchGap + subtitleHeight() + padding);
}

void ThemeSwatch::paintEvent(QPaintEvent*)
{
    const AppTheme theme { theme_ };
    const Metrics shape = metrics(theme_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // backdrop
    QColor fill = ThemeColors::color(theme.controlBackground());
    // Scaling keeps the theme colour's own transparency: an alpha of 0.8 at opacity 0.45 becomes
    // 0.36.
    fill.setAlphaF(float(fill.alphaF() * shape.outerFillOpacity));
    const QRectF outer = QRectF(rect());
    painter.fillPath(swatchRoundedPath(outer, shape.outerCornerRadius), fill);

    // preview: the theme's gradient, the accent dot and the text bar, the accent strip below
    const QRectF preview = QRectF(previewRect());
    const QPainterPath previewPath = swatchRoundedPath(preview, shape.previewCornerRadius);
    const ThemeGradient gradient = theme.contextBubbleBackground();
    QLinearGradient backdrop(preview.topLeft(), preview.bottomRight());
    backdrop.setColorAt(0, ThemeColors::color(gradient.topLeading));
    backdrop.setColorAt(1, ThemeColors::color(gradient.bottomTrailing));
    painter.save();
    // Without the clip the strip's square ends would stick out past the preview's rounded lower
    // corners. It has to be lifted again before the texts, which lie outside the preview.
    painter.setClipPath(previewPath);
    painter.fillPath(previewPath, backdrop);
    const QColor accent = ThemeColors::color(theme.accent());
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QRectF(preview.left() + 8, preview.top() + 8, 8, 8));
    QColor bar = ThemeColors::color(theme.textBackground());
    bar.setAlphaF(float(bar.alphaF() * 0.85));
    painter.fillPath(
        swatchRoundedPath(QRectF(preview.left() + 8 + 8 + 5, preview.top() + 8, 52, 8), shape.barCornerRadius), bar);
    // QRectF's bottom() is top plus height, so a strip of 5 covers y 59 to 64.
    painter.fillRect(
        QRectF(preview.left(), preview.bottom() - shape.stripHeight, preview.width(), shape.stripHeight), accent);
    painter.restore();

    // title and subtitle
    const int textLeft = padding;
    const int textWidth = swatchWidth - 2 * padding;
    int top = padding + previewHeight + swatchGap;
    painter.setFont(SettingsFonts::caption(QFont::DemiBold));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, top, textWidth, titleHeight()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    top += titleHeight() + swatchGap;
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    painter.setFont(SettingsFonts::caption2());
    painter.setPen(secondary);
    painter.drawText(
        QRect(textLeft, top, textWidth, subtitleHeight()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle_);

    // border
    const double line = isSelected_ ? 2.0 : 1.0;
    const QColor stroke = isSelected_ ? accent : ThemeColors::color(theme.separator());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, line));
    // A pen is centred on its path, so half the line would fall outside the widget. A selected
    // tile with radius 10 is drawn 1 further in with radius 9; qMax keeps a radius of 0 from going
    // negative.
    const QRectF border = outer.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.drawPath(swatchRoundedPath(border, qMax(0.0, shape.outerCornerRadius - line / 2)));
}
