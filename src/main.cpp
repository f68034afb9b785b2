#include "Platform/Linux/SecretServiceStore.h"
#include "QA/KeychainHelper.h"
#include "UI/StatusTrayIcon.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The platform layer speaks X11: run Qt on xcb wherever an X display is there.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorntSaffel"));
    QApplication::setOrganizationName(QStringLiteral("VorntSaffel"));
    QApplication::setQuitOnLastWindowClosed(false);

    KeychainHelper::setStore(std::make_shared<SecretServiceStore>());

    StatusTrayIcon tray;
    tray.show();
    return app.exec();
}
