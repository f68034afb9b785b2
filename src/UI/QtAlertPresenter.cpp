#include "UI/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

void QtAlertPresenter::present(const AlertContent& alert, std::function<void(int buttonIndex)> onChoice)
{
    auto* box = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(), alert.messageText);
    box->setInformativeText(alert.informativeText);
    if (alert.iconName == QStringLiteral("AppIcon") && !QApplication::windowIcon().isNull()) {
        box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    }
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        buttons << box->addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, onChoice = std::move(onChoice)](int) {
        if (onChoice) {
            onChoice(int(buttons.indexOf(box->clickedButton())));
        }
    });
    box->open();
}
