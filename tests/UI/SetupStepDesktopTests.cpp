/*
 * Drives the onboarding page for permissions and local models, checking what it shows, what it
 * requests and when it stops polling. The fixture replaces the process-wide permission client,
 * settings-pane handler and audio platform with fakes that read its fields. A test sets those
 * fields, calls makeStep, shows the page and looks up widgets by object name. FakeModels plays the
 * model services: publish changes the inputs and then notifies the page, and finishNext ends one
 * recorded load at a time. The last test takes its sound devices from the session's PulseAudio
 * server instead.
 */
#include "UI/OnboardingWindow/SetupStep.h"

#include "Audio/AudioDeviceManager.h"
#include "Audio/MicLevelMonitor.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/AudioPlatform.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/PermissionChecker.h"
#include "Support/UserDefaults.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UI/OnboardingWindow/OnboardingRows.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeAudioInputDevices.h"
#include "support/FakeMicrophoneCapture.h"
#include "support/XTestPointer.h"

#include <QComboBox>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QUrlQuery>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace setup_step_tests {

// Both the fake inputs and the load log use this kind, so a page that loads a different one is
// logged as "other cleanup" and fails the order checks.
constexpr auto cleanupKind = LocalCleanupModelKind::qwen35_0_8b_q4_k_m;

// Two model services as the page sees them: published inputs the test sets, and loads that are
// recorded and finish when the test says so.
struct FakeModels {
    // Tests may write this directly before the page exists; once it is shown, changes go through
    // publish so that the page hears of them.
    RuntimeModelInventory::Inputs inputs;
    // What the services say of their failures.
    QString speechError;
    QString cleanupError;
    // One entry per load started, in order, so comparing the whole vector checks both the sequence
    // and the count.
    std::vector<QString> loads;
    // Parallel to loads. Finished promises stay in the list, and holding them here keeps a running
    // load from being cancelled by its promise's destruction.
    std::vector<std::shared_ptr<QPromise<void>>> pending;
    // The page's change callback, empty until a page calls observe.
    std::function<void()> changed;

    FakeModels()
    {
        inputs.selectedSpeechModelName = SpeechModelCatalog::defaultModelID();
        inputs.activeSpeechModelName = SpeechModelCatalog::defaultModelID();
        inputs.selectedCleanupModelKind = cleanupKind;
    }

    // Logs the request and hands back a future that is started but unfinished, so the page sees a
    // running load until finishNext ends it.
    QFuture<void> load(const QString& what)
    {
        loads.push_back(what);
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
    // Ends the oldest load that is still running.
    void finishNext()
    {
        // Skips the promises already finished and ends one at most. With speech done and cleanup
        // running, the next call therefore ends cleanup; with nothing running it just drains
        // events.
        for (auto& promise : pending) {
            if (!promise->future().isFinished()) {
                promise->finish();
                break;
            }
        }
        // Lets the page react before the caller checks, for example by starting the cleanup load
        // once the speech load has ended.
        drainEvents();
    }
    // The inputs change before the callback runs, because the page fetches them again through
    // models().inputs and would otherwise read the old values.
    void publish(const std::function<void(RuntimeModelInventory::Inputs&)>& change)
    {
        change(inputs);
        if (changed) {
            changed();
        }
    }

    // The callbacks capture this, so the FakeModels object has to outlive the page that receives
    // them.
    SetupStep::Models models()
    {
        SetupStep::Models m;
        m.inputs = [this] { return inputs; };
        m.loadSpeechModel = [this] { return load(QStringLiteral("speech")); };
        m.loadCleanupModel = [this](LocalCleanupModelKind kind) {
            return load(kind == cleanupKind ? QStringLiteral("cleanup") : QStringLiteral("other cleanup"));
        };
        // Keeps a single callback and ignores the context object: a newer page replaces the older
        // one's callback, and nothing clears it when a page goes away. Publish only while the
        // observing page is alive.
        m.observe = [this](QObject*, std::function<void()> onChange) { changed = std::move(onChange); };
        m.speechModelError = [this] { return speechError; };
        m.cleanupModelError = [this] { return cleanupError; };
        return m;
    }
};

// Swaps process-wide state in SetUp and puts it back in TearDown, so tests in the same process
// don't see each other's permissions or devices. The defaults describe a user who has granted
// everything but screen recording, with no model state set.
class SetupStepFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the replacement: current() gives access to the shared client itself, and
        // the assignments below overwrite it.
        saved = PermissionChecker::current();
        savedHandler = PermissionChecker::settingsPaneHandler();
        auto& client = PermissionChecker::current();
        client = PermissionChecker::Client::testClient();
        // The fakes read the fixture's fields at each call, so a test can change a permission
        // while the page is open and the next poll sees it.
        client.microphoneStatus = [this] { return micStatus; };
        client.checkAccessibility = [this] { return accessibility; };
        // Answers at once with microphoneAnswer and leaves micStatus alone, so a refusal reaches
        // the page through the future and not through the status.
        client.requestMicrophoneAccess = [this] {
            ++microphoneRequests;
            return QtFuture::makeReadyFuture(microphoneAnswer);
        };
        client.openAccessibilitySettings = [this] { events.push_back(QStringLiteral("accessibility settings")); };
        client.openMicrophoneSettings = [this] { events.push_back(QStringLiteral("microphone settings")); };
        // Requests and explanations share the events log, which lets a test check which came
        // first.
        PermissionChecker::settingsPaneHandler() = [this](PermissionChecker::Pane pane, const QString& text) {
            events.push_back(pane == PermissionChecker::Pane::screenRecording
                    ? QStringLiteral("screen recording: ") + text
                    : QStringLiteral("pane: ") + text);
        };
        // No input devices unless a test sets some, which it does before makeStep so that the page
        // finds them when it is created and shown.
        devices->deviceList = std::vector<AudioInputDevices::Device> {};
        AudioPlatform::install(FakeMicrophoneCapture::factory(rig), {}, devices);
    }
    void TearDown() override
    {
        // The page goes first, since its callbacks point into the fixture and it works with the
        // platform and permission client that are reset below.
        step.reset();
        AudioPlatform::install({}, {}, nullptr);
        PermissionChecker::current() = saved;
        PermissionChecker::settingsPaneHandler() = savedHandler;
    }

    // Builds the page without showing it. A second call replaces the previous page, which is how
    // the table of continue rules gets a fresh one for each row.
    void makeStep()
    {
        SetupStep::Options options;
        options.microphone = FakeMicrophoneCapture::factory(rig);
        // Read through the field at each call, so flipping screenRecording between two polls acts
        // as the system changing its answer.
        options.hasScreenRecordingPermission = [this] { return screenRecording; };
        options.requestScreenRecordingPermission
            = [this] { events.push_back(QStringLiteral("screen recording request")); };
        // Records the address, so no browser opens during the tests.
        options.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        options.defaults = defaults;
        options.pollInterval = 1h; // the tests fire the poll themselves
        step = std::make_unique<SetupStep>(
            models.models(), [this] { ++continued; }, options);
        step->resize(480, 620);
    }

    // Finds a widget by its object name and type, and returns null when there is none, so callers
    // that dereference the result rely on the name being there.
    template <class T> T* child(const char* name) { return step->findChild<T*>(QString::fromLatin1(name)); }
    // False for a missing widget as well as for a hidden one. Qt also reports a child as invisible
    // while its window is hidden, so the page must be shown before this is asked.
    bool visible(const char* name) { return child<QWidget>(name) && child<QWidget>(name)->isVisible(); }

    PermissionChecker::Client saved;
    std::function<void(PermissionChecker::Pane, const QString&)> savedHandler;
    MicrophonePermissionStatus micStatus = MicrophonePermissionStatus::granted;
    bool accessibility = true;
    // Missing by default, which keeps the poll running on a new page even when the other
    // permissions are granted.
    bool screenRecording = false;
    bool microphoneAnswer = true;
    int microphoneRequests = 0;
    int continued = 0;
    std::vector<QString> events;
    std::vector<QUrl> opened;
    // Declared before step, so it is destroyed after the page whose callbacks refer to it.
    FakeModels models;
    // Shared with the capture factories, so the test can inspect and feed the engines the page
    // creates for itself.
    std::shared_ptr<FakeMicrophoneCapture::Rig> rig = std::make_shared<FakeMicrophoneCapture::Rig>();
    std::shared_ptr<FakeAudioInputDevices> devices = std::make_shared<FakeAudioInputDevices>();
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::unique_ptr<SetupStep> step;
};

// Suite names: SetupStep.* for the page's behaviour, SetupStepDesktop.* for real clicks.
class SetupStep : public SetupStepFixture { };
// Both suites share the one fixture. From here on the plain name SetupStep means the suite above,
// so tests write ::SetupStep for the page's own class.
class SetupStepDesktop : public SetupStepFixture { };

TEST_F(SetupStep, LocalModelsRowFollowsTheServices)
{
    struct Case {
        const char* name;
        ModelManagerState speech;
        std::optional<double> speechProgress;
        CleanupModelState cleanup;
        QString speechError;
        QString cleanupError;
        QString status; // empty: the speech row's download line
        bool retry;
        bool spinner;
        bool complete;
    };
    // A failure of either model shows Retry and the way on without the models. Two failures give
    // two lines, and a reason of blanks counts as none and becomes "Download failed." While both
    // download, the speech model's line is the one shown, with 0.25 as 25%, and cleanup's 0.5 does
    // not appear.
    const Case cases[] = {
        { "speech refused, cleanup ready", ModelManagerState::error, std::nullopt, CleanupModelState::ready(),
            QStringLiteral("Connection refused"), {}, QStringLiteral("Speech model: Connection refused"), true, false,
            false },
        { "cleanup damaged", ModelManagerState::ready, std::nullopt, CleanupModelState::error(), {},
            QStringLiteral("The downloaded model file failed its size or SHA-256 check."),
            QStringLiteral("Cleanup model: The downloaded model file failed its size or SHA-256 check."), true, false,
            false },
        { "both failed, one without a reason", ModelManagerState::error, std::nullopt, CleanupModelState::error(),
            QStringLiteral("The server answered with HTTP status 404."), QStringLiteral("  "),
            QStringLiteral("Speech model: The server answered with HTTP status 404.\nCleanup model: Download failed."),
            true, false, false },
        { "both downloading", ModelManagerState::loading, 0.25, CleanupModelState::downloading(cleanupKind, 0.5), {},
            {}, QString(), false, true, false },
        { "cleanup loading", ModelManagerState::ready, std::nullopt, CleanupModelState::loadingModel(cleanupKind), {},
            {}, QStringLiteral("Downloading the local models Vornt Saffel needs"), false, true, false },
        { "both ready", ModelManagerState::ready, std::nullopt, CleanupModelState::ready(), {}, {},
            QStringLiteral("Ready for voice-to-text"), false, false, true },
        { "nothing started", ModelManagerState::idle, std::nullopt, CleanupModelState::idle(), {}, {},
            QStringLiteral("Downloading the local models Vornt Saffel needs"), false, false, false },
    };
    // One page goes through all the rows, so each row also checks that the buttons, spinner and
    // completion of the row before are taken back.
    makeStep();
    step->show();
    for (const auto& c : cases) {
        // The reasons are set before publish, since its callback is what makes the page read them.
        models.speechError = c.speechError;
        models.cleanupError = c.cleanupError;
        models.publish([&](auto& in) {
            in.speechModelState = c.speech;
            in.speechDownloadProgress = c.speechProgress;
            in.cleanupState = c.cleanup;
        });
        QString expected = c.status;
        if (expected.isEmpty()) {
            // The model's name is taken from the page's own row, so the expected line does not
            // depend on which model is the default.
            const auto speechRow = step->speechModelRow();
            ASSERT_TRUE(speechRow.has_value()) << c.name;
            expected = QStringLiteral("Downloading %1 (25%)...").arg(speechRow->name);
        }
        // The status the page computes and the subtitle the row displays are checked separately,
        // so a row that was not refreshed is noticed.
        EXPECT_EQ(step->localIntelligenceStatus(), expected) << c.name;
        EXPECT_EQ(child<SetupRow>("localModelsRow")->subtitle(), expected) << c.name;
        EXPECT_EQ(visible("localModelsRetry"), c.retry) << c.name;
        EXPECT_EQ(visible("localModelsSpinner"), c.spinner) << c.name;
        EXPECT_EQ(child<SetupRow>("localModelsRow")->isComplete(), c.complete) << c.name;
        EXPECT_EQ(visible("setupContinueWithoutModels"), c.retry) << c.name << ": a failure offers a way on";
    }
}

TEST_F(SetupStep, SummaryShowsTheSelectedSpeechAndCleanupModels)
{
    makeStep();
    step->show();
    const auto rows = child<OnboardingModelSummary>("onboardingModelSummary")->modelRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Voice"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Cleanup"));
    const auto cleanup = step->cleanupModelRow();
    ASSERT_TRUE(cleanup.has_value());
    // Looks the model up by kind to take its file name from the catalogue, since the row's id is
    // that name behind "cleanup-".
    const auto it = std::find_if(TextCleanupManager::cleanupModels().begin(), TextCleanupManager::cleanupModels().end(),
        [](const auto& model) { return model.kind == cleanupKind; });
    // Has to stop the test here, because the iterator is dereferenced next.
    ASSERT_NE(it, TextCleanupManager::cleanupModels().end());
    EXPECT_EQ(cleanup->id, QStringLiteral("cleanup-") + it->fileName);
    EXPECT_EQ(step->speechModelRow()->id, SpeechModelCatalog::defaultModelID());
}

TEST_F(SetupStep, LoadsSpeechThenCleanupOncePerPage)
{
    makeStep();
    step->show();
    // Only the speech load may have started; cleanup appears in the log once finishNext has ended
    // this one.
    ASSERT_EQ(models.loads, (std::vector<QString> { QStringLiteral("speech") }));
    EXPECT_TRUE(step->localIntelligenceLoadStarted());
    // The cleanup load waits for the speech load, whatever it gives.
    models.publish([](auto& in) { in.speechModelState = ModelManagerState::error; });
    models.finishNext();
    EXPECT_EQ(models.loads, (std::vector<QString> { QStringLiteral("speech"), QStringLiteral("cleanup") }));
    models.finishNext();

    // Speech is still in error here, so what holds the loads back is the once-per-page rule and
    // not models that are ready.
    step->hide();
    step->show();
    EXPECT_EQ(models.loads.size(), 2u) << "a second showing starts no load";
}

TEST_F(SetupStep, RetryRunsBothLoadsAgainInOrder)
{
    makeStep();
    step->show();
    // Ends the speech load, which starts cleanup; the second finishNext ends that one, so both are
    // over before Retry is clicked.
    models.finishNext();
    models.publish([](auto& in) { in.speechModelState = ModelManagerState::error; });
    models.finishNext();
    ASSERT_TRUE(visible("localModelsRetry"));
    child<QPushButton>("localModelsRetry")->click();
    EXPECT_EQ(models.loads.back(), QStringLiteral("speech"));
    // The first two promises are finished already, so this ends the third, the repeated speech
    // load, and the repeated cleanup load follows as the fourth entry.
    models.finishNext();
    EXPECT_EQ(models.loads,
        (std::vector<QString> { QStringLiteral("speech"), QStringLiteral("cleanup"), QStringLiteral("speech"),
            QStringLiteral("cleanup") }));
}

TEST_F(SetupStep, ModelsReadyAtTheFirstShowingLoadNothing)
{
    // Written directly, without publish: no page is observing yet, and the page has to find both
    // models ready when it first looks.
    models.inputs.speechModelState = ModelManagerState::ready;
    models.inputs.cleanupState = CleanupModelState::ready();
    makeStep();
    step->show();
    EXPECT_TRUE(models.loads.empty());
    EXPECT_FALSE(step->localIntelligenceLoadStarted());
    EXPECT_EQ(step->localIntelligenceStatus(), QStringLiteral("Ready for voice-to-text"));
    EXPECT_TRUE(visible("setupContinue"));
    EXPECT_FALSE(visible("setupShare"));
}

TEST_F(SetupStep, ContinueNeedsMicrophoneAccessibilityAndBothModels)
{
    struct Case {
        const char* name;
        MicrophonePermissionStatus mic;
        bool accessibility;
        bool speechReady;
        bool cleanupReady;
        bool screenRecording;
        bool continueShown;
    };
    const auto granted = MicrophonePermissionStatus::granted;
    // The first two rows show that screen recording is optional. Each later row takes away one
    // requirement and leaves the rest, so a wrong result points at that requirement.
    const Case cases[] = {
        { "all but screen recording", granted, true, true, true, false, true },
        { "all", granted, true, true, true, true, true },
        { "microphone not asked", MicrophonePermissionStatus::notDetermined, true, true, true, true, false },
        { "microphone denied", MicrophonePermissionStatus::denied, true, true, true, true, false },
        { "accessibility missing", granted, false, true, true, true, false },
        { "speech model missing", granted, true, false, true, true, false },
        { "cleanup model missing", granted, true, true, false, true, false },
    };
    // Each row needs its own page, because Accessibility once granted stays granted on a page and
    // would carry over into the row where it is missing.
    for (const auto& c : cases) {
        micStatus = c.mic;
        accessibility = c.accessibility;
        screenRecording = c.screenRecording;
        models.inputs.speechModelState = c.speechReady ? ModelManagerState::ready : ModelManagerState::idle;
        models.inputs.cleanupState = c.cleanupReady ? CleanupModelState::ready() : CleanupModelState::idle();
        makeStep();
        step->show();
        EXPECT_EQ(visible("setupContinue"), c.continueShown) << c.name;
        // Share and Continue exclude each other: exactly one of them is shown in each row.
        EXPECT_EQ(visible("setupShare"), !c.continueShown) << c.name;
        EXPECT_EQ(step->allComplete(), c.continueShown) << c.name;
    }
}

TEST_F(SetupStep, ContinueStopsThePollAndMovesOn)
{
    models.inputs.speechModelState = ModelManagerState::ready;
    models.inputs.cleanupState = CleanupModelState::ready();
    makeStep();
    step->show();
    // All that Continue needs is there, yet the poll still runs because screen recording is
    // missing, so it is the click that has to stop it.
    ASSERT_TRUE(step->isPolling());
    child<QPushButton>("setupContinue")->click();
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(step->isPolling());
}

TEST_F(SetupStep, PollGrantsAccessibilityOnceAndStopsWhenScreenRecordingIsGrantedToo)
{
    // With both Accessibility and screen recording missing, the poll can stop only when one tick
    // finds the two granted together.
    accessibility = false;
    makeStep();
    step->show();
    ASSERT_TRUE(step->isPolling());
    EXPECT_FALSE(child<SetupRow>("accessibilityRow")->isComplete());
    EXPECT_TRUE(visible("runningAppDragTile"));

    accessibility = true;
    // Called directly in place of a timer tick; the timer's interval of an hour keeps it from
    // interfering.
    step->pollPermissions();
    EXPECT_TRUE(child<SetupRow>("accessibilityRow")->isComplete());
    EXPECT_FALSE(visible("runningAppDragTile"));
    EXPECT_TRUE(step->isPolling()) << "screen recording is still missing";

    accessibility = false;
    step->pollPermissions();
    EXPECT_TRUE(step->accessibilityGranted()) << "a withdrawn trust leaves the row complete";
    EXPECT_TRUE(step->isPolling());

    // Screen recording follows the system both ways.
    screenRecording = true;
    // Accessibility's row is still complete from earlier, but this tick reads it as missing. The
    // stop condition goes by the current answers and not by the row.
    step->pollPermissions();
    EXPECT_TRUE(child<SetupRow>("screenRecordingRow")->isComplete());
    EXPECT_FALSE(visible("screenRecordingNote"));
    EXPECT_TRUE(step->isPolling()) << "this tick found Accessibility withdrawn";
    screenRecording = false;
    step->pollPermissions();
    EXPECT_FALSE(child<SetupRow>("screenRecordingRow")->isComplete());
    EXPECT_TRUE(visible("screenRecordingNote"));

    accessibility = true;
    screenRecording = true;
    // Both answers are true in the same tick for the first time, and that ends the poll.
    step->pollPermissions();
    EXPECT_FALSE(step->isPolling());
}

TEST_F(SetupStep, HidingThePageStopsThePollAndTheMeter)
{
    makeStep();
    step->show();
    ASSERT_TRUE(step->isPolling());
    // The granted microphone starts the meter as soon as the page is shown, so hiding has
    // something to stop.
    ASSERT_TRUE(step->micLevel().isRunning());
    ASSERT_TRUE(rig->running());
    step->hide();
    EXPECT_FALSE(step->isPolling());
    EXPECT_FALSE(step->micLevel().isRunning());
    // Checks the capture engine as well as the meter's own flag, since a meter that merely reports
    // itself stopped could leave the microphone open.
    EXPECT_FALSE(rig->running());
    // The level falls back to zero, so no old reading is left on the bar.
    EXPECT_EQ(step->micLevel().level(), 0.0f);
}

TEST_F(SetupStep, GrantedMicrophoneMetersTheSavedDeviceAndPicksFromTwoOrMore)
{
    devices->deviceList = std::vector<AudioInputDevices::Device> {
        { 3, QStringLiteral("alsa_input.usb"), QStringLiteral("USB Microphone"), 1, false },
        { 5, QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Microphone"), 2, false },
    };
    devices->defaultUID = QStringLiteral("alsa_input.usb");
    // The saved choice differs from the default input on purpose: the page must turn the saved UID
    // into id 5 and not take the default's id 3.
    defaults->set(AudioDeviceManager::selectedInputDeviceUIDKey, QStringLiteral("alsa_input.pci"));
    makeStep();
    step->show();
    EXPECT_TRUE(child<SetupRow>("microphoneRow")->isComplete());
    EXPECT_EQ(step->selectedDeviceID(), 5u);
    const auto calls = rig->callLog();
    // The resolved id has to reach the engine too; knowing it on the page alone would leave
    // another device metered.
    EXPECT_NE(std::find(calls.begin(), calls.end(), QStringLiteral("setCurrentDevice 5")), calls.end());
    ASSERT_TRUE(visible("inputDevicePicker"));
    auto* picker = child<QComboBox>("inputDevicePicker");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Built-in Microphone"));

    // The meter reads the new device's level.
    ASSERT_TRUE(rig->deliver(std::vector<float>(1024 * 2, 0.05f)));
    // The level is scaled and is not the raw amplitude: samples of 0.05 must read above 0.4. It is
    // awaited because it need not be updated when deliver returns.
    ASSERT_TRUE(spinUntil([&] { return step->micLevel().level() > 0.4f; }));
    EXPECT_EQ(child<MicLevelBar>("micLevelBar")->level(), step->micLevel().level());

    // Index 0 is the USB microphone. Choosing it saves its UID and restarts the meter.
    picker->setCurrentIndex(0);
    EXPECT_EQ(defaults->string(AudioDeviceManager::selectedInputDeviceUIDKey), QStringLiteral("alsa_input.usb"));
    // One engine for the first showing and one for the new choice: switching devices makes a new
    // engine instead of redirecting the running one.
    EXPECT_EQ(rig->enginesMade, 2);
    EXPECT_EQ(rig->callLog().back(), QStringLiteral("start"));
    EXPECT_TRUE(step->micLevel().isRunning());
}

TEST_F(SetupStep, OneDeviceHidesThePickerAndNoChoiceMetersTheDefaultInput)
{
    devices->deviceList = std::vector<AudioInputDevices::Device> {
        { 3, QStringLiteral("alsa_input.usb"), QStringLiteral("USB Microphone"), 1, false },
    };
    makeStep();
    step->show();
    EXPECT_FALSE(visible("inputDevicePicker"));
    EXPECT_TRUE(visible("micLevelBar"));
    // With no saved choice the selected id is 0, and the page must then leave the engine on its
    // default input, so no call to set a device may appear.
    EXPECT_EQ(step->selectedDeviceID(), 0u);
    EXPECT_TRUE(step->micLevel().isRunning());
    for (const auto& call : rig->callLog()) {
        EXPECT_FALSE(call.startsWith(QStringLiteral("setCurrentDevice"))) << call.toStdString();
    }
}

TEST_F(SetupStep, LevelBarColours)
{
    // The samples place the change to orange between 0.3 and 0.5 and the change to red between 0.7
    // and 1.0; the exact limits are not fixed here.
    EXPECT_EQ(MicLevelBar::colorFor(0.0f), ThemeColors::systemGreen());
    EXPECT_EQ(MicLevelBar::colorFor(0.3f), ThemeColors::systemGreen());
    EXPECT_EQ(MicLevelBar::colorFor(0.5f), ThemeColors::systemOrange());
    EXPECT_EQ(MicLevelBar::colorFor(0.7f), ThemeColors::systemOrange());
    EXPECT_EQ(MicLevelBar::colorFor(1.0f), ThemeColors::systemRed());
}

TEST_F(SetupStep, ShareOpensAPageWithThePostAsOneQueryValue)
{
    makeStep();
    step->show();
    child<QPushButton>("setupShare")->click();
    ASSERT_EQ(opened.size(), 1u);
    const QUrl url = opened.front();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("bsky.app"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), ::SetupStep::sharePost());
    // A post with query characters stays one value.
    const QUrl tricky = ::SetupStep::shareUrl(QStringLiteral("a&b=c #d+e"));
    // An unescaped & would start a second query item and an unescaped # would end the query, so
    // one item holding the full text shows that both were encoded.
    EXPECT_EQ(QUrlQuery(tricky).queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(
        QUrlQuery(tricky).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), QStringLiteral("a&b=c #d+e"));
}

// Real clicks on the page in the onboarding window's size.
TEST_F(SetupStepDesktop, GrantEnableAndRetryActOnRealClicks)
{
    // Set before the page is made, so that it opens with the Grant button and with neither
    // permission in place.
    micStatus = MicrophonePermissionStatus::notDetermined;
    microphoneAnswer = false;
    accessibility = false;
    makeStep();
    step->show();
    // Real pointer clicks need the window on the screen, so the test waits until it is exposed.
    ASSERT_TRUE(spinUntil([&] { return step->windowHandle() && step->windowHandle()->isExposed(); }));
    // Ends speech, which starts cleanup. The cleanup error is then published and that load ended,
    // leaving Retry visible with no load running.
    models.finishNext();
    models.publish([](auto& in) { in.cleanupState = CleanupModelState::error(); });
    models.finishNext();
    const std::size_t loadsBefore = models.loads.size();
    ASSERT_EQ(loadsBefore, 2u);
    drainEvents();
    EXPECT_TRUE(saveScreenshot(step->grab(), QStringLiteral("setup-step")));

    // The assertions inside return from this lambda and not from the test, so after a failed
    // lookup the waits that follow are what stop it.
    auto clickButton = [&](const char* name) {
        auto* button = child<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        clickAt(button->mapToGlobal(button->rect().center()));
    };

    // "Grant" on a microphone never asked asks; a refusal offers "Open Settings".
    clickButton("microphoneGrant");
    // The fake's status still says notDetermined, so the denied state must come from the refused
    // request itself.
    ASSERT_TRUE(spinUntil([&] { return microphoneRequests > 0 && step->micDenied(); }));
    EXPECT_EQ(microphoneRequests, 1);
    EXPECT_FALSE(visible("microphoneGrant"));
    EXPECT_TRUE(visible("microphoneOpenSettings"));

    // "Enable" requests access, then shows the screen-recording explanation.
    events.clear();
    clickButton("screenRecordingEnable");
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; }));
    EXPECT_EQ(events[0], QStringLiteral("screen recording request"));
    EXPECT_EQ(events[1],
        QStringLiteral("screen recording: ")
            + PermissionChecker::settingsPaneExplanation(PermissionChecker::Pane::screenRecording));

    // "Retry" starts both loads again.
    clickButton("localModelsRetry");
    ASSERT_TRUE(spinUntil([&] { return models.loads.size() > loadsBefore; }));
    // Ends the repeated speech load so that the repeated cleanup load starts and shows up in the
    // slice compared next.
    models.finishNext();
    // Compares just the loads added since the click, leaving out the two from the first showing.
    EXPECT_EQ(std::vector<QString>(models.loads.begin() + loadsBefore, models.loads.end()),
        (std::vector<QString> { QStringLiteral("speech"), QStringLiteral("cleanup") }));
}

TEST_F(SetupStepDesktop, AFailedModelSaysWhyAndTheUserGoesOnWithoutIt)
{
    makeStep();
    step->show();
    ASSERT_TRUE(spinUntil([&] { return step->windowHandle() && step->windowHandle()->isExposed(); }));
    // the hub refused the speech model, and the cleanup model arrived damaged
    models.speechError = QStringLiteral("Connection refused");
    models.publish([](auto& in) { in.speechModelState = ModelManagerState::error; });
    // Ends the failed speech load. Cleanup starts all the same, which is how both failures come to
    // be on the page together.
    models.finishNext();
    models.cleanupError = QStringLiteral("The downloaded model file failed its size or SHA-256 check.");
    models.publish([](auto& in) { in.cleanupState = CleanupModelState::error(); });
    models.finishNext();
    drainEvents();
    const QString subtitle = child<SetupRow>("localModelsRow")->subtitle();
    EXPECT_EQ(subtitle,
        QStringLiteral("Speech model: Connection refused\n"
                       "Cleanup model: The downloaded model file failed its size or SHA-256 check."));
    EXPECT_FALSE(visible("setupContinue"));
    ASSERT_TRUE(visible("localModelsRetry"));
    ASSERT_TRUE(visible("setupContinueWithoutModels"));
    EXPECT_EQ(child<QPushButton>("setupContinueWithoutModels")->text(), QStringLiteral("Continue Without the Models"));
    EXPECT_TRUE(saveScreenshot(step->grab(), QStringLiteral("setup-step-model-failed")));

    // Retry tries again; while it loads there is nothing to go on without
    const std::size_t loadsBefore = models.loads.size();
    auto* retry = child<QPushButton>("localModelsRetry");
    clickAt(retry->mapToGlobal(retry->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return models.loads.size() > loadsBefore; }));
    // The cleanup state is still error here, so one model loading is enough to hide the way on
    // without the models.
    models.publish([](auto& in) { in.speechModelState = ModelManagerState::loading; });
    EXPECT_FALSE(visible("setupContinueWithoutModels"));
    models.publish([](auto& in) { in.speechModelState = ModelManagerState::error; });
    // Two calls for two loads: ending the speech load starts cleanup, and the second call ends
    // that one.
    models.finishNext();
    models.finishNext();
    ASSERT_TRUE(visible("setupContinueWithoutModels"));

    // and the user goes on without the models
    auto* without = child<QPushButton>("setupContinueWithoutModels");
    clickAt(without->mapToGlobal(without->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return continued == 1; }));
    EXPECT_FALSE(step->isPolling());
}

TEST_F(SetupStepDesktop, PickerListsTheSessionMicrophonesAndRestartsTheMeterOnTheChoice)
{
    // The session's real server, with its "virtmic" and "pipemic" sources.
    auto server = std::make_shared<PulseAudioInputDevices>();
    // Replaces the fakes installed by SetUp with the real devices and capture; TearDown clears
    // either kind in the same way.
    AudioPlatform::install([] { return std::make_unique<PulseAudioMicrophoneCapture>(); }, {}, server);
    ::SetupStep::Options options;
    options.microphone = [] { return std::make_unique<PulseAudioMicrophoneCapture>(); };
    options.hasScreenRecordingPermission = [] { return true; };
    options.requestScreenRecordingPermission = [] {};
    options.openUrl = [](const QUrl&) {};
    options.defaults = defaults;
    options.pollInterval = 1h;
    // Built by hand, because makeStep would wire in the fake microphone.
    step = std::make_unique<::SetupStep>(
        models.models(), [] {}, options);
    step->resize(480, 620);
    step->show();

    auto* picker = child<QComboBox>("inputDevicePicker");
    ASSERT_TRUE(visible("inputDevicePicker"));
    // Tells two failures apart: it stays empty when the server lists no such device, and holds
    // findData's -1 when the device is listed but the picker lacks it.
    std::optional<int> pipemic;
    bool virtmic = false;
    for (const auto& device : step->inputDevices()) {
        virtmic = virtmic || device.uid == QStringLiteral("virtmic");
        if (device.uid == QStringLiteral("pipemic")) {
            // The picker stores each device's id as item data, so the entry is found by id and not
            // by its shown name or position.
            pipemic = picker->findData(QVariant::fromValue(device.id));
        }
    }
    ASSERT_TRUE(virtmic);
    ASSERT_TRUE(pipemic.has_value() && *pipemic >= 0);
    ASSERT_TRUE(step->micLevel().isRunning());

    // Changing the entry must save the device's UID, select its id and leave the meter running on
    // the real capture.
    picker->setCurrentIndex(*pipemic);
    EXPECT_EQ(defaults->string(AudioDeviceManager::selectedInputDeviceUIDKey), QStringLiteral("pipemic"));
    EXPECT_EQ(step->selectedDeviceID(), picker->itemData(*pipemic).value<std::uint32_t>());
    EXPECT_TRUE(step->micLevel().isRunning());
}

} // namespace setup_step_tests
