#pragma once
#include "Cleanup/CleanupPromptBuilder.h"
#include "Meeting/MeetingCalendarSource.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppRelaunching;
class AppWindows;
class AudioRecorder;
class ChordBindingStore;
class CorrectionStore;
class DebugLogStore;
class FrontmostWindowOCRService;
class GlobalClickMonitor;
class HotkeyMonitoring;
class MeetingAudioCapturing;
class MeetingDetector;
class MeetingTimerSource;
class ModelManager;
class OverlayPanelFactory;
class RecognizedVoiceStore;
class RunningApplicationsService;
class TextCleanupManager;
class TextPaster;
class TranscriptionLabSpeakerProfileStore;
class TranscriptionLabStore;
class UsageStatsStore;
class UserDefaults;
class WindowCaptureServing;
class WindowListService;

// The collaborators handed to the application object (AppState::Dependencies). Anything left empty
// is created as the app itself gets it.
struct AppStateDependencies {
    // Default: a HotkeyMonitor with the default bindings over the installed keyboard.
    std::shared_ptr<HotkeyMonitoring> hotkeyMonitor;
    // Default: a store over the standard user defaults.
    std::shared_ptr<ChordBindingStore> chordBindingStore;
    // The store of the published and cleanup settings. Default: the standard user defaults.
    std::shared_ptr<UserDefaults> cleanupSettingsDefaults;
    // Default: a manager for the default speech model.
    std::shared_ptr<ModelManager> modelManager;
    // Default: a manager over `cleanupSettingsDefaults`.
    std::shared_ptr<TextCleanupManager> textCleanupManager;
    // Default: a service with its defaults.
    std::shared_ptr<FrontmostWindowOCRService> frontmostWindowOCRService;
    // Default: 4000 characters of window text.
    std::optional<CleanupPromptBuilder> cleanupPromptBuilder;
    // Default: a store over `cleanupSettingsDefaults`.
    std::shared_ptr<CorrectionStore> correctionStore;
    // Default: a recorder on the platform's microphone.
    std::shared_ptr<AudioRecorder> audioRecorder;
    // Default: a paster over the desktop's clipboard.
    std::shared_ptr<TextPaster> textPaster;
    // Default: 250 entries in the application's data folder.
    std::shared_ptr<DebugLogStore> debugLogStore;
    std::shared_ptr<TranscriptionLabStore> transcriptionLabStore;
    std::shared_ptr<RecognizedVoiceStore> recognizedVoiceStore;
    std::shared_ptr<TranscriptionLabSpeakerProfileStore> transcriptionLabSpeakerProfileStore;
    // Default: an AppRelauncher for this executable.
    std::shared_ptr<AppRelaunching> appRelauncher;
    // Whether global key events may be read. Default: true (the desktop offers them or the
    // monitor reports itself unavailable when it starts).
    std::function<bool()> inputMonitoringChecker;
    // Asks the user for that access. Default: nothing to ask.
    std::function<void()> inputMonitoringPrompter;
    // The chosen input device. Default: the stored choice resolved against the present
    // devices.
    std::function<std::optional<std::uint32_t>()> selectedInputDeviceIDProvider;
    // Rebuilds the recorder's engine. Default: audioRecorder->resetForDeviceChange().
    std::function<void()> resetAudioRecorder;
    // The windows. Default: HeadlessAppWindows (the UI hands in its own).
    std::shared_ptr<AppWindows> windows;
    // The overlay's windows. Default: headless panels (the UI hands in its own).
    std::shared_ptr<OverlayPanelFactory> overlayPanels;
    // The clock of the performance trace and the usage counts. Default: the system clock.
    std::function<QDateTime()> clock;
    // The once-per-installation usage backfill over the archive folder, run on a later
    // main-thread turn. Default: UsageStatsStore::backfillFromDiskInBackground.
    std::function<void(UsageStatsStore&, const QString& meetingsSaveDir)> usageBackfill;
    // The call detector. Default: one on the installed desktop.
    std::shared_ptr<MeetingDetector> meetingDetector;
    // The capture of each new meeting. Default: a new DualStreamCapture.
    std::function<std::shared_ptr<MeetingAudioCapturing>()> meetingCaptureFactory;
    // The timers of new meetings. Default: the main thread's.
    std::shared_ptr<MeetingTimerSource> meetingTimers;
    // The running applications a detected call's end is watched through. Default: the
    // installed desktop's.
    std::shared_ptr<RunningApplicationsService> runningApplications;
    // The window-text service of each new meeting (its attendees). Default:
    // FrontmostWindowOCRService::lineByLine(), a new one per meeting.
    std::function<std::shared_ptr<FrontmostWindowOCRService>()> meetingWindowTextServiceFactory;
    // The calendar new meetings are named from. Default: the Google calendar.
    std::optional<MeetingCalendarSource> meetingCalendar;
    // Where Trello's API is asked. Default: TrelloBackend::defaultBaseAddress().
    QUrl trelloBaseAddress;
    // The voice chat's recording: left clicks anywhere and the frontmost application (default:
    // the installed desktop's), the picture of each captured window (default: a new
    // WindowCaptureService per capture), the recorder of each recording (default: a new
    // AudioRecorder on the platform's microphone) and the timer of the capture after a click
    // (default: the main thread's).
    std::shared_ptr<GlobalClickMonitor> clickMonitor;
    std::shared_ptr<WindowListService> saffelChatWindows;
    std::function<std::shared_ptr<WindowCaptureServing>()> saffelChatWindowCaptureFactory;
    std::function<std::shared_ptr<AudioRecorder>()> saffelChatRecorderFactory;
    std::shared_ptr<MeetingTimerSource> saffelChatTimers;
};
