#pragma once
#include "UI/OnboardingWindow/OnboardingView.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Owns the first-run window: one fixed 480 × 620 window titled "Vornt Saffel" with a close button
// only, holding the onboarding pages. show() drops any window held and builds a new one at the
// first page on the next turn of the main thread, centred, raised and activated. Closing the
// window only hides it (onboarding is not finished, the app keeps running); bringToFront() shows
// the same window again at the page where it was left. When the finish's completion has run, the
// window is closed and dropped. Main thread.
class OnboardingWindowController : public QObject {
    Q_OBJECT

public:
    // Runs when onboarding is finished; the window closes once the future it returns is done.
    using Completion = std::function<QFuture<void>()>;

    explicit OnboardingWindowController(QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // Closes and drops any window held, then builds a new one over `services` on the next turn;
    // `onComplete` runs when the user finishes. Returns at once.
    void show(OnboardingServices services, Completion onComplete);
    // Shows the held window again where it was left, raised and activated; nothing without one.
    void bringToFront();
    // Closes and drops the held window.
    void dismiss();

    // The onboarding window; none while none is held.
    QWidget* window() const { return window_; }
    // Its pages; none while no window is held.
    OnboardingView* view() const { return view_; }
    // What the pages of later windows are made of (tests give stand-ins for the pages that need
    // the desktop's permissions and the models).
    void setPages(OnboardingView::Pages pages) { pages_ = std::move(pages); }

private:
    void build(OnboardingServices services, Completion onComplete);

    QPointer<QWidget> window_;
    QPointer<OnboardingView> view_;
    OnboardingView::Pages pages_;
};
