#pragma once
#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

// The application's item in the desktop's status area (StatusNotifierItem), with its menu.
class StatusTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit StatusTrayIcon(QObject* parent = nullptr);
    ~StatusTrayIcon() override;

    // Shows the item. Without a status-area host it says so once on standard error and returns
    // false; the application keeps running.
    bool show();

private:
    QMenu* menu_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
};
