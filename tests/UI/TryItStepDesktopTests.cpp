// The first run's test dictation page: what its status area shows for each state of a try, the
// key caps, "Skip" and "Continue"; and the real chord on the X server with the pipe microphone
// and whisper.cpp, inside the first-run window.
#include "UI/OnboardingWindow/TryItStep.h"

#include "App/TryItController.h"
#include "Audio/AudioDeviceManager.h"
#include "Platform/AudioPlatform.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "UI/OnboardingWindow/OnboardingView.h"
#include "UI/ThemeColors.h"

#include "App/InstalledDesktop.h"
#include "App/SettingsDictationTestSupport.h"
#include "OnboardingTestSupport.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

#include "support/XTestKeyboard.h"

using namespace std::chrono_literals;
using onboardingtest::clickUntil;
using onboardingtest::exposed;

namespace tryitsteptest {

// A chord monitor that starts as scripted and is pressed and released from a worker thread.
class PressableHotkeyMonitor final : public HotkeyMonitoring {
public:
    // The value is read at each start, so a test can let the first start succeed and make later
    // ones fail.
    bool start() override { return startResult; }
    void stop() override { }
    void updateBindings(const ChordBindings&) override { }
    void setSuspended(bool) override { }
    // The callback runs on a thread of its own, not on the one that runs the page, and join()
    // waits until it has returned. Its effect on the page may still need the event loop, so a test
    // waits with spinUntil() after a press.
    void press()
    {
        std::thread([this] { onRecordingStart(); }).join();
    }
    void release()
    {
        std::thread([this] { onRecordingStop(); }).join();
    }
    bool startResult = true;
};

// The fixture gives the page a controller built from fakes. A test plays the user through monitor,
// the speaker and the transcription through rig, and the clock through timers, and counts
// hand-overs in advances.
class TryItStepRig : public appstatetest::AppStateRig {
protected:
    // The page over a controller of fakes, in a window of the first-run window's size.
    void showStep()
    {
        // The recorder comes from the fixture's fake microphone, no target device is named, and
        // the timers are the fake ones, so waiting steps pass only when a test fires them.
        TryItController::Environment environment;
        environment.makeRecorder
            = [this] { return std::make_unique<AudioRecorder>(FakeMicrophoneCapture::factory(rig.microphone)); };
        environment.targetDevice = [] { return std::optional<AudioRecorder::DeviceID>(); };
        environment.timers = timers;
        auto* controller = new TryItController(
            [this](std::vector<float> samples) { return rig.transcriber.transcribe(std::move(samples)); },
            [this](const ChordBindings&) { return monitor; }, environment);
        window.resize(480, 620);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        step = new TryItStep(controller, [this] { ++advances; });
        layout->addWidget(step);
        window.show();
        // A failed ASSERT leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; without that they would go on with a window that is not on
        // screen.
        ASSERT_TRUE(spinUntil([&] { return exposed(&window); }));
    }

    // Gives an empty string for a label that is missing as well as for one that is hidden, so a
    // comparison with real text also proves that the label shows.
    QString shown(const char* name) const
    {
        auto* label = step->findChild<QLabel*>(QLatin1String(name));
        return label != nullptr && label->isVisible() ? label->text() : QString();
    }
    bool visible(const char* name) const
    {
        auto* widget = step->findChild<QWidget*>(QLatin1String(name));
        return widget != nullptr && widget->isVisible();
    }
    // The parts of the status area that show, by object name.
    QStringList statusShown() const
    {
        // The five parts are asked in a fixed order, so comparing the list with one name proves
        // that part visible and the other four not shown.
        QStringList parts;
        for (const char* name :
            { "tryItRecording", "tryItTranscribing", "tryItSuccess", "tryItMonitorFailed", "tryItStatusMessage" }) {
            if (visible(name)) {
                parts << QLatin1String(name);
            }
        }
        return parts;
    }
    KeyCap* cap(const char* name) const { return step->findChild<KeyCap*>(QLatin1String(name)); }

    settingstest::DictationTestRig rig;
    std::shared_ptr<PressableHotkeyMonitor> monitor = std::make_shared<PressableHotkeyMonitor>();
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    // Declared after rig, monitor and timers and so destroyed before them: the page inside it can
    // still reach them while it is torn down.
    QWidget window;
    TryItStep* step = nullptr;
    int advances = 0;
};

using TryItStepDesktop = TryItStepRig;

TEST_F(TryItStepDesktop, TheStatusAreaFollowsATryAndTheKeyCapsTurnRedWhileTheChordIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(showStep());
    EXPECT_EQ(step->findChild<QLabel*>(QStringLiteral("tryItTitle"))->text(), QStringLiteral("Try It"));
    EXPECT_EQ(step->findChild<QLabel*>(QStringLiteral("tryItInstruction"))->accessibleName(),
        QStringLiteral("Hold Right Super + Right Alt and say something"));
    EXPECT_TRUE(step->findChild<QLabel*>(QStringLiteral("tryItInstruction"))
                    ->text()
                    .contains(QStringLiteral("<b>Right Super + Right Alt</b>")));
    EXPECT_EQ(cap("keyCapSuper")->label(), QStringLiteral("Right Super"));
    EXPECT_EQ(cap("keyCapAlt")->label(), QStringLiteral("Right Alt"));
    EXPECT_EQ(statusShown(), QStringList { QStringLiteral("tryItStatusMessage") });
    EXPECT_EQ(shown("tryItStatusMessage"), QStringLiteral("Waiting for you to hold Right Super + Right Alt..."));
    EXPECT_EQ(cap("keyCapSuper")->shownColor().rgb(), ThemeColors::systemOrange().rgb());
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-try-it-waiting")));

    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return statusShown() == QStringList { QStringLiteral("tryItRecording") }; }));
    for (const char* name : { "keyCapSuper", "keyCapAlt" }) {
        EXPECT_EQ(cap(name)->targetColor(), ThemeColors::systemRed()) << name;
        // The target colour changes at once and the shown one moves towards it, so right after the
        // press the two still differ; the wait below ends when the shown colour has arrived.
        EXPECT_NE(cap(name)->shownColor().rgb(), ThemeColors::systemRed().rgb()) << name << ": eased in, not at once";
    }
    ASSERT_TRUE(spinUntil([&] { return cap("keyCapAlt")->shownColor().rgb() == ThemeColors::systemRed().rgb(); }))
        << "within 0.2 s and a bit";
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-try-it-recording")));

    // Set before the release, so that the answer is held back and the transcribing state stays on
    // screen long enough to be checked. Without it the page could already show the result.
    rig.transcriber.hold = true;
    ASSERT_TRUE(rig.speak());
    monitor->release();
    ASSERT_TRUE(spinUntil([&] { return statusShown() == QStringList { QStringLiteral("tryItTranscribing") }; }));
    EXPECT_EQ(cap("keyCapSuper")->targetColor(), ThemeColors::systemOrange());
    // The page can show the transcribing state before the call has reached the fake, so the test
    // waits for one held call before letting it go.
    ASSERT_TRUE(spinUntil([&] { return rig.transcriber.held.size() == 1; }));
    rig.transcriber.release();
    ASSERT_TRUE(spinUntil([&] { return statusShown() == QStringList { QStringLiteral("tryItSuccess") }; }));
    EXPECT_EQ(shown("tryItTranscribedText"), QStringLiteral("\"heard 1600 samples\""));
    EXPECT_TRUE(step->findChild<QLabel*>(QStringLiteral("tryItTranscribedText"))->font().italic());
    EXPECT_EQ(
        shown("tryItSuccessText"), QStringLiteral("It works! Your words will be pasted wherever your cursor is."));
    drainEvents();
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-try-it-success")));

    // a new try hides the text while it records; a try without text leaves the text shown
    rig.transcriber.hold = false;
    rig.transcriber.answer = [](const std::vector<float>&) { return std::optional<QString>(); };
    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return statusShown() == QStringList { QStringLiteral("tryItRecording") }; }));
    monitor->release();
    // Both conditions are needed: the second call can be counted before its answer has reached the
    // page, and isTranscribing() is also false before the transcription begins.
    ASSERT_TRUE(spinUntil([&] { return rig.transcriber.calls.size() == 2 && !step->controller().isTranscribing(); }));
    drainEvents();
    EXPECT_EQ(statusShown(), QStringList { QStringLiteral("tryItSuccess") });
    EXPECT_EQ(step->controller().statusMessage(), TryItController::noSpeechMessage());
}

TEST_F(TryItStepDesktop, NoSpeechAndAFailedMonitorSayWhy)
{
    ASSERT_NO_FATAL_FAILURE(showStep());
    rig.transcriber.answer = [](const std::vector<float>&) { return std::optional<QString>(); };
    monitor->press();
    ASSERT_TRUE(spinUntil([&] { return step->controller().isRecording(); }));
    monitor->release();
    ASSERT_TRUE(spinUntil([&] { return shown("tryItStatusMessage") == TryItController::noSpeechMessage(); }));
    EXPECT_EQ(shown("tryItStatusMessage"),
        QStringLiteral("No speech detected. Check the selected microphone and try again."));

    // the page shown again over a monitor that never starts: after the retries, the red message
    monitor->startResult = false;
    // Hiding and showing the page makes it start the monitor again, this time with startResult
    // false.
    step->hide();
    step->show();
    // fire() reports how many timers it ran, so the loop goes through the retries one by one and
    // ends when none is waiting. It relies on the controller giving up after a limited number; a
    // timer armed again for ever would keep it running.
    while (timers->fire(TryItController::retryInterval) > 0) { }
    ASSERT_TRUE(step->controller().monitorStartFailed());
    ASSERT_TRUE(spinUntil([&] { return statusShown() == QStringList { QStringLiteral("tryItMonitorFailed") }; }));
    EXPECT_EQ(shown("tryItMonitorFailed"),
        QStringLiteral("Could not start hotkey monitor.\n"
                       "Please verify that key events can be read (an X11 session with XInput2)."));
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-try-it-monitor-failed")));
}

TEST_F(TryItStepDesktop, SkipAndContinueEachHandOverAtOnceAndOnlyOnce)
{
    ASSERT_NO_FATAL_FAILURE(showStep());
    // Each button gets a page and a controller of its own, because a hand-over happens once per
    // page; advances starts from zero again for the same reason.
    for (const char* button : { "tryItSkip", "tryItContinue" }) {
        SCOPED_TRACE(button);
        advances = 0;
        auto* controller = new TryItController(
            [this](std::vector<float> samples) { return rig.transcriber.transcribe(std::move(samples)); },
            [this](const ChordBindings&) { return monitor; },
            TryItController::Environment {
                [this] { return std::make_unique<AudioRecorder>(FakeMicrophoneCapture::factory(rig.microphone)); },
                [] { return std::optional<AudioRecorder::DeviceID>(); }, timers, {} });
        // The old page goes before the new one is made; its destructor also takes it out of the
        // window's layout, so the two never stand there together.
        delete step;
        step = new TryItStep(controller, [this] { ++advances; });
        window.layout()->addWidget(step);
        step->show();
        auto* pressed = step->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(pressed, nullptr);
        EXPECT_EQ(pressed->text(),
            QString::fromLatin1(button) == QStringLiteral("tryItSkip") ? QStringLiteral("Skip")
                                                                       : QStringLiteral("Continue"));
        monitor->press();
        ASSERT_TRUE(spinUntil([&] { return step->controller().isRecording(); }));
        ASSERT_TRUE(clickUntil(step, QLatin1String(button), [&] { return advances == 1; })) << "during a recording too";
        // Read directly after the click: the recorder is gone by the time of the hand-over, while
        // the microphone may stop a moment later and is waited for.
        EXPECT_EQ(step->controller().audioRecorder(), nullptr);
        EXPECT_TRUE(spinUntil([&] { return !rig.microphone->running(); })) << "the recording under way is stopped";
        pressed->click();
        EXPECT_EQ(advances, 1);
    }
}

// The real chord, end to end: the page inside the first-run window, the chord held on the X
// server while the pipe microphone plays a spoken clip, whisper.cpp on the talkative tiny model.
TEST_F(TryItStepDesktop, TheHeldChordRecordsTheClipShowsItsTextAndHandsOver2sLater)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    InstalledDesktop desktop;
    auto devices = std::make_shared<PulseAudioInputDevices>();
    AudioPlatform::install([] { return std::make_unique<PulseAudioMicrophoneCapture>(); }, {}, devices);
    // A local object undoes the installation on each way out, also when an ASSERT returns early.
    // The window with the page is declared later and therefore goes first, so the page is gone
    // before the platform is taken away.
    struct Uninstall {
        ~Uninstall() { AudioPlatform::install({}, {}, nullptr); }
    } uninstall;
    QTemporaryDir work;
    QString error;
    const auto clip = SpokenClip::make(work, &error);
    ASSERT_TRUE(clip.has_value()) << error.toStdString();
    // the microphone chosen on the setup page
    standard->set(QStringLiteral("selectedInputDeviceUID"), QStringLiteral("pipemic"));
    ASSERT_TRUE(AudioDeviceManager::selectedInputDeviceID(*standard).has_value())
        << "the session has the pipe microphone";

    QTemporaryDir speechModels;
    auto deps = dependencies();
    deps.modelManager = TinyWhisperModel::talkativeManager(speechModels, &error);
    ASSERT_TRUE(deps.modelManager) << error.toStdString();
    auto& app = build(std::move(deps));
    auto loaded = app.modelManager().loadModel();
    ASSERT_TRUE(spinUntil([&] { return loaded.isFinished(); }, 60s));
    ASSERT_TRUE(app.modelManager().isReady());

    OnboardingView::Pages pages;
    pages.setup = onboardingtest::standInPage(QStringLiteral("setupStandIn"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new OnboardingView(
        OnboardingServices::of(app), [] { return QtFuture::makeReadyFuture(); }, pages);
    layout->addWidget(view);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return exposed(&window); }));
    ASSERT_TRUE(clickUntil(view, QStringLiteral("welcomeGetStarted"), [&] { return view->currentStep() == 2; }));
    ASSERT_TRUE(clickUntil(view, QStringLiteral("setupStandInContinue"), [&] { return view->currentStep() == 3; }));
    auto* page = qobject_cast<TryItStep*>(view->currentPage());
    ASSERT_NE(page, nullptr);
    // Keys pressed before the monitor exists would go unnoticed, so the chord waits for it.
    ASSERT_TRUE(spinUntil([&] { return page->controller().hotkeyMonitor() != nullptr; }))
        << "the page's own monitor listens";

    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::altR);
    ASSERT_TRUE(spinUntil([&] { return page->controller().isRecording(); }));
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-try-it-chord-held")));
    // The recorder may already hold what came in between the chord and the clip. With 800 samples
    // before and a clip of 32000, the wait below ends at 32800; counting from zero would end it
    // before the clip was through.
    const std::size_t before = page->controller().audioRecorder()->sampleCount();
    QFile pipe(QString::fromLocal8Bit(qgetenv("HEADLESS_MIC_FIFO")));
    ASSERT_TRUE(pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(pipe.write(clip->pcm), clip->pcm.size());
    ASSERT_TRUE(spinUntil(
        [&] { return page->controller().audioRecorder()->sampleCount() >= before + clip->samples.size(); }, 30s));
    // The chord is let go only after the whole clip has been recorded; an earlier release would
    // cut off its end.
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::superR);

    ASSERT_TRUE(spinUntil(
        [&] {
            // Ends on a text or on a message, so a failed transcription stops the wait at once,
            // rather than after 300 s, and its message is printed by the check that follows.
            return page->controller().transcribedText().has_value() || !page->controller().statusMessage().isEmpty();
        },
        300s));
    // Starts a little after the text has appeared, since the wait has to notice it first. The
    // measured time can therefore be somewhat under 2.0 s, and 1800 ms leaves 200 ms for that.
    QElapsedTimer sinceSuccess;
    sinceSuccess.start();
    ASSERT_TRUE(page->controller().transcribedText().has_value()) << page->controller().statusMessage().toStdString();
    const QString text = *page->controller().transcribedText();
    EXPECT_FALSE(text.trimmed().isEmpty());
    RecordProperty("transcript", text.toStdString());
    drainEvents();
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tryItTranscribedText"))->text(),
        QLatin1Char('"') + text + QLatin1Char('"'));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("tryItSuccessText"))->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tryItSuccessText"))->text(),
        QStringLiteral("It works! Your words will be pasted wherever your cursor is."));
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("onboarding-try-it-real-chord")));
    EXPECT_EQ(view->currentStep(), 3);

    ASSERT_TRUE(spinUntil([&] { return view->currentStep() == 4; }));
    EXPECT_GE(sinceSuccess.elapsed(), 1800) << "the hand-over waits 2.0 s";
    EXPECT_EQ(view->currentPage()->objectName(), QStringLiteral("doneStep"));
}

} // namespace tryitsteptest
