// The consent step over a window state with a fake recording start: what it shows, the start
// error and the retry, cancelling, "Don't ask again", and the copy button on a fake clipboard.
#include "UI/MainWindow/ConsentDialogView.h"

#include "App/MeetingRecordingStartError.h"
#include "App/MeetingWindowStateEditRig.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "Meeting/MeetingSession.h"
#include "Platform/DesktopPlatform.h"
#include "UI/Components/CopyButton.h"
#include "support/EventLoop.h"
#include "support/FakePasteboard.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace consent_dialog_tests {

// Named as the type so that the suite is; the view itself is `::ConsentDialogView`.
class ConsentDialogView : public ::testing::Test {
protected:
    // Runs after all members below are built, so the pasteboard and the rig can be used here. The
    // fake clipboard is installed before any test creates a view.
    ConsentDialogView()
    {
        DesktopPlatform::Services services;
        services.pasteboard = pasteboard;
        DesktopPlatform::install(services);
        // Stands in for the real recording start. It captures the fixture, so the counters and
        // lists below are read and written at the time of each call.
        rig.state.onStartRecording
            = [this](const QString& name, const std::optional<DetectedMeeting>&) -> std::shared_ptr<MeetingSession> {
            // Noted before the failure check, so a start that throws is counted as an attempt too.
            startCalls << name;
            // Each failure uses up one count: with failures = 1 the first call throws and the
            // second one starts a session.
            if (failures > 0) {
                --failures;
                throw MeetingRecordingStartError::unavailable(QStringLiteral("The microphone is busy."));
            }
            auto session = sessions.startedSession(name);
            // Kept so that the destructor can stop the session once the test is over.
            started << session;
            return session;
        };
    }
    // Takes things down in order: the view, the sessions, then the installed services, with the
    // events left in the queue run last.
    ~ConsentDialogView() override
    {
        // The view was built on rig.state, so it goes while that state is still alive.
        view.reset();
        for (const auto& session : started) {
            // stop() only begins the stop and hands back a future. The loop keeps events running
            // until it is finished, before the session list is destroyed.
            const QFuture<void> stop = session->stop();
            spinUntil([&stop] { return stop.isFinished(); });
        }
        DesktopPlatform::install({});
        drainEvents();
    }

    ::ConsentDialogView& showView()
    {
        view = std::make_unique<::ConsentDialogView>(rig.state);
        view->show();
        // The window handle is null until the native window exists, hence the check before
        // isExposed().
        EXPECT_TRUE(spinUntil([this] { return view->windowHandle() && view->windowHandle()->isExposed(); }));
        return *view;
    }
    // Asks for a recording under the given name, with the optional arguments left empty. Unless
    // "Don't ask again" is stored, this opens the consent step; if it is stored, the start is
    // tried within this call.
    void request(const QString& name)
    {
        rig.state.requestRecording(name, false, std::nullopt, std::nullopt, std::nullopt);
    }

    windowedits::EditRig rig;
    // Must stay declared after rig, because members are built in declaration order and this one
    // reads the rig's archive root.
    windowedits::SessionMaker sessions { rig.archive.root() };
    // Shared with the installed services, so a test reads the log of the very object the copy
    // button writes to.
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    QStringList startCalls;
    QList<std::shared_ptr<MeetingSession>> started;
    // How many of the coming starts shall throw; 0 lets each start succeed.
    int failures = 0;
    std::unique_ptr<::ConsentDialogView> view;
};

TEST_F(ConsentDialogView, ShowsTheDisclosureAndItsControlsAt400Wide)
{
    request(QStringLiteral("Standup"));
    ::ConsentDialogView& shown = showView();
    EXPECT_EQ(shown.width(), 400);
    EXPECT_EQ(shown.disclosureLabel()->text(),
        QStringLiteral("I'm using Vornt Saffel, a completely private AI note taker. Nothing leaves my "
                       "computer and all AI models are done on device."));
    EXPECT_EQ(shown.copyButton()->text(), QStringLiteral("Copy to clipboard"));
    EXPECT_EQ(shown.startButton()->text(), QStringLiteral("I've informed participants \u2014 Start recording"));
    EXPECT_EQ(shown.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(
        shown.skipConsentBox()->text(), QStringLiteral("Don't ask again (my jurisdiction doesn't require consent)"));
    EXPECT_FALSE(shown.skipConsentBox()->isChecked());
    EXPECT_FALSE(shown.warningBox()->isVisible()) << "no start failed yet";
    const auto* title = shown.findChild<QLabel*>(QStringLiteral("consentTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Let participants know"));
}

TEST_F(ConsentDialogView, WithSkipOnAFailingStartOpensTheStepWithTheErrorAndStartRetries)
{
    // Stored before the request, since the request itself decides whether to ask or to start at
    // once.
    UserDefaults::standard()->set(QStringLiteral("skipConsentDialog"), true);
    failures = 1;
    request(QStringLiteral("Review"));
    EXPECT_EQ(startCalls, QStringList { QStringLiteral("Review") });
    ASSERT_TRUE(rig.state.showConsentDialog());
    ::ConsentDialogView& shown = showView();
    EXPECT_TRUE(shown.skipConsentBox()->isChecked());
    EXPECT_TRUE(shown.warningBox()->isVisible());
    EXPECT_EQ(shown.errorLine()->text(), QStringLiteral("The microphone is busy."));

    // The failed start left the name parked, so this click passes the same "Review" to the start
    // again.
    shown.startButton()->click();
    EXPECT_EQ(startCalls, (QStringList { QStringLiteral("Review"), QStringLiteral("Review") }));
    ASSERT_EQ(started.size(), 1);
    EXPECT_FALSE(rig.state.showConsentDialog());
    EXPECT_EQ(rig.state.recordingStartError(), std::nullopt);
    EXPECT_FALSE(shown.warningBox()->isVisible());
    // A successful start uses up the parked name, so nothing is left that a second click could
    // start.
    EXPECT_FALSE(rig.state.pendingRecordingName.has_value());
}

TEST_F(ConsentDialogView, StartWithNothingParkedDoesNothing)
{
    // Opens the step by its flag alone, without a request, so no name is parked behind the Start
    // button.
    rig.state.setShowConsentDialog(true);
    ::ConsentDialogView& shown = showView();
    shown.startButton()->click();
    EXPECT_TRUE(startCalls.isEmpty());
    EXPECT_TRUE(rig.state.showConsentDialog());
}

TEST_F(ConsentDialogView, CancelClosesAndDropsTheRequestAndTheErrorStaysUntilTheNextRequest)
{
    failures = 1;
    request(QStringLiteral("Review"));
    ::ConsentDialogView& shown = showView();
    shown.startButton()->click();
    ASSERT_EQ(rig.state.recordingStartError(), QStringLiteral("The microphone is busy."));
    // After a failed start the request stays parked, which is what makes a retry possible.
    ASSERT_TRUE(rig.state.pendingRecordingName.has_value());

    shown.cancelButton()->click();
    EXPECT_FALSE(rig.state.showConsentDialog());
    EXPECT_FALSE(rig.state.pendingRecordingName.has_value());
    EXPECT_EQ(rig.state.recordingStartError(), QStringLiteral("The microphone is busy."));
    // isVisibleTo asks whether the box would show if the view did, so the answer doesn't depend on
    // the view itself being on screen.
    EXPECT_TRUE(shown.warningBox()->isVisibleTo(&shown));
    // Still the one failed attempt: cancelling starts nothing.
    EXPECT_EQ(startCalls.size(), 1);

    request(QStringLiteral("Planning"));
    // The new request clears the old error before any start is tried again.
    EXPECT_EQ(rig.state.recordingStartError(), std::nullopt);
    EXPECT_FALSE(shown.warningBox()->isVisibleTo(&shown));
    EXPECT_TRUE(rig.state.showConsentDialog());
}

TEST_F(ConsentDialogView, TickingDontAskAgainThenStartStillStartsAndOnlyTheNextRequestSkips)
{
    request(QStringLiteral("Review"));
    ::ConsentDialogView& shown = showView();
    shown.skipConsentBox()->click();
    EXPECT_TRUE(UserDefaults::standard()->boolValue(QStringLiteral("skipConsentDialog")));
    EXPECT_TRUE(startCalls.isEmpty()) << "the box only stores the choice";
    EXPECT_TRUE(rig.state.showConsentDialog());
    shown.startButton()->click();
    EXPECT_EQ(startCalls, QStringList { QStringLiteral("Review") });
    EXPECT_FALSE(rig.state.showConsentDialog());

    // The stored choice takes effect here: the name goes straight to the start and the step stays
    // closed.
    request(QStringLiteral("Planning"));
    EXPECT_EQ(startCalls, (QStringList { QStringLiteral("Review"), QStringLiteral("Planning") }));
    EXPECT_FALSE(rig.state.showConsentDialog());
    // The box works both ways: a second click unticks it and stores false.
    shown.skipConsentBox()->click();
    EXPECT_FALSE(UserDefaults::standard()->boolValue(QStringLiteral("skipConsentDialog")));
}

TEST_F(ConsentDialogView, CopyPutsExactlyTheDisclosureOnTheClipboardAndSaysCopiedForTwoSeconds)
{
    request(QStringLiteral("Review"));
    ::ConsentDialogView& shown = showView();
    // Older content gives the copy something to replace, and the log is emptied next so that this
    // call doesn't count as part of it.
    pasteboard->setString(QStringLiteral("something older"));
    pasteboard->log.clear();
    QElapsedTimer sinceClick;
    shown.copyButton()->click();
    sinceClick.start();
    // The order matters as well as the text: the clipboard is cleared first and then set once.
    EXPECT_EQ(pasteboard->log,
        (QStringList {
            QStringLiteral("clear"), QStringLiteral("setString:") + ::ConsentDialogView::disclosureText() }));
    EXPECT_EQ(pasteboard->string(), shown.disclosureLabel()->text());
    EXPECT_EQ(shown.copyButton()->text(), QStringLiteral("Copied!"));
    ASSERT_TRUE(spinUntil([&] { return shown.copyButton()->text() == QStringLiteral("Copy to clipboard"); }));
    // The timer starts just after the click was handled, so it can read a little less than the
    // label's two seconds. The bound of 1900 ms leaves 100 ms for that.
    EXPECT_GE(sinceClick.elapsed(), 1900);
}

TEST_F(ConsentDialogView, TheDialogOfTheWindowIsModalAndFollowsTheWarningsHeight)
{
    QWidget parent;
    parent.resize(600, 500);
    parent.show();
    QDialog* dialog = ::ConsentDialogView::makeDialog(rig.state, &parent);
    // close() at the end of the test then deletes the dialog, so the pointer must not be used
    // after it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("consentSheet"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->open();
    ASSERT_TRUE(spinUntil([&] { return dialog->windowHandle() && dialog->windowHandle()->isExposed(); }));
    // The height without a warning, taken once the dialog is exposed, is the base for the
    // comparison below.
    const int plain = dialog->height();
    EXPECT_EQ(dialog->width(), 400);
    failures = 1;
    request(QStringLiteral("Review"));
    // The start is confirmed on the state and not by a click, so the dialog has to pick up the
    // error from the state it watches.
    rig.state.confirmRecording();
    // The layout may follow a moment after the error, so the height is polled and not read once.
    EXPECT_TRUE(spinUntil([&] { return dialog->height() > plain; })) << "the warning box takes room";
    dialog->close();
}

} // namespace consent_dialog_tests
