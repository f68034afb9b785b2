#pragma once
#include "App/AppSettings.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Input/ChordBindings.h"
#include "Input/HotkeyMonitor.h"
#include "Input/HotkeyMonitoring.h"
#include "Meeting/MeetingTimerSource.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "Transcription/SpeechTranscriber.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The first run's test dictation: while the default push-to-talk chord is held it records the
// microphone with a recorder of its own, transcribes the recording with the application's
// transcriber and publishes what the try-it page shows. The chord is always the default one
// (AppSettings::defaultPushToTalkChord), whatever chord the user stored: the page names it
// literally. It runs a chord monitor of its own, since the application's monitor starts only
// once the first run is over.
//
// A monitor that does not start is retried five times, 2.0 s apart; after the sixth failure
// `monitorStartFailed` is set for the life of the controller. A successful try hands over
// (`advance`) 2.0 s later; "Skip" and "Continue" hand over at once; only the first hand-over acts.
//
// cleanup() stops the monitor and a pending retry, so no monitor of this controller runs after it,
// and stops and discards a recording under way (the chord held while the page left). A recorder
// that does not start is reported with its own message.
//
// Main thread. The monitor's callbacks arrive on its event queue and hop to the main thread
// through a QPointer; every state change, recorder call and transcriber call happens there.
class TryItController : public QObject {
    Q_OBJECT

public:
    // The transcriber's text for the samples (no language: detected); none for no text.
    using Transcribe = std::function<QFuture<std::optional<QString>>(std::vector<float> samples)>;
    using HotkeyMonitorFactory = std::function<std::shared_ptr<HotkeyMonitoring>(const ChordBindings&)>;

    struct Environment {
        // A fresh recorder for each start; default: one over the installed audio platform.
        std::function<std::unique_ptr<AudioRecorder>()> makeRecorder;
        // The recorder's device; default: the microphone chosen in the setup page (standard
        // defaults) while it is connected, else none (the system default input).
        std::function<std::optional<AudioRecorder::DeviceID>()> targetDevice;
        // The hand-over and retry timers; default: QTimers owned by the controller.
        std::shared_ptr<MeetingTimerSource> timers;
        // The speech engine kept ready while the result lives: taken at the press, let go once
        // the recording's transcription has answered (or the recording did not start or was
        // dropped). None: no hold.
        std::function<std::shared_ptr<void>()> keepEngineReady;
    };

    static constexpr int maxRetries = 5;
    static constexpr std::chrono::milliseconds retryInterval { 2000 };
    static constexpr std::chrono::milliseconds advanceDelay { 2000 };

    static QString waitingMessage() { return QStringLiteral("Waiting for you to hold Right Super + Right Alt..."); }
    static QString noSpeechMessage()
    {
        return QStringLiteral("No speech detected. Check the selected microphone and try again.");
    }

    TryItController(Transcribe transcriber, HotkeyMonitorFactory hotkeyMonitorFactory = defaultHotkeyMonitorFactory(),
        Environment environment = {}, QObject* parent = nullptr);
    ~TryItController() override;

    // The application's transcriber, asked with no language.
    static Transcribe transcribing(SpeechTranscriber& transcriber);
    // The default environment with the application's transcriber keeping its engine ready.
    static Environment readying(SpeechTranscriber& transcriber);
    // A HotkeyMonitor over the installed keyboard for the given bindings.
    static HotkeyMonitorFactory defaultHotkeyMonitorFactory();
    // The one binding of the page: push-to-talk on the default chord.
    static ChordBindings bindings();

    bool isRecording() const { return isRecording_; }
    bool isTranscribing() const { return isTranscribing_; }
    // The text of the last successful try; never cleared.
    const std::optional<QString>& transcribedText() const { return transcribedText_; }
    const QString& statusMessage() const { return statusMessage_; }
    bool monitorStartFailed() const { return monitorStartFailed_; }
    bool hasAdvanced() const { return hasAdvanced_; }
    int retryCount() const { return retryCount_; }
    // The started monitor; none before a start succeeded and after cleanup().
    HotkeyMonitoring* hotkeyMonitor() const { return hotkeyMonitor_.get(); }
    // The page's recorder; none before start() and after cleanup().
    AudioRecorder* audioRecorder() const { return audioRecorder_.get(); }

    // Makes the recorder (prewarmed) and the monitor and starts listening; `onAdvance` runs at
    // most once, when the step hands over. Stops whatever an earlier start left running.
    void start(std::function<void()> onAdvance);
    // Hands over once: cleanup(), then `onAdvance`. Later calls do nothing.
    void advance(const std::function<void()>& onAdvance);
    // Stops the monitor, a pending retry and a recording under way (its samples are dropped).
    // Any number of calls.
    void cleanup();

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    void handlePress();
    void handleRelease();
    void retryStartMonitor(std::shared_ptr<HotkeyMonitoring> monitor);
    void finishTranscription(const std::optional<QString>& text);

    Transcribe transcriber_;
    HotkeyMonitorFactory hotkeyMonitorFactory_;
    Environment environment_;
    std::function<void()> onAdvance_;

    bool isRecording_ = false;
    bool isTranscribing_ = false;
    std::optional<QString> transcribedText_;
    QString statusMessage_ = waitingMessage();
    bool monitorStartFailed_ = false;

    std::shared_ptr<HotkeyMonitoring> hotkeyMonitor_;
    std::shared_ptr<AudioRecorder> audioRecorder_;
    // the recorder was started by the press now held
    bool recordingUnderWay_ = false;
    // the speech engine's hold of the recording under way
    std::shared_ptr<void> engineHold_;
    bool hasAdvanced_ = false;
    int retryCount_ = 0;
    std::shared_ptr<MeetingTimerSource::Timer> retryTimer_;
};

inline TryItController::TryItController(
    Transcribe transcriber, HotkeyMonitorFactory hotkeyMonitorFactory, Environment environment, QObject* parent)
    : QObject(parent)
    , transcriber_(std::move(transcriber))
    , hotkeyMonitorFactory_(hotkeyMonitorFactory ? std::move(hotkeyMonitorFactory) : defaultHotkeyMonitorFactory())
    , environment_(std::move(environment))
{
    if (!environment_.makeRecorder) {
        environment_.makeRecorder = [] { return std::make_unique<AudioRecorder>(); };
    }
    if (!environment_.targetDevice) {
        environment_.targetDevice = [] { return AudioDeviceManager::selectedInputDeviceID(*UserDefaults::standard()); };
    }
    if (!environment_.timers) {
        environment_.timers = MeetingTimerSource::mainRunLoop();
    }
}

inline TryItController::~TryItController()
{
    cleanup();
}

inline TryItController::Transcribe TryItController::transcribing(SpeechTranscriber& transcriber)
{
    return
        [&transcriber](std::vector<float> samples) { return transcriber.transcribe(std::move(samples), std::nullopt); };
}

inline TryItController::Environment TryItController::readying(SpeechTranscriber& transcriber)
{
    Environment environment;
    environment.keepEngineReady = [&transcriber] { return transcriber.keepReady(); };
    return environment;
}

inline TryItController::HotkeyMonitorFactory TryItController::defaultHotkeyMonitorFactory()
{
    return [](const ChordBindings& bindings) -> std::shared_ptr<HotkeyMonitoring> {
        return std::make_shared<HotkeyMonitor>(bindings);
    };
}

inline ChordBindings TryItController::bindings()
{
    return { { ChordAction::pushToTalk, AppSettings::defaultPushToTalkChord } };
}

inline void TryItController::start(std::function<void()> onAdvance)
{
    cleanup();
    onAdvance_ = std::move(onAdvance);

    std::shared_ptr<AudioRecorder> recorder(environment_.makeRecorder());
    recorder->targetDeviceID = environment_.targetDevice();
    recorder->prewarm();
    audioRecorder_ = recorder;

    std::shared_ptr<HotkeyMonitoring> monitor = hotkeyMonitorFactory_(bindings());
    QPointer<TryItController> weak(this);
    monitor->onRecordingStart = [weak] { MainThread::post(weak, [](TryItController& self) { self.handlePress(); }); };
    monitor->onRecordingStop = [weak] { MainThread::post(weak, [](TryItController& self) { self.handleRelease(); }); };
    if (monitor->start()) {
        hotkeyMonitor_ = monitor;
    } else {
        retryStartMonitor(monitor);
    }
}

inline void TryItController::advance(const std::function<void()>& onAdvance)
{
    if (hasAdvanced_) {
        return;
    }
    hasAdvanced_ = true;
    cleanup();
    if (onAdvance) {
        onAdvance();
    }
}

inline void TryItController::cleanup()
{
    if (retryTimer_) {
        retryTimer_->invalidate();
        retryTimer_.reset();
    }
    if (hotkeyMonitor_) {
        hotkeyMonitor_->stop();
        hotkeyMonitor_.reset();
    }
    if (recordingUnderWay_ && audioRecorder_) {
        // the chord is still held but nobody will release it here: the recording ends unheard
        recordingUnderWay_ = false;
        std::shared_ptr<AudioRecorder> recorder = audioRecorder_;
        // (kept alive until its stop has finished, also when the controller goes meanwhile)
        FutureCallback::whenFinished(
            recorder->stopRecording(), nullptr, [recorder](const QFuture<std::vector<float>>&) {});
        isRecording_ = false;
        Q_EMIT changed();
    }
    engineHold_.reset();
    audioRecorder_.reset();
}

inline void TryItController::handlePress()
{
    if (!audioRecorder_ || recordingUnderWay_) {
        return;
    }
    statusMessage_.clear();
    isRecording_ = true;
    // the engine makes its working state while the user speaks
    std::shared_ptr<void> hold = environment_.keepEngineReady ? environment_.keepEngineReady() : nullptr;
    const auto started = audioRecorder_->startRecording();
    if (!started) {
        // said at once, rather than a "no speech" after the release
        isRecording_ = false;
        statusMessage_ = started.error().localizedDescription();
    } else {
        recordingUnderWay_ = true;
        engineHold_ = std::move(hold);
    }
    Q_EMIT changed();
}

inline void TryItController::handleRelease()
{
    if (!recordingUnderWay_ || !audioRecorder_) {
        return;
    }
    recordingUnderWay_ = false;
    isRecording_ = false;
    isTranscribing_ = true;
    Q_EMIT changed();

    std::shared_ptr<AudioRecorder> recorder = audioRecorder_;
    // held until the transcription has answered
    std::shared_ptr<void> hold = std::exchange(engineHold_, nullptr);
    QPointer<TryItController> self(this);
    FutureCallback::whenFinished(
        recorder->stopRecording(), this, [self, recorder, hold](QFuture<std::vector<float>> stopped) mutable {
            std::exception_ptr error;
            std::vector<float> samples = FutureCallback::outcomeOf(stopped, error).value_or(std::vector<float> {});
            if (!self) {
                return;
            }
            if (!self->transcriber_) {
                self->finishTranscription(std::nullopt);
                return;
            }
            FutureCallback::whenFinished(self->transcriber_(std::move(samples)), self.data(),
                [self, hold = std::move(hold)](QFuture<std::optional<QString>> transcribed) mutable {
                    hold.reset();
                    std::exception_ptr failure;
                    const auto text = FutureCallback::outcomeOf(transcribed, failure);
                    if (self) {
                        self->finishTranscription(text.value_or(std::nullopt));
                    }
                });
        });
}

inline void TryItController::finishTranscription(const std::optional<QString>& text)
{
    isTranscribing_ = false;
    if (text) {
        transcribedText_ = text;
        // each success schedules its own hand-over; only the first one acts
        const std::function<void()> onAdvance = onAdvance_;
        environment_.timers->schedule(advanceDelay, false, this, [this, onAdvance] { advance(onAdvance); });
    } else {
        statusMessage_ = noSpeechMessage();
    }
    Q_EMIT changed();
}

inline void TryItController::retryStartMonitor(std::shared_ptr<HotkeyMonitoring> monitor)
{
    if (retryCount_ >= maxRetries) {
        monitorStartFailed_ = true;
        Q_EMIT changed();
        return;
    }
    ++retryCount_;
    retryTimer_ = environment_.timers->schedule(retryInterval, false, this, [this, monitor] {
        retryTimer_.reset();
        if (monitor->start()) {
            hotkeyMonitor_ = monitor;
        } else {
            retryStartMonitor(monitor);
        }
    });
}
