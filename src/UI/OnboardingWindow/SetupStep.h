#pragma once
#include "App/RuntimeModelInventory.h"
#include "Audio/AudioInputDevice.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Platform/MicrophoneCapture.h"

#include <QFuture>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct OnboardingServices;
class MicLevelMonitor;
class OnboardingModelSummary;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;
class RunningAppDragTile;
class ScreenRecordingPermissionController;
class SetupRow;
class UserDefaults;

// The level meter's bar: the level's share of the width, red above 0.7, orange above 0.3, green
// otherwise; a new level is eased in over 80 ms.
class MicLevelBar : public QWidget {
    Q_OBJECT

public:
    explicit MicLevelBar(QWidget* parent = nullptr);

    void setLevel(float level);
    // The level the bar heads for (the animation may still be on its way).
    float level() const { return target_; }
    static QColor colorFor(float level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float target_ = 0;
    double shown_ = 0;
    QVariantAnimation* animation_;
};

// The setup page of the first-run window: microphone access with a microphone picker and a live
// level meter, Accessibility, optional screen recording, and the two local models dictation needs
// (the speech model and the cleanup model), which it starts loading the first time it is shown.
// "Continue" replaces the share button while the microphone, Accessibility and both models are
// ready. A model that failed says why on the models row, with Retry and a way on without it
// ("Continue Without the Models", shown where Continue would be shown but for the models). While
// shown it polls Accessibility and screen recording every 2 s; hiding the page stops the poll and
// the meter. Main thread.
class SetupStep : public QWidget {
    Q_OBJECT

public:
    // What the page needs of the two model services.
    struct Models {
        // The model list's inputs, read now.
        std::function<RuntimeModelInventory::Inputs()> inputs;
        // Loads the stored speech model (automatic language); the outcome shows in the inputs.
        std::function<QFuture<void>()> loadSpeechModel;
        std::function<QFuture<void>(LocalCleanupModelKind)> loadCleanupModel;
        // Calls `changed` on `context`'s thread whenever either service publishes a change.
        std::function<void(QObject* context, std::function<void()> changed)> observe;
        // Why the speech model and the cleanup model failed, in the services' own words (empty:
        // no reason given), read while their state is an error.
        std::function<QString()> speechModelError;
        std::function<QString()> cleanupModelError;

        // Over the application's speech-model manager and local-model service.
        static Models live(const OnboardingServices& services);
    };

    struct Options {
        // Empty: the platform's microphone engine.
        MicrophoneCapture::Factory microphone;
        // Empty: the permission checker's.
        std::function<bool()> hasScreenRecordingPermission;
        std::function<void()> requestScreenRecordingPermission;
        // Empty: the desktop's browser.
        std::function<void(const QUrl&)> openUrl;
        // Empty: the standard defaults.
        std::shared_ptr<UserDefaults> defaults;
        std::chrono::milliseconds pollInterval { 2000 };
    };

    SetupStep(Models models, std::function<void()> onContinue, Options options, QWidget* parent = nullptr);
    // With the default options.
    SetupStep(Models models, std::function<void()> onContinue, QWidget* parent = nullptr);
    ~SetupStep() override;

    bool micGranted() const { return micGranted_; }
    bool micDenied() const { return micDenied_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool screenRecordingGranted() const;
    bool voiceModelReady() const;
    bool cleanupModelReady() const;
    bool requiredModelsReady() const { return voiceModelReady() && cleanupModelReady(); }
    bool allComplete() const { return micGranted_ && accessibilityGranted_ && requiredModelsReady(); }
    // A model failed and nothing loads: the user may go on without it.
    bool canContinueWithoutModels() const;
    bool localIntelligenceLoadStarted() const { return localIntelligenceLoadStarted_; }
    const std::vector<AudioInputDevice>& inputDevices() const { return inputDevices_; }
    std::uint32_t selectedDeviceID() const { return selectedDeviceID_; }

    QList<RuntimeModelRow> modelRows() const;
    std::optional<RuntimeModelRow> speechModelRow() const;
    std::optional<RuntimeModelRow> cleanupModelRow() const;
    QString localIntelligenceStatus() const;

    MicLevelMonitor& micLevel() const { return *micLevel_; }
    bool isPolling() const;
    // One firing of the permission poll (the timer calls it).
    void pollPermissions();

    // The prepared post, and the share page holding it.
    static QString sharePost();
    static QUrl shareUrl(const QString& post);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appear();
    void disappear();
    void requestMicrophone();
    void prepareMeter();
    void changeDevice(int index);
    void requestScreenRecording();
    void loadRequiredLocalModels();
    void startPermissionPolling();
    void stopPermissionPolling();
    void pressContinue();
    void refresh();

    Models models_;
    std::function<void()> onContinue_;
    std::function<void(const QUrl&)> openUrl_;
    std::shared_ptr<UserDefaults> defaults_;

    bool micGranted_ = false;
    bool micDenied_ = false;
    bool accessibilityGranted_ = false;
    bool localIntelligenceLoadStarted_ = false;
    std::vector<AudioInputDevice> inputDevices_;
    std::uint32_t selectedDeviceID_ = 0;
    MicLevelMonitor* micLevel_;
    ScreenRecordingPermissionController* screenRecording_;
    QTimer* permissionTimer_;

    SetupRow* micRow_;
    QPushButton* micGrant_;
    QPushButton* micOpenSettings_;
    QWidget* micSection_;
    QComboBox* devicePicker_;
    MicLevelBar* levelBar_;
    SetupRow* accessibilityRow_;
    RunningAppDragTile* dragTile_;
    SetupRow* screenRecordingRow_;
    QLabel* screenRecordingNote_;
    SetupRow* modelsRow_;
    QWidget* modelSpinner_;
    QPushButton* retry_;
    OnboardingModelSummary* summary_;
    QPushButton* continue_;
    QPushButton* continueWithout_;
    QPushButton* share_;
};
