#pragma once
#include "Platform/PermissionChecker.h"

#include <QDialog>

class QLabel;

// What the tray's "Open … Settings" entries show on the desktop, which has no permission panes:
// why VorntSaffel needs the capability, and what this desktop offers now (no X11 session, no
// XInput 2.1, Wayland, no sound server, no Secret Service …) with how to fix it. The check of
// the desktop runs on a worker thread and fills the dialog when it is done.
class PermissionHelpDialog : public QDialog {
    Q_OBJECT

public:
    PermissionHelpDialog(PermissionChecker::Pane pane, const QString& explanation, QWidget* parent = nullptr);

    // Shows a dialog for the pane (one at a time: a second request replaces the first), not modal.
    static PermissionHelpDialog* present(PermissionChecker::Pane pane, const QString& explanation);
    // Installs present() as PermissionChecker's pane handler.
    static void install();

    static QString title(PermissionChecker::Pane pane);
    // True once the desktop's report is shown.
    bool hasReport() const { return hasReport_; }
    QString reportText() const;

private:
    void showReport(const QStringList& lines);

    QLabel* report_;
    bool hasReport_ = false;
};
