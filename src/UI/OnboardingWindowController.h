#pragma once
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;

// Onboarding: the setup steps a first run goes through before start-up. The steps themselves come
// later; until then onboarding has nothing to ask and completes at once: show() runs the
// completion on a later turn of the main thread and holds no window. Main thread.
class OnboardingWindowController : public QObject {
    Q_OBJECT

public:
    // Runs when onboarding is finished; the window closes once the future it returns is done.
    using Completion = std::function<QFuture<void>()>;

    explicit OnboardingWindowController(QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // Forgets any onboarding window, then starts onboarding for `appState`; `onComplete` runs
    // when it is finished. Returns at once.
    void show(AppState& appState, Completion onComplete);
    // Raises the onboarding window, when there is one, and activates the application.
    void bringToFront();
    // The onboarding window; none while onboarding is not shown.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};
