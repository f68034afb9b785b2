#pragma once
#include "App/AppStatus.h"
#include "App/MenuBarMenu.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;

// The application's item in the desktop's status area (StatusNotifierItem), with its menu. The
// icon follows the application's status: an ellipsis in orange while loading, a warning triangle
// in yellow on an error, the red microphone while recording and the plain microphone otherwise.
class StatusTrayIcon : public QObject {
    Q_OBJECT
public:
    using ActionHandler = std::function<void(MenuBarMenu::Action)>;

    // The icon images, one per look.
    enum class IconKind {
        // ready, transcribing, cleaning up
        microphone,
        // recording
        microphoneRed,
        // loading
        ellipsis,
        // error
        warning,
    };

    // With only "Quit" in its menu until setEntries().
    explicit StatusTrayIcon(QObject* parent = nullptr);
    ~StatusTrayIcon() override;

    // Shows the item. Without a status-area host it says so once on standard error and returns
    // false; the application keeps running.
    bool show();

    void setStatus(AppStatus status);
    IconKind iconKind() const { return iconKind_; }
    static IconKind iconKind(AppStatus status);
    static QIcon icon(IconKind kind);

    // Replaces the menu's entries; a chosen entry calls `handler` with its action.
    void setEntries(const QList<MenuBarMenu::Entry>& entries, ActionHandler handler);
    QMenu* menu() const { return menu_; }
    QSystemTrayIcon* trayIcon() const { return icon_; }

    // Fills `menu` with the entries (text lines as disabled items, dividers as separators);
    // a chosen entry calls `handler` with its action.
    static void fillMenu(QMenu* menu, const QList<MenuBarMenu::Entry>& entries, const ActionHandler& handler);

private:
    QMenu* menu_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
    IconKind iconKind_ = IconKind::microphone;
};
