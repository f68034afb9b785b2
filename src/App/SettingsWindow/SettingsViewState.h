#pragma once
// The settings window's widget-free state. Its widgets are in UI/SettingsWindow/.
#include "App/AppTheme.h"
#include "App/SettingsWindow/SettingsDictationTestController.h"
#include "App/SettingsWindow/SettingsSection.h"
#include "Audio/AudioInputDevice.h"
#include "Meeting/MeetingTimerSource.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AppSettings;
class AudioInputDevices;
class TextCleanupManager;
class UserDefaults;
struct SettingsWindowServices;

// The state of the settings window's one view, which the view draws: the selected page, the
// theme, the microphones and the chosen one, the Accessibility, Input Monitoring and Screen
// Recording flags with the permission poll, and the test dictation. It also runs the window's
// observers: appear, disappear, application activation, a request for a page (the
// "showSettingsSection" notice), a page switch, and changes of the speech model and of the
// cleanup model.
//
// The desktop is read off the main thread (the audio server, the accessibility bus and the X
// server may be slow to answer): a refresh reads on the app's background pool and applies its answer
// on the main thread, answers older than one already applied are dropped. The poll timer runs only
// while the window is shown and Accessibility or Input Monitoring is missing, one at a time.
//
// The transcription lab's hooks (its rerun defaults, its recordings, the recognized voices) are
// the lab's to fill; without them they do nothing. Main thread.
class SettingsViewState : public QObject {
    Q_OBJECT

public:
    using DeviceID = std::uint32_t;

    struct LabHooks {
        // Hands the app's speech model, speaker-filter flag and cleanup model to the lab's reruns.
        std::function<void()> syncRerunDefaults;
        // Reloads the archived dictations.
        std::function<void()> reloadEntries;
        // Reloads the recognized voices and their speaker profiles.
        std::function<void()> reloadRecognizedVoices;
        // Whether the lab shows one recording (the History page then has no header).
        std::function<bool()> hasSelectedEntry;
    };

    struct Environment {
        // The theme and speech-model settings; none in tests that need neither.
        AppSettings* settings = nullptr;
        // Announces the cleanup model's changes; none in tests.
        TextCleanupManager* textCleanupManager = nullptr;
        // The microphones; the installed audio platform's when none.
        std::shared_ptr<AudioInputDevices> inputDevices;
        // Where the saved microphone is read; the standard user defaults when none.
        std::shared_ptr<UserDefaults> defaults;
        // The poll timer's source; the main run loop when none.
        std::shared_ptr<MeetingTimerSource> timers;
        SettingsDictationTestController::Dependencies dictationTest;
        LabHooks lab;

        // The application object's settings, cleanup service and transcriber.
        static Environment forApp(const SettingsWindowServices& services);
    };

    static constexpr std::chrono::milliseconds permissionPollInterval { 2000 };

    SettingsViewState(SettingsSection initialSection, Environment environment, QObject* parent = nullptr);
    ~SettingsViewState() override;

    SettingsSection selectedSection() const { return selectedSection_; }
    // A page switch: History syncs the lab's rerun defaults, then reloads its recordings;
    // Recognized Voices reloads the voices; other pages run nothing.
    void setSelectedSection(SettingsSection section);

    // The stored theme ("appTheme", default "current") and its colours.
    QString selectedThemeID() const;
    void setSelectedThemeID(const QString& themeID);
    AppTheme theme() const { return AppTheme::resolve(selectedThemeID()); }
    // The selected sidebar row's corner radius: square for "windows95", 12 for every other value.
    static double selectedRowCornerRadius(const QString& themeID);

    // The page header: absent while History shows one recording; History has no subtitle.
    bool showsHeader() const;
    bool showsSubtitle() const { return selectedSection_ != SettingsSection::transcriptionLab; }

    const std::vector<AudioInputDevice>& inputDevices() const { return inputDevices_; }
    // The saved microphone while listed, else the system default input while listed, else the
    // first listed one, else 0.
    DeviceID selectedDeviceID() const { return selectedDeviceID_; }

    bool hasScreenRecordingPermission() const { return hasScreenRecordingPermission_; }
    // A reading of the screen-capture access has come back (until then the flag above is only a
    // starting value, not a refusal).
    bool hasReadScreenRecordingPermission() const { return newestScreenRecordingRead_ > 0; }
    bool hasAccessibilityPermission() const { return hasAccessibilityPermission_; }
    bool hasInputMonitoringPermission() const { return hasInputMonitoringPermission_; }
    bool isPollingPermissions() const { return permissionPollTimer_ != nullptr; }
    bool isShown() const { return isShown_; }

    // Built on first use.
    SettingsDictationTestController& dictationTestController();
    bool hasDictationTestController() const { return dictationTestController_ != nullptr; }

    // The window's observers.
    // Reads the microphones, screen recording and the two required permissions, starts polling
    // when one is missing, then runs the lab hooks (rerun defaults, recordings, voices).
    void appear();
    // Stops a running test dictation (it is still transcribed) and the poll.
    void disappear();
    // While shown: reads the microphones and the three permissions again; starts no poll.
    void applicationBecameActive();

    // Re-reads the microphone list and the chosen one; writes nothing.
    void refreshInputDevices();
    // Re-reads the screen-capture access (the pages' recovery action).
    void refreshScreenRecordingPermission();
    // Re-reads Accessibility and Input Monitoring; with both granted the poll ends.
    void refreshRequiredPermissions();
    // One repeating 2-second poll of refreshRequiredPermissions(), unless both are granted or a
    // poll runs.
    void startPermissionPollingIfNeeded();

    void syncTranscriptionLabRerunDefaults();
    void reloadTranscriptionLabEntries();
    void reloadRecognizedVoices();

    // A lab stage's duration: below 1 s whole milliseconds (halves away from zero) and " ms",
    // else "%.2f s" with a "." in every locale.
    static QString formattedStageDuration(double seconds);
    // Trimmed of white space and line breaks; past 700 characters (grapheme clusters) the first 700,
    // a line break and "...".
    static QString previewText(const QString& text);

Q_SIGNALS:
    void selectedSectionChanged(SettingsSection section);
    void themeChanged();
    void inputDevicesChanged();
    // A permission flag changed, or screen capture was read for the first time.
    void permissionsChanged();

private:
    struct DesktopReading;
    enum class ReadingScope { devices = 1, screenRecording = 2, requiredPermissions = 4 };
    void read(int scopes, std::function<void()> then);
    void apply(const DesktopReading& reading);
    void stopPermissionPolling();
    void handleSectionRequest(const QVariant& object);

    Environment environment_;
    SettingsSection selectedSection_;
    std::vector<AudioInputDevice> inputDevices_;
    DeviceID selectedDeviceID_ = 0;
    bool hasScreenRecordingPermission_ = false;
    bool hasAccessibilityPermission_ = false;
    bool hasInputMonitoringPermission_ = false;
    bool isShown_ = false;
    std::shared_ptr<MeetingTimerSource::Timer> permissionPollTimer_;
    std::uint64_t readsStarted_ = 0;
    // Per scope, the newest read applied.
    std::uint64_t newestDevicesRead_ = 0;
    std::uint64_t newestScreenRecordingRead_ = 0;
    std::uint64_t newestRequiredPermissionsRead_ = 0;
    SettingsDictationTestController* dictationTestController_ = nullptr;
};
