/*
 * Exercises the settings window's state object against a real application object whose desktop
 * side is faked: device list, permissions, poll timers, dictation test and lab hooks. The fakes
 * and hooks write short words into one mutex-guarded list, and the tests compare that list to
 * learn what ran and in which order. Device and permission reads finish on a background pool, so a
 * test triggers a read, calls settle() to wait for the pool and deliver the answers, and only then
 * checks the state. Page switches, hook runs and text formatting are checked at once, without
 * settling.
 */
#include "App/SettingsWindow/SettingsViewState.h"

#include "App/AppSettings.h"
#include "App/AppStateTestRig.h"
#include "App/SettingsDictationTestSupport.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Platform/AudioInputDevices.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "Support/Notifications.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakePermissionProbe.h"

#include <QLocale>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// A device list that notes each read in the shared event list (reads run on a worker).
class NotingInputDevices final : public AudioInputDevices {
public:
    explicit NotingInputDevices(std::function<void(const QString&)> note)
        : note_(std::move(note))
    {
    }
    // Starts as an empty list, which is an answer with no devices in it; nullopt is a separate
    // value that a test can set instead.
    std::optional<std::vector<Device>> deviceList = std::vector<Device> {};
    std::optional<QString> defaultUID;

    // Runs the callback on the calling thread, so whatever is passed as note must tolerate being
    // called from a worker. The fixture's note() locks a mutex for that reason.
    std::optional<std::vector<Device>> devices() override
    {
        note_(QStringLiteral("devices"));
        return deviceList;
    }
    // Leaves no entry, so a refresh shows up in the list only through devices().
    std::optional<QString> defaultDeviceUID() override { return defaultUID; }

private:
    std::function<void(const QString&)> note_;
};

// Builds a list entry whose second text is the uid in capitals, so the two texts differ for a
// lower-case uid: "usb" gives "usb" and "USB".
AudioInputDevices::Device inputDevice(std::uint32_t id, const char* uid, bool isMonitor = false)
{
    return { id, QString::fromLatin1(uid), QString::fromLatin1(uid).toUpper(), 1, isMonitor };
}

// Shared fixture. Its fields are the knobs of the fake desktop: a test sets them, calls make() and
// drives the returned state. Fields that replace a whole object, such as deviceDefaults, must be
// set before make(), because make() copies the pointers into the environment.
class SettingsViewStateRig : public appstatetest::AppStateRig {
protected:
    // The client that was current before is already held in savedClient here, since member
    // initializers run before this body replaces it.
    SettingsViewStateRig()
    {
        DesktopPlatform::Services services;
        services.permissions = probe;
        DesktopPlatform::install(services);
        PermissionChecker::Client client = PermissionChecker::Client::testClient();
        // Reads the flag at call time, so a test can grant or withdraw accessibility later and the
        // next check sees it.
        client.checkAccessibility = [this] {
            note(QStringLiteral("permissions"));
            return accessibility.load();
        };
        PermissionChecker::current() = client;
        // The probe is shared with the installed services, so values set after install() still
        // count, here and later in the tests.
        probe->inputMonitoring = true;
        probe->screenCapture = true;
    }

    // The order matters. The state goes first so that it starts no more work, then the pool is
    // emptied because running reads still use this fixture's members, then queued answers are
    // delivered. Only after that are the process-wide permission client and platform services put
    // back for the next test.
    ~SettingsViewStateRig() override
    {
        state.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        PermissionChecker::current() = savedClient;
        DesktopPlatform::install({});
    }

    // Merges only neighbouring repeats: "permissions", "permissions" leaves one entry, while
    // "sync", "entries", "sync" keeps all three. Callable from any thread.
    void note(const QString& what)
    {
        std::lock_guard lock(mutex);
        // one entry per read, however often a read asks
        if (noted.isEmpty() || noted.last() != what) {
            noted << what;
        }
    }
    // Empties the list as it returns it, so each check sees only what was noted since the previous
    // call.
    QStringList takeNoted()
    {
        std::lock_guard lock(mutex);
        return std::exchange(noted, {});
    }

    ::SettingsViewState& make(SettingsSection initial = SettingsSection::general)
    {
        // The application object is built once per test and reused, so a test may call make() in a
        // loop and get a fresh state on the same application.
        AppState& app = appState ? *appState : build();
        auto environment = ::SettingsViewState::Environment::forApp(SettingsWindowServices::of(app));
        environment.inputDevices = devices;
        environment.defaults = deviceDefaults;
        environment.timers = timers;
        environment.dictationTest = dictation.dependencies();
        // The lab hooks only leave a note, so these tests show when the state calls them, not what
        // the real ones do.
        environment.lab.syncRerunDefaults = [this] { note(QStringLiteral("sync")); };
        environment.lab.reloadEntries = [this] { note(QStringLiteral("entries")); };
        environment.lab.reloadRecognizedVoices = [this] { note(QStringLiteral("voices")); };
        // Asked anew on each call, so changing labHasSelectedEntry takes effect without rebuilding
        // the state.
        environment.lab.hasSelectedEntry = [this] { return labHasSelectedEntry; };
        // The new state is constructed before the assignment destroys the old one, so both exist
        // for a moment. References from an earlier make() are invalid afterwards.
        state = std::make_unique<::SettingsViewState>(initial, environment);
        return *state;
    }

    // Lets the desktop reads finish and hands their answers to the state.
    static void settle()
    {
        // Waiting comes first: draining before the workers are done could miss answers they had
        // yet to post.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    // Counts the live repeating timers at the two-second poll interval. Stopped ones are left out
    // by the valid flag, which is why tests use this for "the poll has ended" and the raw entries
    // for "no timer was ever made".
    int validPollTimers() const
    {
        int count = 0;
        for (const auto& entry : timers->entries) {
            count += entry->valid && entry->repeats && entry->interval == 2000ms ? 1 : 0;
        }
        return count;
    }

    std::mutex mutex;
    QStringList noted;
    // Atomic because the test thread changes it while a permission check may be reading it on a
    // worker.
    std::atomic<bool> accessibility = true;
    bool labHasSelectedEntry = false;
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();
    PermissionChecker::Client savedClient = PermissionChecker::current();
    // The callback uses mutex and noted, which are declared above and therefore outlive this
    // fixture's own reference to the device list.
    std::shared_ptr<NotingInputDevices> devices
        = std::make_shared<NotingInputDevices>([this](const QString& what) { note(what); });
    std::shared_ptr<UserDefaults> deviceDefaults = std::make_shared<UserDefaults>();
    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    settingstest::DictationTestRig dictation;
    std::unique_ptr<::SettingsViewState> state;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsViewState.
using SettingsViewState = SettingsViewStateRig;

TEST_F(SettingsViewState, AppearReadsDevicesAndPermissionsThenRunsTheLabHooks)
{
    auto& view = make();
    EXPECT_TRUE(takeNoted().isEmpty()) << "construction reads nothing";
    view.appear();
    settle();
    EXPECT_EQ(takeNoted(),
        (QStringList { QStringLiteral("devices"), QStringLiteral("permissions"), QStringLiteral("sync"),
            QStringLiteral("entries"), QStringLiteral("voices") }));
    EXPECT_TRUE(view.hasAccessibilityPermission());
    EXPECT_TRUE(view.hasInputMonitoringPermission());
    EXPECT_TRUE(view.hasScreenRecordingPermission());

    // each show runs them again
    view.disappear();
    view.appear();
    settle();
    // The same five entries as on the first show; takeNoted() had emptied the list in between.
    EXPECT_EQ(takeNoted().size(), 5);
}

// The flag starts as false and the reading is false too, so comparing values alone would announce
// nothing. The first reading has to count as a change in itself.
TEST_F(SettingsViewState, TheFirstScreenCaptureReadingIsAnnouncedEvenWhenItFindsItRefused)
{
    probe->screenCapture = false;
    auto& view = make();
    int announced = 0;
    QObject::connect(&view, &::SettingsViewState::permissionsChanged, [&] { ++announced; });
    EXPECT_FALSE(view.hasReadScreenRecordingPermission());
    view.refreshScreenRecordingPermission();
    settle();
    EXPECT_TRUE(view.hasReadScreenRecordingPermission());
    EXPECT_FALSE(view.hasScreenRecordingPermission());
    EXPECT_EQ(announced, 1) << "the pages learn that the refusal is a reading, not the starting value";
    view.refreshScreenRecordingPermission();
    settle();
    EXPECT_EQ(announced, 1) << "an unchanged later reading is no news";
}

TEST_F(SettingsViewState, APageSwitchRunsOnlyThatPagesHooks)
{
    const struct {
        SettingsSection to;
        QStringList hooks;
    } rows[] = {
        { SettingsSection::recognizedVoices, { QStringLiteral("voices") } },
        { SettingsSection::transcriptionLab, { QStringLiteral("sync"), QStringLiteral("entries") } },
        { SettingsSection::cleanup, {} },
        { SettingsSection::models, {} },
        { SettingsSection::modelExperiment, {} },
        { SettingsSection::saffelChat, {} },
        { SettingsSection::meetingTranscript, {} },
    };
    for (const auto& row : rows) {
        // Each row starts again on the general page, so every target differs from the current
        // section and the switch is a real one.
        auto& view = make(SettingsSection::general);
        int switches = 0;
        QObject::connect(&view, &::SettingsViewState::selectedSectionChanged, [&] { ++switches; });
        view.setSelectedSection(row.to);
        EXPECT_EQ(view.selectedSection(), row.to);
        EXPECT_EQ(takeNoted(), row.hooks) << rawValue(row.to).toStdString();
        view.setSelectedSection(row.to); // no change, nothing runs
        EXPECT_TRUE(takeNoted().isEmpty());
        EXPECT_EQ(switches, 1);
    }
}

TEST_F(SettingsViewState, APageRequestSelectsOnlyAKnownPage)
{
    auto& view = make(SettingsSection::cleanup);
    // The near misses matter: a capitalised name, an unknown name, a number and an invalid variant
    // all leave the current page selected.
    for (const QVariant& other : { QVariant(QStringLiteral("Models")), QVariant(QStringLiteral("history")), QVariant(3),
             QVariant(), QVariant(QStringLiteral("")) }) {
        Q_EMIT Notifications::instance().showSettingsSection(other);
        EXPECT_EQ(view.selectedSection(), SettingsSection::cleanup) << other.toString().toStdString();
    }
    Q_EMIT Notifications::instance().showSettingsSection(QStringLiteral("transcriptionLab"));
    EXPECT_EQ(view.selectedSection(), SettingsSection::transcriptionLab);
    EXPECT_EQ(takeNoted(), (QStringList { QStringLiteral("sync"), QStringLiteral("entries") }));
}

TEST_F(SettingsViewState, ModelChangesSyncTheLabDefaults)
{
    make();
    appState->settings().setSpeechModel(QStringLiteral("openai_whisper-base"));
    EXPECT_EQ(takeNoted(), QStringList { QStringLiteral("sync") });
    // Picks whichever of two kinds is not selected now, because setting the current kind again
    // would be no change and could not show the sync.
    const auto kind
        = appState->textCleanupManager().selectedCleanupModelKind() == LocalCleanupModelKind::qwen35_2b_q4_k_m
        ? LocalCleanupModelKind::qwen35_0_8b_q4_k_m
        : LocalCleanupModelKind::qwen35_2b_q4_k_m;
    appState->textCleanupManager().setSelectedCleanupModelKind(kind);
    EXPECT_EQ(takeNoted(), QStringList { QStringLiteral("sync") });
    // other settings do not
    appState->settings().setIgnoreOtherSpeakers(true);
    EXPECT_TRUE(takeNoted().isEmpty());
}

TEST_F(SettingsViewState, TheHistoryHeaderHasNoSubtitleAndGoesWhileARecordingIsShown)
{
    auto& view = make(SettingsSection::transcriptionLab);
    EXPECT_TRUE(view.showsHeader());
    EXPECT_FALSE(view.showsSubtitle());
    // Flipped without any signal; showsHeader() must ask the hook each time it is called for the
    // next check to hold.
    labHasSelectedEntry = true;
    EXPECT_FALSE(view.showsHeader());
    view.setSelectedSection(SettingsSection::general);
    EXPECT_TRUE(view.showsHeader());
    EXPECT_TRUE(view.showsSubtitle());
}

TEST_F(SettingsViewState, WithBothPermissionsGrantedNoPollRuns)
{
    auto& view = make();
    view.appear();
    settle();
    EXPECT_FALSE(view.isPollingPermissions());
    EXPECT_TRUE(timers->entries.empty());
    // An explicit start is also a no-op when nothing is missing. The raw list is checked, so even
    // a timer made and stopped at once would be noticed.
    view.startPermissionPollingIfNeeded();
    EXPECT_TRUE(timers->entries.empty());
}

TEST_F(SettingsViewState, AMissingPermissionIsPolledByOneTimerUntilBothAreGranted)
{
    accessibility = false;
    auto& view = make();
    view.appear();
    settle();
    EXPECT_FALSE(view.hasAccessibilityPermission());
    ASSERT_TRUE(view.isPollingPermissions());
    EXPECT_EQ(validPollTimers(), 1);
    view.startPermissionPollingIfNeeded();
    EXPECT_EQ(timers->entries.size(), 1u) << "a second start adds no timer";

    // a tick that still finds it missing keeps polling
    takeNoted();
    EXPECT_EQ(timers->fire(2000ms), 1);
    settle();
    // A tick reads permissions only: no device read and no lab hooks.
    EXPECT_EQ(takeNoted(), QStringList { QStringLiteral("permissions") });
    EXPECT_TRUE(view.isPollingPermissions());

    // the first tick that finds both granted ends it
    accessibility = true;
    timers->fire(2000ms);
    // The timer firing only starts the read. The poll ends once the answer has been delivered,
    // hence the settle before the checks.
    settle();
    EXPECT_TRUE(view.hasAccessibilityPermission());
    EXPECT_FALSE(view.isPollingPermissions());
    EXPECT_EQ(validPollTimers(), 0);
}

TEST_F(SettingsViewState, MissingInputMonitoringAloneStartsThePoll)
{
    probe->inputMonitoring = false;
    auto& view = make();
    view.appear();
    settle();
    EXPECT_TRUE(view.hasAccessibilityPermission());
    EXPECT_FALSE(view.hasInputMonitoringPermission());
    EXPECT_EQ(validPollTimers(), 1);
}

TEST_F(SettingsViewState, HidingEndsThePollAndActivationStartsNone)
{
    accessibility = false;
    auto& view = make();
    view.appear();
    settle();
    ASSERT_EQ(validPollTimers(), 1);
    view.disappear();
    EXPECT_FALSE(view.isPollingPermissions());
    EXPECT_EQ(validPollTimers(), 0);
    // activation while hidden reads nothing
    takeNoted();
    view.applicationBecameActive();
    settle();
    EXPECT_TRUE(takeNoted().isEmpty());

    // shown with both granted, then one goes: activation updates the flags but starts no poll
    accessibility = true;
    view.appear();
    settle();
    accessibility = false;
    probe->screenCapture = false;
    view.applicationBecameActive();
    settle();
    EXPECT_FALSE(view.hasAccessibilityPermission());
    EXPECT_FALSE(view.hasScreenRecordingPermission());
    EXPECT_EQ(validPollTimers(), 0);
}

// Rows 1 and 2 put the expected device second in the list, so taking the first (3) would fail. In
// row 3 the default is a monitor, which is not offered as a microphone, so the choice falls to the
// first device, 3. With no microphones the result is 0 even though a uid is saved.
TEST_F(SettingsViewState, TheMicrophoneIsTheSavedOneThenTheDefaultThenTheFirstAndNothingIsWritten)
{
    const struct {
        const char* name;
        std::vector<AudioInputDevices::Device> devices;
        std::optional<QString> defaultUID;
        std::optional<QString> saved;
        std::uint32_t expected;
    } rows[] = {
        { "saved and listed", { inputDevice(3, "usb"), inputDevice(7, "builtin") }, QStringLiteral("usb"),
            QStringLiteral("builtin"), 7 },
        { "saved and gone", { inputDevice(3, "usb"), inputDevice(7, "builtin") }, QStringLiteral("builtin"),
            QStringLiteral("headset"), 7 },
        { "default not listed",
            { inputDevice(3, "usb"), inputDevice(7, "builtin"), inputDevice(9, "speakers.monitor", true) },
            QStringLiteral("speakers.monitor"), QStringLiteral("headset"), 3 },
        { "nothing saved", { inputDevice(3, "usb"), inputDevice(7, "builtin") }, QStringLiteral("builtin"),
            std::nullopt, 7 },
        { "no microphones", {}, std::nullopt, QStringLiteral("usb"), 0 },
    };
    for (const auto& row : rows) {
        devices->deviceList = row.devices;
        devices->defaultUID = row.defaultUID;
        // Fresh defaults for each row, so a uid saved by one row cannot decide the next. They must
        // be in place before make() hands them over.
        deviceDefaults = std::make_shared<UserDefaults>();
        if (row.saved) {
            deviceDefaults->set(QStringLiteral("selectedInputDeviceUID"), *row.saved);
        }
        // Taken before the state exists, so a write during construction would be caught as well as
        // one during the refresh.
        const QStringList keysBefore = deviceDefaults->keys();
        const auto savedBefore = deviceDefaults->object(QStringLiteral("selectedInputDeviceUID"));

        auto& view = make();
        view.refreshInputDevices();
        settle();
        EXPECT_EQ(view.selectedDeviceID(), row.expected) << row.name;
        std::size_t microphones = 0;
        for (const auto& device : row.devices) {
            microphones += device.isMonitor ? 0 : 1;
        }
        EXPECT_EQ(view.inputDevices().size(), microphones) << row.name;
        EXPECT_EQ(deviceDefaults->keys(), keysBefore) << row.name;
        EXPECT_EQ(deviceDefaults->object(QStringLiteral("selectedInputDeviceUID")), savedBefore) << row.name;
    }
}

TEST_F(SettingsViewState, HidingDuringATestDictationStopsItAndItsTranscriptStillArrives)
{
    auto& view = make();
    view.appear();
    settle();
    auto& test = view.dictationTestController();
    test.start();
    ASSERT_TRUE(test.isRecording());
    ASSERT_TRUE(dictation.speak());
    view.disappear();
    EXPECT_FALSE(test.isRecording());
    // Hiding ends the recording synchronously but not the transcription, which finishes later
    // through the event loop; the state must keep the controller alive until then.
    EXPECT_TRUE(test.isTranscribing());
    ASSERT_TRUE(spinUntil([&] { return !test.isTranscribing(); }));
    EXPECT_EQ(test.transcript(), QStringLiteral("heard 1600 samples"));
    EXPECT_EQ(&view.dictationTestController(), &test) << "built once";
}

// The unit is chosen from the unrounded value: 0.9996 is below 1, so it becomes 999.6 and prints
// as "1000 ms", not "1.00 s". Half a millisecond rounds up to 1.
TEST_F(SettingsViewState, StageDurations)
{
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        { 0, "0 ms" },
        { 0.2494, "249 ms" },
        { 0.0005, "1 ms" },
        { 0.9996, "1000 ms" },
        { 1, "1.00 s" },
        { 2.5, "2.50 s" },
        { 61.237, "61.24 s" },
    };
    const QLocale previous;
    // German writes a decimal comma, so running the same rows under it shows that the text keeps
    // its point whatever the default locale is.
    for (const QLocale& locale :
        { QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany) }) {
        QLocale::setDefault(locale);
        for (const auto& row : rows) {
            EXPECT_EQ(::SettingsViewState::formattedStageDuration(row.seconds), QString::fromLatin1(row.text))
                << row.seconds << " in " << locale.name().toStdString();
        }
    }
    QLocale::setDefault(previous);
}

// Trimming comes before counting: 2 spaces, 700 letters and 2 line breaks are 704 characters, yet
// nothing is cut. Counting goes by visible characters: 699 letters and one flag make 700
// characters in 703 code units, so the first flag stays whole and the second is dropped.
TEST_F(SettingsViewState, PreviewTextIsTrimmedAndCutAfter700Characters)
{
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // one character, four code units
    const struct {
        const char* name;
        QString input;
        QString expected;
    } rows[] = {
        { "700 characters", QString(700, QLatin1Char('a')), QString(700, QLatin1Char('a')) },
        { "701 characters", QString(701, QLatin1Char('a')), QString(700, QLatin1Char('a')) + QStringLiteral("\n...") },
        { "surrounding white space", QStringLiteral(" \n\t hello world \n "), QStringLiteral("hello world") },
        { "700 after trimming", QStringLiteral("  ") + QString(700, QLatin1Char('b')) + QStringLiteral("\n\n"),
            QString(700, QLatin1Char('b')) },
        { "a flag counts as one", QString(699, QLatin1Char('c')) + flag + flag,
            QString(699, QLatin1Char('c')) + flag + QStringLiteral("\n...") },
        { "empty", QStringLiteral(" \n "), QString() },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(::SettingsViewState::previewText(row.input).toStdString(), row.expected.toStdString()) << row.name;
    }
}

TEST_F(SettingsViewState, TheSelectedRowIsSquareOnlyForWindows95)
{
    // The match is exact, including case: "Windows95" still gets the rounded corner of 12.
    for (const char* theme : { "current", "space", "", "Windows95", "sunset" }) {
        EXPECT_EQ(::SettingsViewState::selectedRowCornerRadius(QString::fromLatin1(theme)), 12.0) << theme;
    }
    EXPECT_EQ(::SettingsViewState::selectedRowCornerRadius(QStringLiteral("windows95")), 0.0);
}

TEST_F(SettingsViewState, TheThemeIsTheStoredOneAndEveryChangeIsAnnounced)
{
    auto& view = make();
    int changes = 0;
    QObject::connect(&view, &::SettingsViewState::themeChanged, [&] { ++changes; });
    EXPECT_EQ(view.selectedThemeID(), QStringLiteral("current"));
    view.setSelectedThemeID(QStringLiteral("space"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(standard->string(QStringLiteral("appTheme")), QStringLiteral("space"));
    EXPECT_EQ(view.theme().id, AppThemeID::space);
    // Changed behind the view's back through the settings, and still announced. The id matches no
    // known theme, so theme() falls back to the current one.
    appState->settings().setAppTheme(QStringLiteral("sunset"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(view.theme().id, AppThemeID::current);
}

} // namespace
