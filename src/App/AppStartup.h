#pragma once
#include "App/AppStatus.h"
#include "Debug/DebugLogCategory.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>

class AppSettings;
class AppWindows;
class AudioInputWatch;
class AudioRecorder;
class ChordRoad;
class DebugLogStore;
class DictationRoad;
class ModelManager;
class QuestionRoad;
class RecordingOverlayController;
class SaffelChatRoad;

// Start-up: the one asynchronous start of the application after construction (the login item,
// the permission probes, What's New, the chat panel's and the overlay's hooks, the audio warm-up,
// the speech model, the chord monitor, then the cleanup model and the call detector). Owned by
// the application object, which hands in the services below; they must outlive the start-up.
// Main thread only.
class AppStartup : public QObject {
    Q_OBJECT

public:
    // The services start-up starts, the roads it hands on to, and what the application object
    // does for it: What's New's flag, its status, its settings and main windows, the speech and
    // cleanup models' loads, the meeting recovery and the call detector.
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<DebugLogStore> debugLogStore;
        std::shared_ptr<AudioRecorder> audioRecorder;
        AudioInputWatch* audioInputWatch = nullptr;
        RecordingOverlayController* overlay = nullptr;
        std::shared_ptr<ModelManager> modelManager;
        std::shared_ptr<AppWindows> windows;
        QuestionRoad* question = nullptr;
        SaffelChatRoad* saffelChat = nullptr;
        DictationRoad* dictation = nullptr;
        ChordRoad* chords = nullptr;
        // Whether global key events may be read.
        std::function<bool()> inputMonitoringChecker;
        std::function<bool()> showWhatsNew;
        std::function<void(bool)> setShowWhatsNew;
        std::function<void(AppStatus)> setStatus;
        std::function<void()> showSettings;
        std::function<void()> showMainWindow;
        std::function<QFuture<void>(const QString& name)> restorePreferredSpeechModelIfNeeded;
        std::function<void()> recoverInterruptedMeetings;
        std::function<QFuture<void>()> refreshCleanupModelState;
        std::function<void()> setupMeetingDetector;
    };

    explicit AppStartup(Services services, QObject* parent = nullptr);
    ~AppStartup() override;

    QFuture<void> initialize(bool skipPermissionPrompts);
    // Registers the login item; without `evenIfDoneBefore` only when that never succeeded.
    // False when it failed (logged; the flag stays unset so that it can be tried again).
    bool registerLoginItem(bool evenIfDoneBefore);
    // The main window is shown: a What's New that start-up found due is presented over it on the
    // next turn (once).
    void presentWhatsNewIfPending();

private:
    void continueInitialization(std::shared_ptr<QPromise<void>> done);
    void presentWhatsNew();
    void log(DebugLogCategory category, const QString& message);

    Services services_;
    // start-up found What's New due: it is presented over the main window once that is shown
    bool whatsNewPending_ = false;
};
