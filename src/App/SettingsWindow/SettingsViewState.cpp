/*
 * Keeps the state behind the settings window: the selected page, the theme, the audio input
 * devices and three permission flags. Device and permission queries go through read(), which runs
 * them on a background pool and posts the answer to the main thread, where apply() stores it and
 * signals changes. Reads may finish out of order, so each carries a sequence number and apply()
 * drops answers older than what it already holds. appear() and disappear() bracket the time on
 * screen, and a timer polls the required permissions in between until both are granted. Lab and
 * voice reloads are passed on to optional hooks in the environment.
 */
#include "App/SettingsWindow/SettingsViewState.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Audio/AudioDeviceManager.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/AudioInputDevices.h"
#include "Platform/AudioPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Support/BackgroundWork.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"

#include <QPointer>
#include <QtConcurrent>

#include <cmath>

// The answer of one background read. Fields outside the requested scopes keep their defaults and
// mean nothing, so apply() must check the scope before using any of them.
struct SettingsViewState::DesktopReading {
    // Numbered by the order in which reads start, not finish; a higher number means a newer
    // reading.
    std::uint64_t sequence = 0;
    int scopes = 0;
    std::vector<AudioInputDevice> devices;
    DeviceID selectedDeviceID = 0;
    bool screenRecording = false;
    bool accessibility = false;
    bool inputMonitoring = false;
};

namespace {

constexpr qsizetype settingsPreviewLimit = 700;

bool settingsScopeIncluded(int scopes, int scope)
{
    return (scopes & scope) != 0;
}

} // namespace

// The transcriber is dereferenced here and must exist, while the settings and the cleanup manager
// may be null because the constructor checks both. Whatever is left unset has a fallback: timers
// in the constructor, devices and defaults in read(), and lab hooks are tested before each call.
SettingsViewState::Environment SettingsViewState::Environment::forApp(const SettingsWindowServices& services)
{
    Environment environment;
    environment.settings = services.settings;
    environment.textCleanupManager = services.textCleanupManager;
    environment.dictationTest = SettingsDictationTestController::Dependencies::forTranscriber(*services.transcriber);
    return environment;
}

SettingsViewState::SettingsViewState(SettingsSection initialSection, Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , selectedSection_(initialSection)
{
    // Filled in once here, so that startPermissionPollingIfNeeded() can use the timers without a
    // check.
    if (!environment_.timers) {
        environment_.timers = MeetingTimerSource::mainRunLoop();
    }
    connect(&Notifications::instance(), &Notifications::showSettingsSection, this,
        [this](const QVariant& object) { handleSectionRequest(object); });
    if (environment_.settings != nullptr) {
        // A new speech or cleanup model changes what the lab would rerun with, so both signals
        // lead to the same sync.
        connect(environment_.settings, &AppSettings::speechModelChanged, this,
            [this] { syncTranscriptionLabRerunDefaults(); });
        connect(environment_.settings, &AppSettings::appThemeChanged, this, &SettingsViewState::themeChanged);
    }
    if (environment_.textCleanupManager != nullptr) {
        connect(environment_.textCleanupManager, &TextCleanupManager::selectedCleanupModelKindChanged, this,
            [this] { syncTranscriptionLabRerunDefaults(); });
    }
}

SettingsViewState::~SettingsViewState()
{
    stopPermissionPolling();
}

// ---- Page and theme ----

void SettingsViewState::setSelectedSection(SettingsSection section)
{
    // Choosing the current page again neither signals nor reloads its data.
    if (section == selectedSection_) {
        return;
    }
    selectedSection_ = section;
    Q_EMIT selectedSectionChanged(section);
    // The signal goes out first, so listeners have heard of the new page before its reload hooks
    // run.
    switch (section) {
    case SettingsSection::recognizedVoices:
        reloadRecognizedVoices();
        break;
    case SettingsSection::transcriptionLab:
        syncTranscriptionLabRerunDefaults();
        reloadTranscriptionLabEntries();
        break;
    default:
        break;
    }
}

void SettingsViewState::handleSectionRequest(const QVariant& object)
{
    // The notification carries an untyped payload; anything but a string that names a known
    // section is ignored and the page stays as it is.
    if (object.metaType().id() != QMetaType::QString) {
        return;
    }
    if (const auto section = fromRawValue<SettingsSection>(object.toString())) {
        setSelectedSection(*section);
    }
}

QString SettingsViewState::selectedThemeID() const
{
    if (environment_.settings != nullptr) {
        return environment_.settings->appTheme();
    }
    return UserDefaults::standard()->string(AppSettings::Keys::appTheme).value_or(QStringLiteral("current"));
}

void SettingsViewState::setSelectedThemeID(const QString& themeID)
{
    if (environment_.settings != nullptr) {
        environment_.settings->setAppTheme(themeID); // announced through appThemeChanged
        return;
    }
    // Without a settings object nothing relays the change, so it is stored and signalled here
    // directly.
    UserDefaults::standard()->set(AppSettings::Keys::appTheme, themeID);
    Q_EMIT themeChanged();
}

double SettingsViewState::selectedRowCornerRadius(const QString& themeID)
{
    return themeID == QLatin1String("windows95") ? 0.0 : 12.0;
}

bool SettingsViewState::showsHeader() const
{
    if (selectedSection_ != SettingsSection::transcriptionLab) {
        return true;
    }
    // The header gives way only while the lab has an entry selected; an unset hook counts as no
    // selection.
    return !(environment_.lab.hasSelectedEntry && environment_.lab.hasSelectedEntry());
}

SettingsDictationTestController& SettingsViewState::dictationTestController()
{
    // Created on first use and owned by this object. disappear() therefore tests the pointer
    // instead of calling this method, which would create a controller just to stop it.
    if (dictationTestController_ == nullptr) {
        dictationTestController_ = new SettingsDictationTestController(environment_.dictationTest, this);
    }
    return *dictationTestController_;
}

// ---- Observers ----

void SettingsViewState::appear()
{
    // Set before the read starts, because the continuation below checks it.
    isShown_ = true;
    const int everything
        = int(ReadingScope::devices) | int(ReadingScope::screenRecording) | int(ReadingScope::requiredPermissions);
    read(everything, [this] {
        // The window may have gone while the read was running. Starting the poll now would leave a
        // timer running after disappear() had already stopped it.
        if (!isShown_) {
            return;
        }
        // Runs after apply(), so the decision to poll rests on the flags just read rather than on
        // their starting values.
        startPermissionPollingIfNeeded();
        syncTranscriptionLabRerunDefaults();
        reloadTranscriptionLabEntries();
        reloadRecognizedVoices();
    });
}

void SettingsViewState::disappear()
{
    isShown_ = false;
    if (dictationTestController_ != nullptr && dictationTestController_->isRecording()) {
        dictationTestController_->stop();
    }
    stopPermissionPolling();
}

void SettingsViewState::applicationBecameActive()
{
    if (!isShown_) {
        return;
    }
    read(int(ReadingScope::devices) | int(ReadingScope::screenRecording) | int(ReadingScope::requiredPermissions), {});
}

void SettingsViewState::refreshInputDevices()
{
    read(int(ReadingScope::devices), {});
}

void SettingsViewState::refreshScreenRecordingPermission()
{
    read(int(ReadingScope::screenRecording), {});
}

void SettingsViewState::refreshRequiredPermissions()
{
    read(int(ReadingScope::requiredPermissions), {});
}

void SettingsViewState::startPermissionPollingIfNeeded()
{
    // Screen recording has no part in this; only the two required permissions keep the poll alive.
    if (hasAccessibilityPermission_ && hasInputMonitoringPermission_) {
        return;
    }
    if (permissionPollTimer_) {
        return;
    }
    QPointer<SettingsViewState> self(this);
    // A tick only starts another background read. The timer ends when apply() sees both
    // permissions, or through disappear() or the destructor.
    permissionPollTimer_ = environment_.timers->schedule(permissionPollInterval, true, this, [self] {
        if (self) {
            self->refreshRequiredPermissions();
        }
    });
}

void SettingsViewState::stopPermissionPolling()
{
    if (permissionPollTimer_) {
        permissionPollTimer_->invalidate();
        // Cleared as well as invalidated, since a leftover pointer would make
        // startPermissionPollingIfNeeded() believe a poll is still running.
        permissionPollTimer_.reset();
    }
}

void SettingsViewState::syncTranscriptionLabRerunDefaults()
{
    if (environment_.lab.syncRerunDefaults) {
        environment_.lab.syncRerunDefaults();
    }
}

void SettingsViewState::reloadTranscriptionLabEntries()
{
    if (environment_.lab.reloadEntries) {
        environment_.lab.reloadEntries();
    }
}

void SettingsViewState::reloadRecognizedVoices()
{
    if (environment_.lab.reloadRecognizedVoices) {
        environment_.lab.reloadRecognizedVoices();
    }
}

// ---- Reading the desktop ----

void SettingsViewState::read(int scopes, std::function<void()> then)
{
    // Taken before the work is queued, so numbers follow the order of the requests whatever the
    // pool does with them.
    const std::uint64_t sequence = ++readsStarted_;
    std::shared_ptr<AudioInputDevices> source
        = environment_.inputDevices ? environment_.inputDevices : AudioPlatform::inputDevices();
    std::shared_ptr<UserDefaults> defaults = environment_.defaults ? environment_.defaults : UserDefaults::standard();
    QPointer<SettingsViewState> self(this);
    // The pool's threads may outlive this object: they keep their own references and hand the
    // answer back only while it lives.
    (void)QtConcurrent::run(
        BackgroundWork::pool(), [sequence, scopes, source, defaults, self, then = std::move(then)]() mutable {
            DesktopReading reading;
            reading.sequence = sequence;
            reading.scopes = scopes;
            if (settingsScopeIncluded(scopes, int(ReadingScope::devices))) {
                // With no device source the list stays empty and the selected id 0, and apply()
                // still publishes that as the result.
                if (source) {
                    reading.devices = AudioDeviceManager::listInputDevices(*source);
                    // The same listing serves the preference lookup and the fallback, so both work
                    // from one snapshot of the devices.
                    const auto listed = reading.devices;
                    const auto preferred = AudioDeviceManager::preferredInputDeviceID(
                        *defaults, [listed] { return listed; },
                        [source] { return AudioDeviceManager::defaultInputDeviceID(*source); });
                    // With no preferred device the first listed one is taken: for ids 7 and 9 that
                    // gives 7, and for an empty list 0.
                    reading.selectedDeviceID = preferred.value_or(listed.empty() ? 0 : listed.front().id);
                }
            }
            if (settingsScopeIncluded(scopes, int(ReadingScope::screenRecording))) {
                reading.screenRecording = PermissionChecker::hasScreenRecordingPermission();
            }
            if (settingsScopeIncluded(scopes, int(ReadingScope::requiredPermissions))) {
                reading.accessibility = PermissionChecker::checkAccessibility();
                reading.inputMonitoring = PermissionChecker::checkInputMonitoring();
            }
            MainThread::post(self, [reading = std::move(reading), then = std::move(then)](SettingsViewState& state) {
                // State is stored before the continuation runs, and the continuation runs even if
                // apply() dropped the reading as outdated.
                state.apply(reading);
                if (then) {
                    then();
                }
            });
        });
}

void SettingsViewState::apply(const DesktopReading& reading)
{
    // Say reads 4 and 5 both cover devices and 5 answers first: the mark becomes 5, and 4 is then
    // ignored. Each scope has its own mark, so a newer devices-only read does not discard an older
    // permission answer.
    if (settingsScopeIncluded(reading.scopes, int(ReadingScope::devices)) && reading.sequence > newestDevicesRead_) {
        newestDevicesRead_ = reading.sequence;
        inputDevices_ = reading.devices;
        selectedDeviceID_ = reading.selectedDeviceID;
        Q_EMIT inputDevicesChanged();
    }
    bool flagsChanged = false;
    if (settingsScopeIncluded(reading.scopes, int(ReadingScope::screenRecording))
        && reading.sequence > newestScreenRecordingRead_) {
        // the first reading is news even when it agrees with the starting value
        flagsChanged = newestScreenRecordingRead_ == 0 || hasScreenRecordingPermission_ != reading.screenRecording;
        // Must come after the comparison with 0 above, which recognises the first reading.
        newestScreenRecordingRead_ = reading.sequence;
        hasScreenRecordingPermission_ = reading.screenRecording;
    }
    if (settingsScopeIncluded(reading.scopes, int(ReadingScope::requiredPermissions))
        && reading.sequence > newestRequiredPermissionsRead_) {
        newestRequiredPermissionsRead_ = reading.sequence;
        // Compared before the members are overwritten, and joined with the screen recording result
        // so that one reading gives at most one permissionsChanged().
        flagsChanged = flagsChanged || hasAccessibilityPermission_ != reading.accessibility
            || hasInputMonitoringPermission_ != reading.inputMonitoring;
        hasAccessibilityPermission_ = reading.accessibility;
        hasInputMonitoringPermission_ = reading.inputMonitoring;
        if (hasAccessibilityPermission_ && hasInputMonitoringPermission_) {
            stopPermissionPolling();
        }
    }
    if (flagsChanged) {
        Q_EMIT permissionsChanged();
    }
}

// ---- Texts ----

QString SettingsViewState::formattedStageDuration(double seconds)
{
    // Below one second the value is rounded to whole milliseconds, so 0.0456 gives "46 ms"; from
    // 1.0 up it has two decimals, so 1.234 gives "1.23 s".
    if (seconds < 1.0) {
        return QString::number(static_cast<long long>(std::round(seconds * 1000.0))) + QStringLiteral(" ms");
    }
    return QString::asprintf("%.2f s", seconds);
}

QString SettingsViewState::previewText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Length is counted in grapheme clusters, not QChar units, so the cut cannot split an emoji or
    // a combined letter. A trimmed text of exactly 700 is returned whole; one of 701 loses its
    // last cluster and gains the dots on a new line.
    if (GraphemeClusters::count(trimmed) > settingsPreviewLimit) {
        return GraphemeClusters::prefix(trimmed, settingsPreviewLimit) + QStringLiteral("\n...");
    }
    return trimmed;
}
