// The first-run window: its page order with and without the Granola app, the finish and its
// completion, and the window's owner as a user meets it (shown, closed by the window manager,
// brought back, replaced).
#include "UI/OnboardingWindow/OnboardingView.h"

#include "App/AppSettings.h"
#include "Meeting/GranolaImporter.h"
#include "UI/OnboardingWindowController.h"

#include "OnboardingTestSupport.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/WindowManagerClose.h"

using namespace std::chrono_literals;
using onboardingtest::clickUntil;
using onboardingtest::control;
using onboardingtest::exposed;

namespace onboardingviewtest {

// Drives the page flow without the pointer, by pressing the current page's own button in code.
class OnboardingRig : public appstatetest::AppStateRig {
protected:
    // The override is set through a static function and so outlasts a single view. Clearing it in
    // the destructor also covers a test that an ASSERT ended early.
    ~OnboardingRig() override { GranolaImporter::setInstalledOverrideForTesting(std::nullopt); }

    // The page's continuation, pressed as the page's own button.
    static void pressContinue(OnboardingView& view)
    {
        // A failed ASSERT here leaves this helper only, and the calling test goes on after it.
        QWidget* page = view.currentPage();
        ASSERT_NE(page, nullptr);
        const QString name = page->objectName();
        const QString button = name == QStringLiteral("welcomeStep") ? QStringLiteral("welcomeGetStarted")
            : name == QStringLiteral("granolaOnboardingStep")        ? QStringLiteral("granolaStepSkip")
                                                                     : name + QStringLiteral("Continue");
        auto* found = page->findChild<QPushButton*>(button);
        ASSERT_NE(found, nullptr) << button.toStdString();
        found->click();
    }
};

using OnboardingView = OnboardingRig;

// The alias above gives the suite its name and hides the widget's in this namespace, which is why
// the widget is written `::OnboardingView` in the tests.
TEST_F(OnboardingView, TheStepsFollowWhetherGranolaIsInstalled)
{
    struct Case {
        bool installed;
        QStringList pages; // "<step> <page>"
    };
    const Case cases[] = {
        { false, { "1 welcomeStep", "2 setupStandIn", "3 tryItStandIn", "4 doneStep" } },
        { true, { "1 welcomeStep", "2 setupStandIn", "3 tryItStandIn", "4 granolaOnboardingStep", "5 doneStep" } },
    };
    auto& app = build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed ? "installed" : "not installed");
        // Set before the view is built, so that the view finds the case's answer from its
        // constructor on.
        GranolaImporter::setInstalledOverrideForTesting(c.installed);
        ::OnboardingView view(
            OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); }, onboardingtest::standInPages());
        // The Granola page sits between the try-it page and the last one, which moves the finish
        // from step 4 to step 5.
        EXPECT_EQ(view.completionStep(), c.installed ? 5 : 4);
        QStringList seen;
        // The longest path has five pages. The limit of eight ends a flow that never reaches the
        // last page with a failed comparison instead of an endless loop.
        for (int guard = 0; guard < 8; ++guard) {
            seen << QStringLiteral("%1 %2").arg(view.currentStep()).arg(view.currentPage()->objectName());
            if (view.currentPage()->objectName() == QStringLiteral("doneStep")) {
                // Leaves before pressing: pressContinue() would look for "doneStepContinue", while
                // this page's button is "doneFinish".
                break;
            }
            pressContinue(view);
            // Lets work queued by the press run before the next page is read.
            drainEvents();
        }
        EXPECT_EQ(seen, c.pages);
        EXPECT_EQ(view.size(), QSize(480, 620));
    }

    ::OnboardingView view(
        OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); }, onboardingtest::standInPages());
    // The override is still "installed" from the last case, so the steps run from 1 to 5, and 6
    // and 0 are the nearest numbers outside them.
    view.setCurrentStep(6);
    EXPECT_EQ(view.currentPage(), nullptr) << "any other step is an empty page";
    view.setCurrentStep(0);
    EXPECT_EQ(view.currentPage(), nullptr);
}

TEST_F(OnboardingView, TheFinishStoresCompletionFirstAndCompletesOnceOnALaterTurn)
{
    auto& app = build();
    int completions = 0;
    // Stays empty until the completion runs, which keeps "never ran" apart from "ran and found
    // false".
    std::optional<bool> storedWhenCompleting;
    ::OnboardingView view(
        OnboardingServices::of(app),
        [&] {
            ++completions;
            storedWhenCompleting = app.settings().onboardingCompleted();
            return QtFuture::makeReadyFuture();
        },
        onboardingtest::standInPages());
    // Step 4 is the last page only while Granola does not count as installed; the ASSERT below
    // stops the test if another page is there.
    view.setCurrentStep(4);
    ASSERT_EQ(view.currentPage()->objectName(), QStringLiteral("doneStep"));
    auto* finish = view.currentPage()->findChild<QPushButton*>(QStringLiteral("doneFinish"));
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->text(), QStringLiteral("Start Using Vornt Saffel"));
    EXPECT_FALSE(app.settings().onboardingCompleted());

    // click() does nothing on a disabled button, so the repeat below emits the signal itself and
    // reaches the handler whether or not the button is disabled by then.
    finish->click();
    // a second press that arrives before the disabled state takes effect
    Q_EMIT finish->clicked();
    // Checked before any event is processed, so the value must have been stored during the press.
    EXPECT_TRUE(app.settings().onboardingCompleted()) << "stored at once";
    EXPECT_EQ(completions, 0) << "the completion runs on a later turn";
    drainEvents();
    EXPECT_EQ(completions, 1);
    // The value was read inside the completion, so start-up code that runs there already finds the
    // onboarding marked as done.
    EXPECT_EQ(storedWhenCompleting, std::optional<bool>(true));
    // Though the returned future was ready at once, the button stays in its finishing state and
    // cannot be clicked for another completion.
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(finish->text(), QStringLiteral("Finishing Setup..."));
}

TEST_F(OnboardingView, TheWelcomeAndDonePagesSayWhatTheyOffer)
{
    auto& app = build();
    ::OnboardingView view(
        OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); }, onboardingtest::standInPages());
    // A missing label yields a text with its name in place of a null pointer, so the comparison
    // fails readably and the remaining checks still run.
    const auto text = [&](const char* name) {
        auto* label = view.findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    };
    EXPECT_EQ(text("welcomeTitle"), QStringLiteral("Vornt Saffel"));
    EXPECT_EQ(text("welcomeSubtitle"), QStringLiteral("Sovereign personal intelligence\nfor your computer"));
    EXPECT_EQ(text("welcomeOpenSource"),
        QStringLiteral("All open-source models. Voice-to-text, meeting transcription, your second brain, and Q&A run "
                       "under your control."));
    EXPECT_EQ(text("welcomeNoAccounts"),
        QStringLiteral("No accounts required. Your notes, transcripts, and wiki stay on this computer."));

    view.setCurrentStep(4);
    EXPECT_EQ(text("doneTitle"), QStringLiteral("You're All Set!"));
    // where the app lives follows whether this desktop has a status area
    const bool statusArea = AppHomePicture::current() == AppHomePicture::Home::statusArea;
    EXPECT_EQ(text("doneSubtitle"),
        statusArea ? QStringLiteral("Vornt Saffel lives in your panel's status area")
                   : QStringLiteral("Vornt Saffel lives in its main window's menus"));
    QStringList bullets;
    for (const QWidget* bullet : view.findChildren<QWidget*>(QStringLiteral("bulletPoint"))) {
        bullets << bullet->accessibleName();
    }
    // The comparison covers the order of the points as well as their wording.
    EXPECT_EQ(bullets,
        (QStringList { QStringLiteral("Switch your microphone"), QStringLiteral("Change your recording shortcuts"),
            QStringLiteral("Record and transcribe meetings"),
            QStringLiteral("Import meetings and build your second brain"),
            QStringLiteral("Ask local questions over your archive") }));
    // the strip's date is the locale's short weekday, short month, day and time, taken when drawn
    const QDateTime when(QDate(2026, 12, 17), QTime(21, 41));
    const QString stripText = AppHomePicture::dateText(when);
    // 17 December 2026 is a Thursday, and QLocale counts the days from Monday as 1, hence day 4.
    EXPECT_TRUE(stripText.contains(QLocale::system().dayName(4, QLocale::ShortFormat))) << stripText.toStdString();
    EXPECT_TRUE(stripText.contains(QStringLiteral("17"))) << stripText.toStdString();
    // The hour is left out on purpose of this check, since a locale may write 21 or 9; the minutes
    // are 41 in both.
    EXPECT_TRUE(stripText.contains(QStringLiteral("41"))) << stripText.toStdString();
}

// The last page says where the app lives on this desktop, with a picture of that place: the
// panel's status area, or, on a desktop without one, the main window's menus. Neither shows
// another platform's menu bar (moon, battery, a search glass).
TEST_F(OnboardingView, TheDonePageShowsWhereTheAppLivesOnThisDesktop)
{
    const struct {
        AppHomePicture::Home home;
        const char* subtitle;
        const char* listTitle;
        const char* picture;
    } cases[] = {
        { AppHomePicture::Home::statusArea, "Vornt Saffel lives in your panel's status area",
            "From its icon in the status area you can:", "onboarding-done-status-area" },
        { AppHomePicture::Home::windowMenu, "Vornt Saffel lives in its main window's menus",
            "From the main window's menus you can:", "onboarding-done-window-menu" },
    };
    for (const auto& c : cases) {
        // The place is passed in rather than asked of the desktop, so both variants are checked
        // wherever the test runs. The empty callback is enough because the finish is not pressed
        // here.
        DoneStep page([] {}, c.home);
        page.resize(560, 620);
        page.show();
        ASSERT_TRUE(
            spinUntil([&] { return page.isVisible() && page.windowHandle() && page.windowHandle()->isExposed(); }));
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("doneSubtitle"))->text(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("doneListTitle"))->text(), QString::fromUtf8(c.listTitle));
        auto* picture = page.findChild<AppHomePicture*>(QStringLiteral("appHomePicture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->accessibleName().isEmpty());
        for (const char* foreign : { "home.moon.fill", "home.battery.75percent", "home.magnifyingglass" }) {
            EXPECT_EQ(page.findChild<QWidget*>(QLatin1String(foreign)), nullptr) << foreign;
        }
        const bool statusArea = c.home == AppHomePicture::Home::statusArea;
        // The two pictures exclude each other: the app's icon belongs to the status area and the
        // help menu to the window's menus. Both lines are checked in both cases.
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("homeAppIcon")) != nullptr, statusArea);
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("homeMenuHelp")) != nullptr, !statusArea);
        if (statusArea) {
            EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("homeDateTime"))->text().isEmpty());
        }
        EXPECT_TRUE(saveScreenshot(page.grab(), QLatin1String(c.picture)));
    }
}

// The window's owner as a user meets it.
class OnboardingWindowControllerRig : public OnboardingRig {
protected:
    // Handed over before a test calls show(), so that the windows it opens have pages whose
    // buttons the tests can name.
    void SetUp() override { controller.setPages(onboardingtest::standInPages()); }

    bool windowShown()
    {
        // Asks for the window anew on each pass, because show() builds it on a later turn and
        // window() is null until then; exposed() answers false for null. Waiting for exposure
        // matters because real pointer clicks follow.
        return spinUntil([&] { return exposed(controller.window()); });
    }

    // As a member of the derived fixture it is destroyed before the base rig is.
    OnboardingWindowController controller;
};

using OnboardingWindowControllerDesktop = OnboardingWindowControllerRig;

TEST_F(OnboardingWindowControllerDesktop, ASecondShowClosesTheFirstWindowAndOpensANewOneOnTheNextTurn)
{
    auto& app = build();
    controller.show(OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); });
    EXPECT_EQ(controller.window(), nullptr) << "built on the next turn";
    ASSERT_TRUE(windowShown());
    // Turns null if the window is deleted, so the checks after the second show hold for a window
    // that was hidden as well as for one that is gone.
    QPointer<QWidget> first = controller.window();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Vornt Saffel"));
    EXPECT_EQ(first->size(), QSize(480, 620));
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "fixed size";
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The distance is the sum of both axes, so 20 pixels across and 40 down would still pass. The
    // frame is measured, title bar included, which is larger than the 480 by 620 of the content.
    EXPECT_LE((first->frameGeometry().center() - centre).manhattanLength(), 60) << "centred";
    EXPECT_TRUE(saveScreenshot(first->grab(), QStringLiteral("onboarding-welcome")));

    // Moves the first window on to step 2, so that step 1 further down proves a fresh view and not
    // the old one shown again.
    ASSERT_TRUE(
        clickUntil(first, QStringLiteral("welcomeGetStarted"), [&] { return controller.view()->currentStep() == 2; }));

    controller.show(OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); });
    // The old window is let go during the call itself, while its successor comes a turn later;
    // callers must expect null in between.
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    ASSERT_TRUE(windowShown());
    EXPECT_NE(controller.window(), first.data());
    EXPECT_EQ(controller.view()->currentStep(), 1);
    // Asked again now that events have run, as the first window could have come back along with
    // the second.
    EXPECT_TRUE(first.isNull() || !first->isVisible()) << "the first window stays closed";
}

TEST_F(OnboardingWindowControllerDesktop, AWindowManagerCloseHidesItAndBringToFrontShowsItWhereItWasLeft)
{
    auto& app = build();
    // Listening starts before there is a window, so an emission at any point of the test is
    // counted.
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    controller.bringToFront(); // no window yet: nothing happens
    controller.show(OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); });
    ASSERT_TRUE(windowShown());
    QWidget* window = controller.window();
    ASSERT_TRUE(
        clickUntil(window, QStringLiteral("welcomeGetStarted"), [&] { return controller.view()->currentStep() == 2; }));
    // Step 3 is neither the first page nor the last, so finding it again after the reopening shows
    // that the view kept its place.
    ASSERT_TRUE(clickUntil(
        window, QStringLiteral("setupStandInContinue"), [&] { return controller.view()->currentStep() == 3; }));

    requestWindowManagerClose(window);
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
    // Gives a late deletion or a late signal the chance to happen before the checks below.
    drainEvents();
    EXPECT_EQ(controller.window(), window) << "a closed window stays held";
    EXPECT_EQ(lastWindowClosed.count(), 0) << "closing it does not end the app";
    // Closing the window is not finishing: nothing is stored as completed.
    EXPECT_FALSE(app.settings().onboardingCompleted());

    controller.bringToFront();
    ASSERT_TRUE(windowShown());
    // The very same window object comes back; it is not rebuilt as it is by a second show().
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.view()->currentStep(), 3);
    EXPECT_EQ(controller.view()->currentPage()->objectName(), QStringLiteral("tryItStandIn"));
}

TEST_F(OnboardingWindowControllerDesktop, TheFinishWaitsForTheCompletionThenClosesTheWindow)
{
    auto& app = build();
    // The test keeps the promise, and with it decides when the start-up that the window waits for
    // comes to its end.
    auto promise = std::make_shared<QPromise<void>>();
    int completions = 0;
    controller.show(OnboardingServices::of(app), [&] {
        ++completions;
        // Marks the future as running, and it remains so until finish() is called near the end of
        // the test.
        promise->start();
        return promise->future();
    });
    ASSERT_TRUE(windowShown());
    QPointer<QWidget> window = controller.window();
    for (const char* button : { "welcomeGetStarted", "setupStandInContinue", "tryItStandInContinue" }) {
        // Read before the click, so that each button has to advance the flow by one page: 1 to 2,
        // 2 to 3, 3 to 4.
        const int before = controller.view()->currentStep();
        ASSERT_TRUE(clickUntil(window, QLatin1String(button), [&] {
            return controller.view()->currentStep() == before + 1;
        })) << button;
    }
    ASSERT_EQ(controller.view()->currentPage()->objectName(), QStringLiteral("doneStep"));
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("onboarding-done")));

    // Waits for the completion and not for the press, since the completion runs on a later turn
    // than the click.
    ASSERT_TRUE(clickUntil(window, QStringLiteral("doneFinish"), [&] { return completions == 1; }));
    auto* finish = control<QPushButton>(window, QStringLiteral("doneFinish"));
    EXPECT_FALSE(finish->isEnabled());
    EXPECT_EQ(finish->text(), QStringLiteral("Finishing Setup..."));
    EXPECT_TRUE(control(window, QStringLiteral("doneSpinner"))->isVisible());
    EXPECT_TRUE(app.settings().onboardingCompleted());
    // A window that did not wait for the future would close during these events.
    drainEvents();
    EXPECT_TRUE(window->isVisible()) << "open while the start-up runs";
    EXPECT_TRUE(saveScreenshot(window->grab(), QStringLiteral("onboarding-finishing")));

    promise->finish();
    // Waits for the deletion and not just for hiding: after the finish the window is destroyed,
    // whereas a close by the window manager keeps it.
    ASSERT_TRUE(spinUntil([&] { return window.isNull(); }));
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_EQ(completions, 1);
}

} // namespace onboardingviewtest
