#pragma once
// The first-run window's tests: an application object over the rig's fakes, stand-in pages for
// the setup and try-it pages (which need the desktop's permissions and the models; their own
// tests drive the real ones) and clicks through XTest on a control found by its object name.
#include "App/AppStateTestRig.h"
#include "UI/OnboardingWindow/OnboardingView.h"

#include "support/EventLoop.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/XTestPointer.h"

namespace onboardingtest {

// A page with one button, "<name>Continue", that calls the flow's continuation.
inline OnboardingView::PageFactory standInPage(const QString& name)
{
    return [name](std::function<void()> onContinue) -> QWidget* {
        auto* page = new QWidget;
        page->setObjectName(name);
        auto* layout = new QVBoxLayout(page);
        auto* button = new QPushButton(QStringLiteral("Continue"));
        button->setObjectName(name + QStringLiteral("Continue"));
        layout->addStretch(1);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, page, [onContinue] { onContinue(); });
        return page;
    };
}

inline OnboardingView::Pages standInPages()
{
    OnboardingView::Pages pages;
    pages.setup = standInPage(QStringLiteral("setupStandIn"));
    pages.tryIt = standInPage(QStringLiteral("tryItStandIn"));
    return pages;
}

// The named control of `root`'s window (a shown one before one of a page on its way out), or null.
template <class T = QWidget> T* control(QWidget* root, const QString& name)
{
    if (root == nullptr) {
        return nullptr;
    }
    const QList<T*> found = root->window()->findChildren<T*>(name);
    for (T* each : found) {
        if (each->isVisible()) {
            return each;
        }
    }
    return found.isEmpty() ? nullptr : found.first();
}

inline bool exposed(QWidget* window)
{
    return window != nullptr && window->windowHandle() != nullptr && window->windowHandle()->isExposed();
}

// Clicks the named control with the pointer until `done` holds (a click that a window manager's
// late move sent astray is repeated); at most three clicks.
template <class Predicate> bool clickUntil(QWidget* root, const QString& name, Predicate done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        QWidget* widget = control(root, name);
        if (widget == nullptr || !widget->isVisible()) {
            return done();
        }
        xtestpointer::pumpEvents(50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        if (spinUntil(done)) {
            return true;
        }
    }
    return done();
}

} // namespace onboardingtest
