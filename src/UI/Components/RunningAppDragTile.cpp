/*
 * Shows the running application as a card: its icon, the explanation PermissionChecker has for the
 * accessibility pane, and the executable's path. The constructor builds the content once, and
 * paintEvent draws the rounded background in the palette's colours behind it.
 */
#include "UI/Components/RunningAppDragTile.h"

#include "Platform/PermissionChecker.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SheetControls.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

RunningAppDragTile::RunningAppDragTile(QString executablePath, QWidget* parent)
    : QWidget(parent)
    , executablePath_(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executablePath))
{
    setObjectName(QStringLiteral("runningAppDragTile"));
    setAccessibleName(QStringLiteral("Running application"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);

    // Needs no parent here: adding it to the layout installed on this widget makes it a child,
    // which the widget deletes.
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("runningAppIcon"));
    icon->setAccessibleName(QStringLiteral("Application icon"));
    icon->setFixedSize(44, 44);
    icon->setPixmap(QApplication::windowIcon().pixmap(44, 44));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* explanation = SheetControls::label(QStringLiteral("runningAppExplanation"),
        PermissionChecker::settingsPaneExplanation(PermissionChecker::Pane::accessibility),
        SettingsFonts::caption(QFont::DemiBold));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto* path = SheetControls::label(QStringLiteral("runningAppPath"), executablePath_, SettingsFonts::caption2());
    // Lets the path be selected with the mouse and copied.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    SettingsFonts::makeSecondary(path);
    column->addWidget(path);
    row->addLayout(column, 1);
}

void RunningAppDragTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the whole 1-wide border inside the widget; on the bare rectangle
    // its outer half would be cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // Drawn after the fill, which would otherwise cover the border's inner half.
    painter.drawPath(shape);
}
