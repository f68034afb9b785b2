/*
 * Builds the home tab's chip by putting a picture label ahead of the base chip's own row contents;
 * the picture is redrawn in the activeChanged hook, which the constructor also calls once so that
 * the chip starts with one.
 */
#include "UI/MainWindow/HomeTabView.h"

#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>

HomeTabView::HomeTabView(QWidget* parent)
    : TabChip(QStringLiteral("homeTab"), false, parent)
    , picture_(new QLabel)
{
    picture_->setObjectName(QStringLiteral("tabPicture"));
    row()->insertWidget(0, picture_);
    setTitle(QStringLiteral("Home"));
    setToolTip(QStringLiteral("Home"));
    activeChanged();
}

void HomeTabView::activeChanged()
{
    if (picture_ == nullptr) {
        return;
    }
    const QString symbol = isActive() ? QStringLiteral("house.fill") : QStringLiteral("house");
    const QColor tint = isActive() ? ThemeColors::systemOrange() : palette().color(QPalette::PlaceholderText);
    picture_->setPixmap(SymbolIcon::tinted(symbol, tint, 11));
}
