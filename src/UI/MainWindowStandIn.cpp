/*
 * Builds a small window with a name, a status line and one menu, and turns a close request into
 * hiding. The menu starts empty and is filled through setEntries, which passes the handler on to
 * StatusTrayIcon::fillMenu.
 */
#include "UI/MainWindowStandIn.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

MainWindowStandIn::MainWindowStandIn(QWidget* parent)
    : QMainWindow(parent)
    , entriesMenu_(menuBar()->addMenu(QStringLiteral("Vornt Saffel")))
    , status_(new QLabel)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Vornt Saffel"));
    entriesMenu_->setObjectName(QStringLiteral("appMenu"));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    auto* name = new QLabel(QStringLiteral("Vornt Saffel"));
    QFont big = name->font();
    // Relative to the label's own font: 10 points become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    status_->setObjectName(QStringLiteral("statusText"));
    stack->addWidget(name);
    stack->addWidget(status_);
    stack->addStretch(1);
    setCentralWidget(content);
    resize(560, 360);
}

void MainWindowStandIn::setEntries(const QList<MenuBarMenu::Entry>& entries, StatusTrayIcon::ActionHandler handler)
{
    StatusTrayIcon::fillMenu(entriesMenu_, entries, handler);
}

void MainWindowStandIn::setStatusText(const QString& text)
{
    status_->setText(text);
}

void MainWindowStandIn::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the window itself; hide() then takes it off the
    // screen, whether or not the application quits.
    event->ignore();
    hide();
    if (quitsOnClose_) {
        QCoreApplication::quit();
    }
}
