#include "UI/MainWindow/CapsuleButton.h"

#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace {

QFont capsuleFont(QFont font, double points, QFont::Weight weight)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QString capsuleColour(QColor colour, double opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(opacity);
}

} // namespace

CapsuleButton::CapsuleButton(const QString& objectName, const QString& trailingSymbol, double opacity, QWidget* parent)
    : QPushButton(parent)
    , opacity_(opacity)
{
    setObjectName(objectName);
    setFont(capsuleFont(font(), 12, QFont::Medium));
    // the symbol after the title
    setLayoutDirection(Qt::RightToLeft);
    setCursor(Qt::PointingHandCursor);
    setTrailingSymbol(trailingSymbol);
    applyStyle();
}

void CapsuleButton::setTrailingSymbol(const QString& symbol)
{
    symbol_ = symbol;
    const int size = QFontMetrics(capsuleFont(font(), 10, QFont::DemiBold)).height() - 2;
    // a styled button draws its icon against the title: the picture carries the gap itself, on
    // the side that faces the title (the symbol trails it)
    constexpr int gap = 6;
    QPixmap padded(size + gap, size);
    padded.fill(Qt::transparent);
    {
        QPainter painter(&padded);
        painter.drawPixmap(gap, 0, SymbolIcon::tinted(symbol, Qt::white, size));
    }
    setIcon(QIcon(padded));
    setIconSize(padded.size());
}

void CapsuleButton::setFillOpacity(double opacity)
{
    opacity_ = opacity;
    applyStyle();
}

void CapsuleButton::applyStyle()
{
    const QColor orange = ThemeColors::underWhiteText(ThemeColors::systemOrange());
    // the faded fill as it shows on the lightest ground, white: where white text would fall
    // under 4.5:1 on it, its opaque shade that keeps it (on a darker ground the fill only darkens)
    QColor faded = orange;
    faded.setAlphaF(float(opacity_));
    const QColor fill = ThemeColors::readableOver(faded, { QColor(Qt::white) });
    const int radius = (QFontMetrics(font()).height() + 10) / 2;
    setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: %2px; padding: 5px 12px; }"
            "QPushButton:pressed { background: %3; }"
            "QPushButton:disabled { background: %4; }")
            .arg(capsuleColour(fill, fill.alphaF()))
            .arg(radius)
            .arg(capsuleColour(fill.darker(120), fill.alphaF()), capsuleColour(orange.lighter(130), opacity_)));
}
