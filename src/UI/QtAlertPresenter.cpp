/*
 * Opens an alert as a message box over a suitable window and returns at once; the choice arrives
 * later through onChoice as an index into the alert's buttons. The box deletes itself when closed.
 */
#include "UI/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

QWidget* QtAlertPresenter::hostWindow()
{
    const auto isHost = [](const QWidget* window) {
        // The type test leaves out dialogs and popups, so another alert is not picked as the host.
        return window != nullptr && window->isVisible() && !window->isMinimized() && window->windowType() == Qt::Window;
    };
    if (QWidget* active = QApplication::activeWindow(); isHost(active)) {
        return active;
    }
    QWidget* host = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The first match is kept, and only a main window may displace a host that is not one.
        if (isHost(window)
            && (host == nullptr
                || (qobject_cast<QMainWindow*>(window) != nullptr && qobject_cast<QMainWindow*>(host) == nullptr))) {
            host = window;
        }
    }
    return host;
}

void QtAlertPresenter::present(const AlertContent& alert, std::function<void(int buttonIndex)> onChoice)
{
    // over the window the user sees, so that the window manager keeps it in front of it
    auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), alert.messageText,
        QMessageBox::NoButton, hostWindow());
    box->setInformativeText(alert.informativeText);
    if (alert.iconName == QStringLiteral("AppIcon") && !QApplication::windowIcon().isNull()) {
        box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    }
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        // The first button accepts and also becomes the default; the others reject.
        buttons << box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, onChoice = std::move(onChoice)](int) {
        if (onChoice) {
            // The signal's own number is not a button index, so the position is looked up. It is
            // -1 when no button was clicked.
            onChoice(int(buttons.indexOf(box->clickedButton())));
        }
    });
    box->open();
}
