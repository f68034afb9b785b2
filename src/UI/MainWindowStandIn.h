#pragma once
#include "App/MenuBarMenu.h"
#include "UI/StatusTrayIcon.h"

#include <QMainWindow>

class QLabel;
class QMenu;

// The main window until its real content arrives: the application's name, its status and a
// menu with the entries of the tray menu, so that a desktop without a status area still reaches
// "Quit" and the actions that fix an error.
class MainWindowStandIn : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindowStandIn(QWidget* parent = nullptr);

    // The entries of the window's menu (the tray menu's).
    void setEntries(const QList<MenuBarMenu::Entry>& entries, StatusTrayIcon::ActionHandler handler);
    // The status line under the name.
    void setStatusText(const QString& text);

    // When set, closing the window quits the application (without a status area it is the
    // only way in); otherwise closing only hides it.
    void setQuitsOnClose(bool quits) { quitsOnClose_ = quits; }

    QMenu* entriesMenu() const { return entriesMenu_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMenu* entriesMenu_;
    QLabel* status_;
    bool quitsOnClose_ = false;
};
