/*
 * Ties the application's status and command list to one item in the desktop's status area. A
 * status goes through iconKind() to a look and through icon() to an image, taken from the desktop
 * theme for the plain microphone and painted by the helpers below for the other looks. The menu
 * starts with a single Quit entry, and setEntries() replaces its whole content through fillMenu(),
 * which turns each entry into a menu action that reports back to the given handler. Setting a
 * status changes only the icon and tooltip, so it may come before or after show() and
 * setEntries().
 */
#include "UI/StatusTrayIcon.h"

#include "Support/ApplicationQuit.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cstdio>

namespace {

// The fill is needed because a new pixmap has undefined content. The painters below place their
// shapes in this 64 by 64 square.
QPixmap canvas()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon drawnMicrophone(const QColor& color)
{
    QPixmap pixmap = canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The corner radius is half the width of 20, so the ends are full half circles.
    painter.drawRoundedRect(QRectF(22, 6, 20, 34), 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts angles in sixteenths of a degree, counterclockwise from three o'clock. The
    // arc runs from 200 to 340 degrees, through the bottom at 270, and meets the stem at y = 14 +
    // 36 = 50.
    painter.drawArc(QRectF(14, 14, 36, 36), 200 * 16, 140 * 16);
    painter.drawLine(QPointF(32, 50), QPointF(32, 58));
    return QIcon(pixmap);
}

QIcon drawnEllipsis(const QColor& color)
{
    QPixmap pixmap = canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const qreal x : { 12.0, 32.0, 52.0 }) {
        painter.drawEllipse(QPointF(x, 32), 6, 6);
    }
    return QIcon(pixmap);
}

QIcon drawnDot(const QColor& color)
{
    QPixmap pixmap = canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(32, 32), 14, 14);
    return QIcon(pixmap);
}

QIcon drawnWarning(const QColor& color)
{
    QPixmap pixmap = canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(32, 6);
    triangle.lineTo(60, 56);
    triangle.lineTo(4, 56);
    triangle.closeSubpath();
    // The pen reaches 2.5 units beyond the path, so the outline spans 1.5 to 62.5 across and is
    // not cut off at the edge.
    painter.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(29, 22, 6, 20), 3, 3);
    painter.drawEllipse(QPointF(32, 48), 3.5, 3.5);
    return QIcon(pixmap);
}

} // namespace

StatusTrayIcon::StatusTrayIcon(QObject* parent)
    : QObject(parent)
    , menu_(new QMenu)
    , icon_(new QSystemTrayIcon(icon(IconKind::microphone), this))
{
    QAction* quit = menu_->addAction(tr("Quit"));
    connect(quit, &QAction::triggered, this, [] { ApplicationQuit::request(); });
    icon_->setToolTip(QStringLiteral("Vornt Saffel"));
    icon_->setContextMenu(menu_);
}

StatusTrayIcon::~StatusTrayIcon()
{
    // The menu has no parent and setContextMenu() does not take ownership, so it is deleted here.
    // The icon is a child of this object and goes afterwards, in the QObject destructor.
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

StatusTrayIcon::IconKind StatusTrayIcon::iconKind(AppStatus status)
{
    // There is no default case, so a compiler can warn when a new status is not handled.
    switch (status) {
    case AppStatus::loading:
        return IconKind::ellipsis;
    case AppStatus::error:
        return IconKind::warning;
    case AppStatus::recording:
        return IconKind::microphoneRed;
    case AppStatus::ready:
    case AppStatus::transcribing:
    case AppStatus::cleaningUp:
        break;
    }
    return IconKind::microphone;
}

QIcon StatusTrayIcon::icon(IconKind kind)
{
    switch (kind) {
    case IconKind::microphone: {
        // the desktop's own microphone, which its panel tints; a drawn one where it has none
        const QIcon themed = QIcon::fromTheme(QStringLiteral("audio-input-microphone-symbolic"),
            QIcon::fromTheme(QStringLiteral("audio-input-microphone")));
        // Null only when the theme has neither the symbolic nor the ordinary icon.
        return themed.isNull() ? drawnMicrophone(QColor(190, 190, 190)) : themed;
    }
    case IconKind::microphoneRed:
        return drawnMicrophone(QColor(200, 40, 40));
    case IconKind::ellipsis:
        return drawnEllipsis(ThemeColors::systemOrange());
    case IconKind::warning:
        return drawnWarning(QColor(255, 204, 0));
    }
    return drawnMicrophone(QColor(190, 190, 190));
}

void StatusTrayIcon::setStatus(AppStatus status)
{
    const IconKind kind = iconKind(status);
    // Several statuses share a look: going from ready to transcribing keeps the image and changes
    // only the tooltip. The comparison holds from the first call because the constructor's icon
    // matches the initial value of iconKind_.
    if (kind != iconKind_) {
        iconKind_ = kind;
        icon_->setIcon(icon(kind));
    }
    icon_->setToolTip(QStringLiteral("Vornt Saffel \u2014 ") + rawValue(status));
}

void StatusTrayIcon::setEntries(const QList<MenuBarMenu::Entry>& entries, ActionHandler handler)
{
    fillMenu(menu_, entries, handler);
}

void StatusTrayIcon::fillMenu(QMenu* menu, const QList<MenuBarMenu::Entry>& entries, const ActionHandler& handler)
{
    using Entry = MenuBarMenu::Entry;
    // This also deletes the actions the menu owns, along with their connections, so pointers to
    // earlier actions must not be kept across a refill.
    menu->clear();
    for (const Entry& entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::divider:
            menu->addSeparator();
            break;
        case Entry::Kind::text: {
            // a line of text: shown, never chosen
            QAction* line = menu->addAction(entry.title);
            line->setEnabled(false);
            break;
        }
        case Entry::Kind::button: {
            // "&" would become a mnemonic
            QString title = entry.title;
            // "A & B" becomes "A && B", which the menu shows with a single "&".
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* action = menu->addAction(title);
            if (!entry.shortcut.isEmpty()) {
                action->setShortcut(QKeySequence(entry.shortcut));
            }
            if (entry.style == Entry::Style::highlighted) {
                // an orange mark stands for the orange text a tray menu cannot show
                action->setIcon(drawnDot(ThemeColors::systemOrange()));
            }
            // The action and the handler are copied into the lambda, since the entry list may be
            // gone by the time the user clicks. An empty handler makes the click do nothing.
            const MenuBarMenu::Action chosen = entry.action;
            QObject::connect(action, &QAction::triggered, menu, [handler, chosen] {
                if (handler) {
                    handler(chosen);
                }
            });
            break;
        }
        }
    }
}
