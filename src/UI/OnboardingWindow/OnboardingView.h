#pragma once
#include "App/OnboardingServices.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class GranolaImporter;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The first page: the application's icon, its name and promise, and "Get Started".
class WelcomeStep : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeStep(std::function<void()> onContinue, QWidget* parent = nullptr);
};

// Where the application lives on this desktop, drawn for the last page. With a status area: the
// end of a panel with the application's tray icon in orange beside the network and volume items and
// the date and time of drawing (it does not tick). Without one: the main window's title bar and
// its menus, which then carry the tray's entries. A picture: one accessible name for the whole,
// none for its parts.
class AppHomePicture : public QWidget {
    Q_OBJECT

public:
    enum class Home {
        statusArea,
        windowMenu,
    };
    // statusArea when the desktop has a status area (a StatusNotifierItem host or a tray).
    static Home current();

    explicit AppHomePicture(
        Home home, const QDateTime& drawnAt = QDateTime::currentDateTime(), QWidget* parent = nullptr);

    // The locale's short weekday, short month, day and time ("Thu, Dec 17, 9:41 PM" in US English).
    static QString dateText(const QDateTime& when);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Home home_;
};

// The last page: where the application lives (AppHomePicture) and what it offers from there, and
// the finish button. The first press sets
// `isCompleting` (for good), which disables the button, shows a spinner and "Finishing Setup...",
// and calls `onComplete`; later presses do nothing.
class DoneStep : public QWidget {
    Q_OBJECT

public:
    explicit DoneStep(std::function<void()> onComplete, AppHomePicture::Home home = AppHomePicture::current(),
        QWidget* parent = nullptr);

    bool isCompleting() const { return isCompleting_; }

private:
    void finish();

    std::function<void()> onComplete_;
    bool isCompleting_ = false;
    QPushButton* finish_;
    QWidget* spinner_;
};

// The first-run window's pages and their order: welcome (1), setup (2), the test dictation (3),
// then the Granola offer (4) and done (5) when the Granola app is installed, else done (4). Only
// this view changes the step, through the callbacks it gives the pages; a change shows the new
// page at once, and there is no way back. Any other step shows an empty page. Whether Granola is
// installed is asked afresh for each page and each callback.
//
// The finish writes "onboardingCompleted" first, then runs `onComplete` on a later turn of the
// main thread; the window stays as it is until the future it returns has finished. Main thread.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    using Completion = std::function<QFuture<void>()>;
    using PageFactory = std::function<QWidget*(std::function<void()> onContinue)>;

    // Where the pages that need the desktop and the models come from; empty: the real ones.
    struct Pages {
        PageFactory setup;
        PageFactory tryIt;
        // the importer of each showing of the Granola sheet
        std::function<std::shared_ptr<GranolaImporter>()> granolaImporter;
    };

    static constexpr int windowWidth = 480;
    static constexpr int windowHeight = 620;

    OnboardingView(OnboardingServices services, Completion onComplete, Pages pages = {}, QWidget* parent = nullptr);

    int currentStep() const { return currentStep_; }
    // 5 when the Granola app is installed, else 4: the step of the done page.
    int completionStep() const;
    // The page shown; null for an empty page.
    QWidget* currentPage() const { return page_; }
    // Shows the page of `step` at once (the pages' callbacks move the flow; a restored window
    // may start elsewhere).
    void setCurrentStep(int step);

private:
    QWidget* makePage(int step);
    void completeOnboarding();

    OnboardingServices services_;
    Completion onComplete_;
    Pages pages_;
    int currentStep_ = 0;
    QVBoxLayout* layout_;
    QPointer<QWidget> page_;
};
