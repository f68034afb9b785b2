#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/PulseAudioPlatform.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "QA/KeychainHelper.h"
#include "UI/QtAlertPresenter.h"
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

    // The platform's services, for the code that was given no providers of its own.
    KeychainHelper::setStore(std::make_shared<SecretServiceStore>());
    X11SystemKeyboard::install();
    {
        auto desktop = LinuxDesktopPlatform::make();
        desktop.alerts = std::make_shared<QtAlertPresenter>();
        DesktopPlatform::install(std::move(desktop));
    }
    PulseAudioPlatform::install();

    StatusTrayIcon tray;
    tray.show();
    return app.exec();
}
