#pragma once
#include "Platform/AlertPresenter.h"

// Alerts as application-modal message boxes that do not block the caller.
class QtAlertPresenter : public AlertPresenter {
public:
    void present(const AlertContent& alert, std::function<void(int buttonIndex)> onChoice) override;
};
