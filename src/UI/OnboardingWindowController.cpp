#include "UI/OnboardingWindowController.h"

#include <QTimer>
#include <QWidget>

OnboardingWindowController::OnboardingWindowController(QObject* parent)
    : QObject(parent)
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    delete window_.data();
}

void OnboardingWindowController::show(AppState&, Completion onComplete)
{
    delete window_.data();
    // Nothing to ask yet: finished at once, on a later turn, as a finished onboarding would.
    QTimer::singleShot(0, this, [onComplete = std::move(onComplete)] {
        if (onComplete) {
            onComplete();
        }
    });
}

void OnboardingWindowController::bringToFront()
{
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
    }
}
