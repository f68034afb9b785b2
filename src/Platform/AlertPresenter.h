#pragma once
#include <QString>
#include <QStringList>

#include <functional>

// What an informational alert says and offers.
struct AlertContent {
    QString messageText;
    QString informativeText;
    // The name of the icon shown beside the text ("AppIcon": the application's own).
    QString iconName;
    // In the order they are offered; the first is the default.
    QStringList buttons;
};

// Shows informational alerts to the user, one at a time, each modal to the application.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Main thread. Shows the alert and returns; `onChoice` is called on the main thread with the
    // index of the pressed button (0 for the first), or -1 when the alert was closed otherwise.
    virtual void present(const AlertContent& alert, std::function<void(int buttonIndex)> onChoice) = 0;
};
