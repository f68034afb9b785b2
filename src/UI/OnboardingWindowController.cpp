#include "UI/OnboardingWindowController.h"

#include "Support/FutureCallback.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPromise>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

OnboardingWindowController::OnboardingWindowController(QObject* parent)
    : QObject(parent)
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    delete window_.data();
}

void OnboardingWindowController::show(OnboardingServices services, Completion onComplete)
{
    dismiss();
    // (Linux has no activation policy to set: the app's windows come and go without it.)
    QTimer::singleShot(0, this, [this, services, onComplete = std::move(onComplete)] { build(services, onComplete); });
}

void OnboardingWindowController::build(OnboardingServices services, Completion onComplete)
{
    // a second show() within one turn: the later window replaces the earlier one
    dismiss();

    QPointer<OnboardingWindowController> weak(this);
    // Awaits the caller's completion, then closes the window, unless the controller is gone.
    Completion wrapper = [weak, onComplete]() -> QFuture<void> {
        QFuture<void> completion = onComplete ? onComplete() : QtFuture::makeReadyFuture();
        auto promise = FutureCallback::startedPromise<void>();
        FutureCallback::whenFinished(completion, QCoreApplication::instance(), [weak, promise](const QFuture<void>&) {
            if (weak) {
                weak->dismiss();
            }
            promise->finish();
        });
        return promise->future();
    };

    auto* window
        = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("onboardingWindow"));
    window->setWindowTitle(QStringLiteral("Vornt Saffel"));
    window->setAccessibleName(QStringLiteral("Vornt Saffel"));
    // the close button hides the window; it never ends the app
    window->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new OnboardingView(services, std::move(wrapper), pages_);
    layout->addWidget(view);
    window->setFixedSize(OnboardingView::windowWidth, OnboardingView::windowHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - window->rect().center());
    }
    window_ = window;
    view_ = view;
    window->show();
    window->raise();
    window->activateWindow();
}

void OnboardingWindowController::bringToFront()
{
    if (!window_) {
        return;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void OnboardingWindowController::dismiss()
{
    if (!window_) {
        return;
    }
    QWidget* window = window_;
    window_ = nullptr;
    view_ = nullptr;
    window->close();
    // later: the finish's own call stack may still be inside the window
    window->deleteLater();
}
