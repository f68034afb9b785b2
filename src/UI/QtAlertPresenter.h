#pragma once
#include "Platform/AlertPresenter.h"

class QWidget;

// Alerts as application-modal message boxes that do not block the caller, each over the window the
// user sees (hostWindow()), which keeps it in front of that window.
class QtAlertPresenter : public AlertPresenter {
public:
    void present(const AlertContent& alert, std::function<void(int buttonIndex)> onChoice) override;
    // The active window, else a shown main window, else any shown window; none when nothing is shown.
    static QWidget* hostWindow();
};
