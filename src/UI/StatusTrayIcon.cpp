#include "UI/StatusTrayIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace {

QIcon microphoneIcon()
{
    QIcon themed = QIcon::fromTheme(QStringLiteral("audio-input-microphone"));
    if (!themed.isNull()) {
        return themed;
    }
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRoundedRect(QRectF(22, 6, 20, 34), 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(40, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(14, 14, 36, 36), 200 * 16, 140 * 16);
    painter.drawLine(QPointF(32, 50), QPointF(32, 58));
    return QIcon(pixmap);
}

}  // namespace

StatusTrayIcon::StatusTrayIcon(QObject* parent)
    : QObject(parent)
    , menu_(new QMenu)
    , icon_(new QSystemTrayIcon(microphoneIcon(), this))
{
    QAction* quit = menu_->addAction(tr("Quit"));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    icon_->setToolTip(QStringLiteral("VorntSaffel"));
    icon_->setContextMenu(menu_);
}

StatusTrayIcon::~StatusTrayIcon()
{
    delete menu_;
}

bool StatusTrayIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "VorntSaffel: no status area on this desktop; running without a tray icon\n");
        return false;
    }
    icon_->show();
    return true;
}
