#pragma once
#include "Platform/AlertPresenter.h"

#include <QList>

#include <functional>
#include <utility>

// Keeps every alert it is asked to show; a test answers the last one with choose().
struct FakeAlertPresenter : AlertPresenter {
    QList<AlertContent> shown;
    std::function<void(int)> pendingChoice;

    void present(const AlertContent& alert, std::function<void(int buttonIndex)> onChoice) override
    {
        shown.append(alert);
        pendingChoice = std::move(onChoice);
    }

    void choose(int buttonIndex)
    {
        if (auto choice = std::exchange(pendingChoice, nullptr)) {
            choice(buttonIndex);
        }
    }
};
