// The start-up of the application object with fakes: the permission client, the login item, the
// alerts, the speech-model load and the chord monitor.
#include "App/AppStartup.h"
#include "App/AppState.h"
#include "App/DictationRoad.h"
#include "App/OverlayMessage.h"
#include "App/RecordingOverlayController.h"
#include "App/SpeechModelRoad.h"
#include "App/WhatsNewAnnouncement.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionChecker.h"
#include "QA/WikiSearchService.h"

#include <QDir>
#include <QFile>

#include <atomic>

#include "AppStateTestRig.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeLoginItem.h"

namespace appstatetest {

// Replaces the permission client and the desktop services, both shared by the whole process, with
// fakes for the length of one test. A test sets the fakes' answers, builds an app and calls
// initialize on its start-up, which returns a future; answerLoad then ends the speech-model load
// and spinUntil waits for the future. The fakes, the settings and the recorded lists belong to the
// fixture and outlive a single app, so building a second app in the same test acts like a restart.
class StartupSequence : public AppStateRig {
protected:
    StartupSequence()
    {
        // Saved before the first change below, as the destructor puts this client back for later
        // tests.
        savedClient = PermissionChecker::current();
        PermissionChecker::current() = PermissionChecker::Client::testClient();
        PermissionChecker::current().checkAccessibility = [] { return true; };
        // Reads the member when it is called, so a test can change the status after construction
        // and between two apps.
        PermissionChecker::current().microphoneStatus = [this] { return microphoneStatus; };
        // Counts the request and answers at once with a finished future, so no prompt has to be
        // waited for.
        PermissionChecker::current().requestMicrophoneAccess = [this] {
            ++microphoneRequests;
            return QtFuture::makeReadyFuture(grantOnRequest);
        };
        DesktopPlatform::Services services;
        // The fixture keeps its own shared pointers to the fakes, so a test can still set a
        // failure or count registrations after the install.
        services.loginItem = loginItem;
        services.alerts = alerts;
        DesktopPlatform::install(services);
    }
    ~StartupSequence() override
    {
        // The app goes first and its queued events run while the fakes are still in place, since
        // either may call into them. The client's functions also capture this fixture and must be
        // gone before it is.
        appState.reset();
        drainEvents();
        DesktopPlatform::install({});
        PermissionChecker::current() = savedClient;
    }

    ::AppState& buildWatched()
    {
        auto& app = build();
        // Connected once the app is built, so status changes during construction are not recorded.
        // The app is also the context object, which ends the connection with it; the list itself
        // carries on into the next app of the same test.
        QObject::connect(
            &app, &::AppState::statusChanged, &app, [this](AppStatus status) { statuses << rawValue(status); });
        return app;
    }

    PermissionChecker::Client savedClient;
    MicrophonePermissionStatus microphoneStatus = MicrophonePermissionStatus::granted;
    // The answer given to a request for the microphone, which matters while the status is
    // notDetermined.
    bool grantOnRequest = true;
    int microphoneRequests = 0;
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    QStringList statuses;
};

TEST_F(StartupSequence, StartsTheMonitorWhileTheSpeechModelLoadsAndEndsReady)
{
    // With onboarding completed, start-up shows the loading notice in the overlay, which is
    // checked below.
    standard->set(QStringLiteral("onboardingCompleted"), true);
    auto& app = buildWatched();
    app.setStatus(AppStatus::ready); // so that the status path of start-up shows in full
    // Drops the ready just set by hand, so the list begins with what start-up does.
    statuses.clear();
    auto started = app.startup().initialize(false);
    // the permission probes answer from a worker first
    ASSERT_TRUE(spinUntil([&] { return app.status() == AppStatus::loading; }));
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::modelLoading());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("App initialization started.")));
    // the chords listen while the model loads; the status says "loading" until it is in
    EXPECT_EQ(hotkeyMonitor->starts, 1);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Hotkey monitor is ready.")));
    EXPECT_EQ(app.status(), AppStatus::loading);
    // The future covers the model load as well, so it stays open until the load is answered,
    // although the monitor already runs.
    EXPECT_FALSE(started.isFinished());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }, std::chrono::seconds(20)));

    EXPECT_EQ(statuses, (QStringList { QStringLiteral("Loading model..."), QStringLiteral("Ready") }));
    EXPECT_EQ(app.status(), AppStatus::ready);
    // Still one: the end of the load doesn't start the monitor a second time.
    EXPECT_EQ(hotkeyMonitor->starts, 1);
    EXPECT_FALSE(app.overlay().currentMessage());
    // A callback tests true once it is set, so this shows that start-up has filled in both without
    // calling them.
    EXPECT_TRUE(app.overlay().onNoSoundSettingsTapped && app.overlay().onAlwaysAllowPaste);
    // The login item is registered from a worker and may lag behind the future, hence the wait
    // before the registrations are counted.
    EXPECT_TRUE(spinUntil([&] { return standard->boolValue(QStringLiteral("hasSetLaunchAtLogin")); }));
    EXPECT_EQ(loginItem->registrations, 1);

    // the overlay's settings action opens the settings window
    windows->calls.clear();
    app.overlay().onNoSoundSettingsTapped();
    EXPECT_TRUE(windows->calls.first().startsWith(QStringLiteral("settings")));
}

TEST_F(StartupSequence, AMissingMicrophoneDoesNotStopStartUp)
{
    // no sound server or no input source at launch: the model, the chords and the callbacks still
    // come up, so that a microphone that appears later can be used without a restart
    for (const auto status : { MicrophonePermissionStatus::denied, MicrophonePermissionStatus::notDetermined }) {
        SCOPED_TRACE(int(status));
        microphoneStatus = status;
        grantOnRequest = false;
        // The monitor is shared by both rounds and keeps counting, so the round compares with the
        // number before it.
        const int startsBefore = hotkeyMonitor->starts;
        auto& app = buildWatched();
        auto started = app.startup().initialize(false);
        answerLoad(); // the speech model is loaded
        ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
        EXPECT_EQ(app.status(), AppStatus::ready);
        EXPECT_EQ(app.errorMessage(), std::nullopt);
        EXPECT_EQ(hotkeyMonitor->starts, startsBefore + 1);
        EXPECT_TRUE(app.overlay().onNoSoundSettingsTapped);
        bool logged = false;
        // The line is looked for by its beginning and anywhere in this app's log, so neither its
        // position nor the rest of its text matters.
        for (const auto& entry : app.debugLogStore().entries()) {
            logged = logged || entry.message.startsWith(QStringLiteral("No audio input source is reachable yet"));
        }
        EXPECT_TRUE(logged);
        appState.reset();
        drainEvents();
    }
    // The denied round adds no request and the notDetermined round adds one: 0 + 1 = 1.
    EXPECT_EQ(microphoneRequests, 1) << "asked only when not yet determined";
}

TEST_F(StartupSequence, AMicrophoneGrantedOnRequestOrSkippedPromptsGoOn)
{
    microphoneStatus = MicrophonePermissionStatus::notDetermined;
    auto& app = buildWatched();
    auto started = app.startup().initialize(false);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(microphoneRequests, 1);
    appState.reset();
    drainEvents();

    // Takes effect for the next app, because the fake client reads this member when it is asked.
    microphoneStatus = MicrophonePermissionStatus::denied;
    auto& skipping = buildWatched();
    // The argument true leaves out the prompts; start-up then ends ready even with the microphone
    // denied.
    auto skipped = skipping.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return skipped.isFinished(); }));
    EXPECT_EQ(skipping.status(), AppStatus::ready);
    // One start for each of the two apps built here.
    EXPECT_EQ(hotkeyMonitor->starts, 2);
}

TEST_F(StartupSequence, AFailedModelLoadLeavesTheAppInErrorAndRefusesTheChords)
{
    auto& app = buildWatched();
    auto started = app.startup().initialize(true);
    answerLoad(ModelManagerError::engine(QStringLiteral("Out of memory.")));
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    EXPECT_EQ(app.status(), AppStatus::error);
    EXPECT_EQ(app.errorMessage(), QStringLiteral("Out of memory."));
    EXPECT_FALSE(app.dictation().isReadyToStartRecording());
    // Calls the handler the monitor holds, as a pressed chord would.
    hotkeyMonitor->onPushToTalkStart();
    // The refusal is logged through the event loop. Waiting for it proves that the chord was
    // handled; without the wait, the check for no recording could pass just because nothing had
    // run yet.
    ASSERT_TRUE(spinUntil([&] {
        return logMessages().last().startsWith(QStringLiteral("Recording start skipped because app is not ready."));
    }));
    EXPECT_FALSE(app.isRecording());
}

TEST_F(StartupSequence, TheLoginItemIsRegisteredOnceAndAFailureIsTriedAgain)
{
    // Makes the fake refuse the registration; its text turns up at the end of the log line awaited
    // below.
    loginItem->failure = PlatformError { QStringLiteral("disk full") };
    auto& app = buildWatched();
    auto first = app.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    // the login item is written from a worker; start-up does not wait for it
    EXPECT_TRUE(spinUntil(
        [&] { return logMessages().contains(QStringLiteral("Failed to register the login item: disk full")); }));
    // The setting stays unwritten after a failure, and that is what makes the next start try
    // again.
    EXPECT_FALSE(standard->contains(QStringLiteral("hasSetLaunchAtLogin")));
    appState.reset();
    drainEvents();

    loginItem->failure.reset();
    auto& second = buildWatched();
    auto again = second.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return again.isFinished(); }));
    EXPECT_TRUE(spinUntil([&] { return standard->boolValue(QStringLiteral("hasSetLaunchAtLogin")); }));
    // Attempts are counted, including the one that failed: 1 + 1 = 2.
    EXPECT_EQ(loginItem->registrations, 2);
    appState.reset();
    drainEvents();

    // The setting is now true from the second app, so a further start leaves the login item alone
    // and the count stays at 2.
    auto& third = buildWatched();
    auto later = third.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return later.isFinished(); }));
    EXPECT_EQ(loginItem->registrations, 2) << "a removed login item stays removed";
}

TEST_F(StartupSequence, AnEntryWhoseProgramIsGoneIsDroppedAndTheAppRegistersAgain)
{
    // The state left by an earlier registration: the setting is true and the entry exists, but its
    // program is gone. The failure below makes this copy unable to register itself in its place.
    standard->set(QStringLiteral("hasSetLaunchAtLogin"), true);
    loginItem->registered = true;
    loginItem->programGone = true;
    loginItem->failure = PlatformError { QStringLiteral("this copy runs from a build folder") };
    auto& app = buildWatched();
    auto first = app.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    ASSERT_TRUE(spinUntil([&] {
        return logMessages().contains(
            QStringLiteral("Removed the launch-at-login entry: the program it starts is gone."));
    }));
    // Removing the dead entry is followed by one attempt to register, which fails here.
    ASSERT_TRUE(spinUntil([&] { return loginItem->registrations == 1; }));
    // Lets the result of the attempt reach the app before the entry and the setting are read.
    drainEvents();
    EXPECT_FALSE(loginItem->registered);
    EXPECT_FALSE(standard->boolValue(QStringLiteral("hasSetLaunchAtLogin"))) << "the next installed start registers";
    appState.reset();
    drainEvents();

    // the app installed again: its first start registers it
    loginItem->failure.reset();
    auto& second = buildWatched();
    auto again = second.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return again.isFinished(); }));
    EXPECT_TRUE(spinUntil([&] { return standard->boolValue(QStringLiteral("hasSetLaunchAtLogin")); }));
    EXPECT_TRUE(loginItem->registered);
    // One check in each of the two starts, the second made although the setting was false by then.
    EXPECT_EQ(loginItem->goneChecks, 2);
}

TEST_F(StartupSequence, WhatsNewIsShownOnceOverTheMainWindowAndItsFirstButtonOpensTheMeetings)
{
    auto& app = buildWatched();
    app.setShowWhatsNew(true);
    auto started = app.startup().initialize(true);
    // The flag is taken back within the call, before events run; the announcement itself is still
    // to come.
    EXPECT_FALSE(app.showWhatsNew());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    drainEvents();
    EXPECT_TRUE(alerts->shown.isEmpty()) << "a box shown now would open behind the main window to come";
    EXPECT_FALSE(standard->contains(QStringLiteral("hasSeenMeetingTranscriptAnnouncement")));
    // start-up then shows the main window: the announcement follows, over it
    app.showMeetingTranscriptWindow();
    EXPECT_TRUE(alerts->shown.isEmpty()) << "on the next turn, once the window is up";
    // The box is opened from the event loop, so it needs this wait after the window was shown.
    ASSERT_TRUE(spinUntil([&] { return !alerts->shown.isEmpty(); }));
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_FALSE(standard->contains(QStringLiteral("hasSeenMeetingTranscriptAnnouncement"))) << "seen once answered";
    const AlertContent& alert = alerts->shown.first();
    EXPECT_EQ(alert.messageText, QStringLiteral("What's New in Vornt Saffel"));
    EXPECT_EQ(alert.informativeText,
        QStringLiteral(
            "Meeting transcription is here — record calls with notes, transcript, and AI-generated summaries.\n\n"
            "100% local. 100% private. Nothing leaves your computer."));
    EXPECT_EQ(alert.iconName, QStringLiteral("AppIcon"));
    EXPECT_EQ(alert.buttons, (QStringList { QStringLiteral("Open Meetings"), QStringLiteral("Got It") }));
    // Forgets the window shown above, so the one entry expected below comes from the button.
    windows->calls.clear();
    // Index 0 is "Open Meetings" in the button list just checked. Answering both opens the
    // meetings and writes the setting.
    alerts->choose(0);
    EXPECT_EQ(windows->calls, QStringList { QStringLiteral("meetingTranscript") });
    EXPECT_TRUE(standard->boolValue(QStringLiteral("hasSeenMeetingTranscriptAnnouncement")));
    // the window shown again brings no second announcement
    app.showMeetingTranscriptWindow();
    drainEvents();
    EXPECT_EQ(alerts->shown.size(), 1);

    // without the announcement due nothing is shown or written
    appState.reset();
    drainEvents();
    // Removes the trace of the first app. The silence that follows is then due to the flag being
    // false and not to an announcement already seen.
    standard->remove(QStringLiteral("hasSeenMeetingTranscriptAnnouncement"));
    auto& quiet = buildWatched();
    quiet.setShowWhatsNew(false);
    auto done = quiet.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }));
    quiet.showMeetingTranscriptWindow();
    drainEvents();
    // The presenter is shared by both apps, so 1 means that the second app added none.
    EXPECT_EQ(alerts->shown.size(), 1);
    EXPECT_FALSE(standard->contains(QStringLiteral("hasSeenMeetingTranscriptAnnouncement")));
}

TEST_F(StartupSequence, AModelAlreadyLoadedIsNotLoadedAgain)
{
    auto& app = buildWatched();
    auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }));
    auto started = app.startup().initialize(true);
    // No load is answered here: had start-up asked for one, its future would stay open and this
    // wait would fail.
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(hotkeyMonitor->starts, 1);
}

TEST_F(StartupSequence, MissingAccessibilityOrInputMonitoringOpensSettingsAndStartUpGoesOn)
{
    for (const bool accessibility : { false, true }) {
        SCOPED_TRACE(accessibility ? "input monitoring missing" : "accessibility missing");
        PermissionChecker::current().checkAccessibility = [accessibility] { return accessibility; };
        auto deps = dependencies();
        // The opposite of the accessibility answer, so exactly one permission is missing in a
        // round: accessibility when the value is false, input monitoring when it is true.
        deps.inputMonitoringChecker = [accessibility] { return !accessibility; };
        auto& app = build(std::move(deps));
        windows->calls.clear();
        auto started = app.startup().initialize(false);
        // Settings open while the load is still unanswered, so the hint doesn't wait for the
        // model.
        ASSERT_TRUE(spinUntil([&] { return !windows->calls.isEmpty(); }));
        EXPECT_TRUE(windows->calls.first().startsWith(QStringLiteral("settings")));
        answerLoad();
        ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
        EXPECT_EQ(app.status(), AppStatus::ready);
        appState.reset();
        drainEvents();
    }
    // One start in each round: neither missing permission keeps the monitor from being started.
    EXPECT_EQ(hotkeyMonitor->starts, 2);
}

TEST_F(StartupSequence, WithoutCompletedOnboardingNoLoadingNoticeIsShown)
{
    std::vector<std::optional<OverlayMessage>> shown;
    // Unlike the first test, this one doesn't set onboardingCompleted, so the overlay has to stay
    // without a message.
    auto& app = buildWatched();
    auto started = app.startup().initialize(true);
    shown.push_back(app.overlay().currentMessage());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    EXPECT_EQ(shown.front(), std::nullopt);
    EXPECT_EQ(app.status(), AppStatus::ready);
}

// Counts the archive search's file reads.
class CountedArchiveReads : public WikiSearchFileAccess {
public:
    // Counts and then hands over to the real file access, so the search gets true contents and a
    // count of zero means that no file was read through this object.
    std::optional<QByteArray> contents(const QString& path) const override
    {
        ++reads;
        return WikiSearchFileAccess::contents(path);
    }
    // Mutable because contents is const, and atomic because a cache built in the background may
    // read from another thread.
    mutable std::atomic<int> reads = 0;
};

TEST_F(StartupSequence, AfterStartUpTheArchiveSearchCacheIsBuiltInTheBackground)
{
    // The folder comes from the same settings the app uses, so the note lies where its background
    // build looks.
    const QString archive = MeetingTranscriptSettings::effectiveSaveDirectory();
    ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("/2024-05-01")));
    QFile note(archive + QStringLiteral("/2024-05-01/standup.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Standup\nThe zeppelin budget.\n");
    // Closing writes the buffered text to disk before the app can read the note.
    note.close();

    auto& app = buildWatched();
    auto started = app.startup().initialize(true);
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    drainEvents();
    // the build the app started (or, were it over, none) is awaited: it read the note, not this
    // service, and a search after it reads nothing
    auto counted = std::make_shared<CountedArchiveReads>();
    // A second service over the same folder with its own file access. It can find the note without
    // a read just because the cache is shared between services.
    const WikiSearchService search(archive, counted);
    search.buildCacheInBackground().waitForFinished();
    EXPECT_EQ(counted->reads, 0);
    const auto hits = search.searchMeetings(QStringLiteral("zeppelin"), std::nullopt, 8);
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(hits->size(), 1);
    // Still zero after the hit: the word "zeppelin" was found in the cache and not in the file.
    EXPECT_EQ(counted->reads, 0);
}

} // namespace appstatetest
