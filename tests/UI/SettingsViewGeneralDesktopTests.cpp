// The General page over an application object of fakes, driven with the real pointer and
// keyboard: the permission rows, the chord recorders, the microphone picker on a private sound
// server, the recording switches, the paste list, the test dictation, the theme and the login
// item.
#include "UI/SettingsWindow/SettingsViewGeneral.h"

#include "App/AppStateTestRig.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Audio/PulseAudioTestServer.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/PulseAudioInputDevices.h"
#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "Platform/PermissionChecker.h"
#include "UI/Components/PermissionStatusRow.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/ThemeSwatch.h"
#include "UI/ShortcutRecorderView.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeLoginItem.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakePermissionProbe.h"
#include "support/MissingPart.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>

#include "Support/BackgroundWork.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Fixture for the General page tests. Its constructor puts fakes in the process-wide platform
// services, permission client and pane handler, open() builds the page over them, and the
// destructor takes the page down before restoring the globals. A test changes the fakes or the
// environment first and then calls open(), because the settings state is built from the
// environment there.
class GeneralPageRig : public appstatetest::AppStateRig {
protected:
    GeneralPageRig()
    {
        DesktopPlatform::Services services;
        // The fake probe goes in before any page exists, so the page's first permission reading
        // already comes from it.
        services.permissions = probe;
        DesktopPlatform::install(services);
        // Both are granted from the start, so accessibility is the one permission a test
        // withholds. open() also waits for the input monitoring reading, so a test that cleared
        // that flag beforehand would fail there.
        probe->inputMonitoring = true;
        probe->screenCapture = true;
        PermissionChecker::Client client = PermissionChecker::Client::testClient();
        // The flag is read at the time of the call, not copied, so a test can grant access while
        // the page is open and the next check sees it. Being atomic, it may be read from another
        // thread than the test's.
        client.checkAccessibility = [this] { return accessibility.load(); };
        client.promptAccessibility = [this] { ++prompts; };
        // The handler is looked up when the lambda runs. That is why it reaches the recording
        // handler installed a few lines below, although that one does not exist yet here.
        client.openAccessibilitySettings = [] {
            PermissionChecker::settingsPaneHandler()(PermissionChecker::Pane::accessibility,
                PermissionChecker::settingsPaneExplanation(PermissionChecker::Pane::accessibility));
        };
        PermissionChecker::current() = client;
        // Must come before the assignment that follows, or the destructor would put back this
        // fixture's own lambda, whose captured pointer is dangling by then.
        savedHandler = PermissionChecker::settingsPaneHandler();
        // Keeps the explanation text in a list instead of showing it, so a test can check both the
        // wording and how often it was asked for.
        PermissionChecker::settingsPaneHandler()
            = [this](PermissionChecker::Pane, const QString& text) { explanations << text; };
        environment.timers = timers;
        // Ignores the samples and returns a future that stays unfinished, so the page remains in
        // its transcribing state until the test adds a result and finishes the promise. A new
        // promise replaces the old one at every call, and the pointer is null before the first.
        environment.dictationTest.transcribe = [this](std::vector<float>) {
            transcription = std::make_shared<QPromise<std::optional<QString>>>();
            transcription->start();
            return transcription->future();
        };
        // A real AudioRecorder over the fake microphone: a test supplies the samples itself
        // through deliver().
        environment.dictationTest.makeRecorder
            = [this] { return std::make_unique<AudioRecorder>(FakeMicrophoneCapture::factory(microphone)); };
        // An empty optional, so the test dictation is given no particular input device.
        environment.dictationTest.targetDevice = [] { return std::optional<AudioRecorder::DeviceID>(); };
    }

    // The body runs before the members and the base class are destroyed, so the application object
    // is still alive while the page goes. The globals are restored last, because background jobs
    // may use the fakes until the pool is idle.
    ~GeneralPageRig() override
    {
        // The window goes before the state, because the page inside it was built with a reference
        // to that state.
        window.reset();
        state.reset();
        // Waiting comes before draining: a job that ends during the wait may still post its result
        // to this thread, and the drain then delivers it while the fakes are in place.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::settingsPaneHandler() = savedHandler;
        PermissionChecker::current() = savedClient;
        DesktopPlatform::install({});
    }

    ::SettingsViewGeneral& open(std::shared_ptr<LoginItem> loginItem = {})
    {
        // A test that must fill the settings before the page reads them calls build() itself; the
        // application object it made is kept here.
        if (!appState) {
            build();
        }
        if (!loginItem) {
            loginItem = fakeLoginItem;
        }
        // A second call replaces the state of the first, so the earlier window must be reset
        // beforehand or its page would refer to a destroyed object.
        state = std::make_unique<SettingsViewState>(SettingsSection::general, environment);
        // The page has no parent yet; setWidget() below makes the scroll area its owner, so the
        // member pointer is valid just as long as the window's content lives.
        auto* page = new ::SettingsViewGeneral(SettingsWindowServices::of(*appState), *state, loginItem);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setMinimumHeight(640);
        window = std::make_unique<LabViewTestWindow>(scroll, 820);
        EXPECT_TRUE(window->isReady());
        state->appear();
        // The first reading arrives some time after appear(). Without this wait a test could take
        // the initial values for the result of the check.
        EXPECT_TRUE(spinUntil([&] { return state->hasInputMonitoringPermission(); })) << "the first reading arrived";
        drainEvents();
        // The locals hide the members of the same name, hence the explicit this.
        this->page = page;
        this->scroll = scroll;
        return *page;
    }

    // Scrolls the widget into view and clicks its middle (or a point `inset` from its left edge).
    void click(QWidget* widget, int inset = -1)
    {
        // The click is made with the real pointer at a screen position, so the widget has to be on
        // screen. Draining lets the scrolling take effect before that position is worked out.
        scroll->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        // With an inset of 8 on a widget 20 pixels high the click lands at (8, 10). The tests pass
        // 8 for check boxes, so the press falls near the left edge instead of in the middle of a
        // widget that may be much wider than its content.
        const QPoint at = inset < 0 ? widget->rect().center() : QPoint(inset, widget->height() / 2);
        clickAt(widget->mapToGlobal(at));
    }

    // Scrolls first for the same reason as click(), then returns whether the entry could be
    // picked.
    bool pick(QComboBox* picker, const QString& text)
    {
        scroll->ensureWidgetVisible(picker, 20, 20);
        drainEvents();
        return pickComboEntry(picker, text);
    }

    // Counts the matching entries in the rig's event log, so a test can tell one reset from two as
    // well as from none.
    int recorderResets() const { return int(events.count(QStringLiteral("recorder reset"))); }

    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    std::atomic<bool> accessibility { true };
    std::atomic<int> prompts { 0 };
    QStringList explanations;
    // Member initialisers run before the constructor body, so this holds the client from before
    // the fixture replaced it.
    PermissionChecker::Client savedClient = PermissionChecker::current();
    std::function<void(PermissionChecker::Pane, const QString&)> savedHandler;
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    std::shared_ptr<FakeLoginItem> fakeLoginItem = std::make_shared<FakeLoginItem>();
    // Null until the page asks for a transcription; a test waits for that before it uses the
    // promise.
    std::shared_ptr<QPromise<std::optional<QString>>> transcription;
    // Handed to the state inside open(), so a test sets its own parts, such as the input devices,
    // before that call.
    SettingsViewState::Environment environment;
    std::unique_ptr<SettingsViewState> state;
    ::SettingsViewGeneral* page = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<LabViewTestWindow> window;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsViewGeneral.
using SettingsViewGeneral = GeneralPageRig;

// Accessibility is withheld before the page opens. One click must prompt once, explain once and
// add no second poll; then the flag is flipped and a single fired tick has to remove the card and
// end the polling.
TEST_F(SettingsViewGeneral, GrantPromptsExplainsAndPollsAndTheCardGoesOnceGranted)
{
    accessibility = false;
    ::SettingsViewGeneral& shown = open();
    ASSERT_TRUE(spinUntil([&] { return shown.permissionsCard()->isVisible(); }));
    EXPECT_FALSE(shown.accessibilityRow()->isGranted());
    EXPECT_TRUE(shown.inputMonitoringRow()->isGranted());
    QPushButton* grant = shown.accessibilityRow()->grantButton();
    ASSERT_TRUE(grant->isVisible());
    EXPECT_EQ(grant->text(), QStringLiteral("Grant"));
    EXPECT_FALSE(shown.inputMonitoringRow()->grantButton()->isVisible());
    EXPECT_TRUE(state->isPollingPermissions()) << "the page was shown with a permission missing";
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-general-permissions")));

    click(grant);
    ASSERT_TRUE(spinUntil([&] { return prompts.load() == 1 && explanations.size() == 1; }));
    EXPECT_EQ(explanations.first(), PermissionChecker::settingsPaneExplanation(PermissionChecker::Pane::accessibility));
    // The counts were already right when the wait ended. Another 100 ms gives a surplus prompt or
    // explanation time to appear, so the checks below can catch it.
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(prompts.load(), 1);
    EXPECT_EQ(explanations.size(), 1);
    EXPECT_EQ(timers->entries.size(), 1u) << "one poll, not a second one";

    accessibility = true;
    // The timers are fake, so the poll runs when the test fires it and no real interval has to
    // pass.
    EXPECT_EQ(timers->fire(SettingsViewState::permissionPollInterval), 1);
    ASSERT_TRUE(spinUntil([&] { return !shown.permissionsCard()->isVisible(); })) << "one tick removes the card";
    EXPECT_FALSE(state->isPollingPermissions());
}

// Records twice into the toggle recorder with real key events: first a chord that is taken, which
// must change neither setting, then a free one, which must reach the monitor as exactly one
// update.
TEST_F(SettingsViewGeneral, AChordInUseIsRefusedAndAFreeOneIsHandedToTheMonitor)
{
    ::SettingsViewGeneral& shown = open();
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    // Both chords are read before recording, so a refused attempt can be compared with what was
    // stored.
    const KeyChord hold = appState->settings().pushToTalkChord();
    const KeyChord toggle = appState->settings().toggleToTalkChord();
    ShortcutRecorderView* recorder = shown.toggleRecorder();
    // Presses the two keys in order and releases them in reverse, so both are down together as in
    // a real chord. The result tells whether recording ended, not whether the chord was accepted.
    const auto record = [&](unsigned long first, unsigned long second) {
        click(recorder->button());
        EXPECT_TRUE(spinUntil([&] { return recorder->isRecording(); }));
        keys.press(keys.keyCode(first));
        keys.press(keys.keyCode(second));
        keys.release(keys.keyCode(second));
        keys.release(keys.keyCode(first));
        return spinUntil([&] { return !recorder->isRecording(); });
    };

    ASSERT_TRUE(record(XK_Super_R, XK_Alt_R));
    ASSERT_TRUE(spinUntil([&] { return shown.shortcutErrorLine()->isVisible(); }));
    EXPECT_EQ(shown.shortcutErrorLine()->text(), QStringLiteral("That shortcut is already in use."));
    EXPECT_EQ(appState->settings().pushToTalkChord(), hold);
    EXPECT_EQ(appState->settings().toggleToTalkChord(), toggle);
    // One suspension and one resumption, even though the chord was refused. A missing second entry
    // would mean that the monitor stays suspended after a failed recording.
    EXPECT_EQ(hotkeyMonitor->suspensions, (std::vector<bool> { true, false }))
        << "the monitor rested while keys were captured";
    // Counted after the refusal, so the increase by one checked further down belongs to the
    // accepted chord alone.
    const std::size_t updatesBefore = hotkeyMonitor->bindingUpdates.size();
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-general-shortcut-in-use")));

    ASSERT_TRUE(record(XK_Super_R, XK_space));
    ASSERT_TRUE(spinUntil([&] { return !shown.shortcutErrorLine()->isVisible(); }));
    EXPECT_EQ(appState->settings().pushToTalkChord(), hold);
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), updatesBefore + 1);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back(), appState->shortcutBindings());
    EXPECT_EQ(recorder->chord(), appState->settings().toggleToTalkChord());
}

// Runs against a real sound server with two sources. Showing the default must store nothing,
// picking stores the choice and resets the recorder once, and losing the picked device changes the
// picker but not the stored choice.
TEST_F(SettingsViewGeneral, OnlyAPickedMicrophoneIsStoredAndADeviceRefreshWritesNothing)
{
    PulseAudioTestServer pulse(QStringLiteral("load-module module-null-source source_name=virtmic "
                                              "description=Virtmic\n"
                                              "set-default-source virtmic\n"));
    if (!pulse.isReady()) {
        VS_MISSING_PART("a PulseAudio server for the test (\"pulseaudio\" could not be started)");
    }
    // On success pactl prints the index of the loaded module, which is needed later to unload it.
    // A failed call becomes an empty string and stops the test at the assertion below.
    const QString second = pulse
                               .pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                   QStringLiteral("source_name=second"), QStringLiteral("description=Second") })
                               .value_or(QString());
    ASSERT_FALSE(second.isEmpty());
    environment.inputDevices = std::make_shared<PulseAudioInputDevices>(pulse.server());
    ::SettingsViewGeneral& shown = open();
    QComboBox* picker = shown.microphonePicker();
    ASSERT_TRUE(spinUntil([&] { return picker->count() == 2; }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Virtmic")) << "the system default";
    // The picker shows the system default without writing it. A stored key here would pin the user
    // to a device they never chose.
    EXPECT_FALSE(standard->contains(QStringLiteral("selectedInputDeviceUID")));
    EXPECT_EQ(recorderResets(), 0);

    ASSERT_TRUE(pick(picker, QStringLiteral("Second")));
    ASSERT_TRUE(spinUntil([&] { return recorderResets() == 1; }));
    EXPECT_EQ(standard->string(QStringLiteral("selectedInputDeviceUID")), QStringLiteral("second"));

    // Takes the picked source away, so the refresh finds one device and the picker has to fall
    // back to the default.
    ASSERT_TRUE(pulse.pactl({ QStringLiteral("unload-module"), second }).has_value());
    click(shown.detectMicrophonesButton());
    ASSERT_TRUE(spinUntil([&] { return picker->count() == 1; }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Virtmic")) << "the fallback";
    // The next two checks expect that nothing happened, so a late write or reset is given 100 ms
    // to show itself.
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(standard->string(QStringLiteral("selectedInputDeviceUID")), QStringLiteral("second"))
        << "the saved choice stays";
    EXPECT_EQ(recorderResets(), 1) << "a refresh resets nothing";
}

TEST_F(SettingsViewGeneral, IgnoreOtherSpeakersNeedsAModelThatDropsThem)
{
    // Accepts every model's engine, so the outcome below depends on the model and not on which
    // engines this build has.
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    ::SettingsViewGeneral& shown = open();
    // The order matters: the last case is the one that enables the switch, and the click after the
    // loop relies on that model still being set.
    const struct {
        const char* model;
        bool enabled;
    } cases[] = { { "openai_whisper-small.en", false }, { "no-such-model", false }, { "toolkit_parakeet-v3", true } };
    for (const auto& c : cases) {
        appState->settings().setSpeechModel(QString::fromUtf8(c.model));
        drainEvents();
        EXPECT_TRUE(shown.ignoreOtherSpeakersToggle()->isVisible()) << c.model;
        EXPECT_EQ(shown.ignoreOtherSpeakersToggle()->isEnabled(), c.enabled) << c.model;
    }
    click(shown.ignoreOtherSpeakersToggle(), 8);
    ASSERT_TRUE(spinUntil([&] { return appState->settings().ignoreOtherSpeakers(); }));
    EXPECT_TRUE(standard->boolValue(QStringLiteral("ignoreOtherSpeakers")));
}

TEST_F(SettingsViewGeneral, RemoveTakesEveryEntryOfThatApplication)
{
    build();
    const PasteTargetApplication terminal { QStringLiteral("org.example.Terminal"), QStringLiteral("Terminal") };
    const PasteTargetApplication editor { QStringLiteral("org.example.Editor"), QStringLiteral("Editor") };
    // The same application stands first and last with another between them. One removal must take
    // both, so the list goes from three rows to one and not to two.
    appState->settings().setAlwaysAllowedPasteApplications({ terminal, editor, terminal });
    ::SettingsViewGeneral& shown = open();
    ASSERT_EQ(shown.pastingRemoveButtons().size(), 3);
    EXPECT_FALSE(shown.noPastingAppsLabel()->isVisible());
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-general-paste-list")));

    click(shown.pastingRemoveButtons().first());
    ASSERT_TRUE(spinUntil([&] { return shown.pastingRemoveButtons().size() == 1; }));
    EXPECT_EQ(appState->settings().alwaysAllowedPasteApplications(), QList<PasteTargetApplication> { editor });

    // The buttons are fetched again, because the list has changed since the first removal.
    click(shown.pastingRemoveButtons().first());
    ASSERT_TRUE(spinUntil([&] { return shown.noPastingAppsLabel()->isVisible(); }));
    EXPECT_EQ(shown.noPastingAppsLabel()->text(), QStringLiteral("No apps are always allowed."));
    EXPECT_TRUE(appState->settings().alwaysAllowedPasteApplications().isEmpty());
}

// Follows one dictation through its states: recording, transcribing with the button already back
// at its start title, and the shown result. The test holds the promise, so the middle state lasts
// until it supplies the text.
TEST_F(SettingsViewGeneral, TestDictationRecordsTranscribesAndShowsTheText)
{
    ::SettingsViewGeneral& shown = open();
    QPushButton* button = shown.testDictationButton();
    EXPECT_EQ(button->text(), QStringLiteral("Start test dictation"));
    click(button);
    ASSERT_TRUE(spinUntil([&] { return shown.testDictationStatus()->text() == QStringLiteral("Recording…"); }));
    EXPECT_TRUE(shown.testDictationStatus()->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Stop test dictation"));
    // The status text may change before the capture runs, so the test waits for the microphone
    // itself before it delivers samples.
    ASSERT_TRUE(spinUntil([&] { return microphone->running(); }));
    microphone->deliver(std::vector<float>(1600, 0.1f));

    click(button);
    ASSERT_TRUE(spinUntil([&] { return shown.testDictationStatus()->text() == QStringLiteral("Transcribing…"); }));
    // The status can read "Transcribing…" before the transcribe function has been called. Without
    // this wait the promise used below could still be null.
    ASSERT_TRUE(spinUntil([&] { return transcription != nullptr; }));
    EXPECT_EQ(button->text(), QStringLiteral("Start test dictation"));
    // The result is added before finish(), because a QPromise takes no results once it is
    // finished.
    transcription->addResult(std::optional<QString>(QStringLiteral("Testing one two three.")));
    transcription->finish();
    ASSERT_TRUE(spinUntil([&] { return shown.testDictationResult()->isVisible(); }));
    EXPECT_EQ(shown.testDictationResult()->text(), QStringLiteral("Testing one two three."));
    EXPECT_FALSE(shown.testDictationStatus()->isVisible());
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-general-test-dictation")));
}

// Swatches and segments share one order: 0 is the initial theme, 1 is windows95 and 2 is space. A
// click on either kind must write the setting and move the selection in the other.
TEST_F(SettingsViewGeneral, TheSwatchesAndTheSegmentsWriteTheTheme)
{
    ::SettingsViewGeneral& shown = open();
    ASSERT_EQ(shown.themeSwatches().size(), 3);
    ASSERT_EQ(shown.themeSegments().size(), 3);
    EXPECT_EQ(shown.themeSegments()[1]->text(), QStringLiteral("Windows 95"));
    EXPECT_TRUE(shown.themeSwatches()[0]->isSelected());
    EXPECT_TRUE(shown.themeSegments()[0]->isChecked());

    click(shown.themeSwatches()[2]);
    ASSERT_TRUE(spinUntil([&] { return standard->string(QStringLiteral("appTheme")) == QStringLiteral("space"); }));
    ASSERT_TRUE(spinUntil([&] { return shown.themeSwatches()[2]->isSelected(); }));
    EXPECT_FALSE(shown.themeSwatches()[0]->isSelected());
    EXPECT_TRUE(shown.themeSegments()[2]->isChecked());

    click(shown.themeSegments()[1]);
    ASSERT_TRUE(spinUntil([&] { return standard->string(QStringLiteral("appTheme")) == QStringLiteral("windows95"); }));
    ASSERT_TRUE(spinUntil([&] { return shown.themeSwatches()[1]->isSelected(); }));
    EXPECT_FALSE(shown.themeSwatches()[2]->isSelected());
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-general-theme")));
}

TEST_F(SettingsViewGeneral, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    auto item = std::make_shared<XdgAutostartLoginItem>(QStringLiteral("/usr/bin/vorntsaffel"));
    const QString entry = home.path() + QStringLiteral("/.config/autostart/vorntsaffel.desktop");
    // An assertion and not an expectation: the test stops before any click if the entry would lie
    // outside the rig's temporary home.
    ASSERT_EQ(item->entryPath(), entry) << "the rig's configuration folder";
    ::SettingsViewGeneral& shown = open(item);
    QCheckBox* toggle = shown.launchAtLoginToggle();
    EXPECT_FALSE(toggle->isChecked());

    click(toggle, 8);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(entry); }));
    EXPECT_TRUE(toggle->isChecked());
    click(toggle, 8);
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(entry); }));
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(SettingsViewGeneral, ALoginItemThatCannotBeWrittenSpringsTheSwitchBack)
{
    // a plain file where the autostart folder belongs
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config")));
    // A folder cannot be created where a file of that name exists, so the registration is bound to
    // fail, whoever runs the test.
    QFile blocker(home.path() + QStringLiteral("/.config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ::SettingsViewGeneral& shown
        = open(std::make_shared<XdgAutostartLoginItem>(QStringLiteral("/usr/bin/vorntsaffel")));
    QCheckBox* toggle = shown.launchAtLoginToggle();
    int clicks = 0;
    // The switch ends up as it began, so its state alone cannot show that the click arrived. The
    // counter does.
    QObject::connect(toggle, &QCheckBox::clicked, toggle, [&] { ++clicks; });
    click(toggle, 8);
    ASSERT_TRUE(spinUntil([&] { return clicks == 1; }));
    // The registration may run in the background: first its job has to end, then its result has to
    // reach this thread, and then the switch can be judged.
    BackgroundWork::pool()->waitForDone();
    drainEvents();
    EXPECT_FALSE(toggle->isChecked()) << "the failed registration sets it back";
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());

    // a removal that fails likewise leaves the switch on
    fakeLoginItem->registered = true;
    fakeLoginItem->failure = PlatformError { QStringLiteral("refused") };
    // The first page goes before open() replaces the state it refers to. Its check box goes with
    // it, so the counter can be used again for the new one.
    window.reset();
    ::SettingsViewGeneral& again = open(fakeLoginItem);
    ASSERT_TRUE(again.launchAtLoginToggle()->isChecked());
    clicks = 0;
    QObject::connect(again.launchAtLoginToggle(), &QCheckBox::clicked, again.launchAtLoginToggle(), [&] { ++clicks; });
    click(again.launchAtLoginToggle(), 8);
    ASSERT_TRUE(spinUntil([&] { return clicks == 1; }));
    BackgroundWork::pool()->waitForDone();
    drainEvents();
    // Shows that the removal was really tried, so the switch is still on because of the refusal
    // and not because nothing happened.
    EXPECT_EQ(fakeLoginItem->unregistrations, 1);
    EXPECT_TRUE(again.launchAtLoginToggle()->isChecked());
}

TEST_F(SettingsViewGeneral, LaunchAtLoginFromABuildFolderSaysWhyAndWritesNoEntry)
{
    // no installed launcher anywhere: the only executable is this test's, in its build folder
    const QString noLaunchers = home.path() + QStringLiteral("/no-applications");
    auto item = std::make_shared<XdgAutostartLoginItem>(QString(), QString(), QStringList { noLaunchers });
    ::SettingsViewGeneral& shown = open(item);
    QCheckBox* toggle = shown.launchAtLoginToggle();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shown.launchAtLoginError()->isVisible());

    click(toggle, 8);
    ASSERT_TRUE(spinUntil([&] { return shown.launchAtLoginError()->isVisible(); }));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(QFile::exists(item->entryPath()));
    EXPECT_EQ(shown.launchAtLoginError()->text(),
        XdgAutostartLoginItem::buildFolderRefusal(QCoreApplication::applicationFilePath()));
    // The comparison above takes its text from the login item's own function; this one fixes the
    // opening words the user reads.
    EXPECT_TRUE(
        shown.launchAtLoginError()->text().startsWith(QStringLiteral("Launch at login starts the installed app")));
    scroll->ensureWidgetVisible(shown.launchAtLoginError(), 20, 20);
    drainEvents();
    EXPECT_TRUE(
        saveScreenshot(window->window()->grab(), QStringLiteral("settings-general-launch-at-login-build-folder")));
}

} // namespace
