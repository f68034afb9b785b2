#pragma once
#include "App/AppStatus.h"
#include "Transcription/ModelManagerError.h"
#include "Transcription/ModelManagerState.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppSettings;
class ModelManager;
class PipelineOwnership;

// The speech model as the app shows it: the chosen model loaded with the preferred language, the
// status and message its load leaves, the system speech analyzer's reload after a language change,
// and whether anything uses the speech pipeline now. Owned by the application object, whose
// published status and message it reads and sets through the services below; they must outlive
// the road. Main thread only.
class SpeechModelRoad : public QObject {
    Q_OBJECT

public:
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<ModelManager> modelManager;
        const PipelineOwnership* pipeline = nullptr;
        std::function<AppStatus()> status;
        std::function<void(AppStatus)> setStatus;
        std::function<std::optional<QString>()> errorMessage;
        std::function<void(const std::optional<QString>&)> setErrorMessage;
        // A dictation records or transcribes.
        std::function<bool()> dictationRunning;
        // A meeting is starting, records or drains.
        std::function<bool()> meetingRunning;
        // The voice chat records or transcribes.
        std::function<bool()> chatRunning;
    };

    explicit SpeechModelRoad(Services services, QObject* parent = nullptr);

    // Loads the named model with the preferred language ("auto": none) and shows the outcome in
    // the status and the error message. While a dictation holds the pipeline the status and the
    // message are left alone; settleStatusAfterPipelineRelease() shows the outcome afterwards.
    QFuture<void> loadSpeechModel(const QString& name);
    // Loads `name` again unless the manager has it loaded and ready.
    QFuture<void> restorePreferredSpeechModelIfNeeded(const QString& name);
    // For the system speech analyzer only: waits until nothing uses the speech pipeline, then
    // loads the model again with the new preferred language.
    QFuture<void> reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
    int speechAnalyzerReloadsInFlight() const { return speechAnalyzerReloadsInFlight_; }
    // A recording, transcription, pipeline holder, meeting or voice chat uses the speech pipeline.
    bool isSpeechAnalyzerSessionActive() const;
    // Whether the voice chat or a meeting may take the speech engine now.
    bool canStartSpeechAnalyzerConsumer() const;
    // The status and message after a load, from the manager's state and error:
    //  idle or loading: unchanged; ready: when the standing error is one an earlier speech model
    //  load put up (`errorIsSpeechModels`), it goes: the message clears and an error or loading
    //  status becomes ready; otherwise ready when the status is loading, else unchanged, the
    //  message unchanged (an error of the microphone or the chords stays); error: error, with
    //  the manager's error description (the current message when the manager has none).
    static std::pair<AppStatus, std::optional<QString>> nextSpeechModelPresentation(ModelManagerState managerState,
        const std::optional<ModelManagerError>& managerError, AppStatus currentStatus,
        const std::optional<QString>& currentErrorMessage, bool errorIsSpeechModels = false);
    // Called by the dictation road once it has released the pipeline: the status becomes error
    // with the model's error when the speech model failed to load meanwhile, loading while it
    // still loads, and ready otherwise.
    void settleStatusAfterPipelineRelease();
    // Shows the outcome of the speech model's load as status and message.
    void presentSpeechModelState();

private:
    bool dictationHoldsPipeline() const;
    void reloadWaitForIdle(std::shared_ptr<QPromise<void>> promise);
    void reloadWaitForManager(std::shared_ptr<QPromise<void>> promise);
    void finishSpeechAnalyzerReload(std::shared_ptr<QPromise<void>> promise);

    Services services_;
    // The message a failed speech model load put up, while it may still stand (a load that
    // succeeds takes it away, but not a message something else put up since).
    std::optional<std::optional<QString>> speechModelErrorShown_;
    int speechAnalyzerReloadsInFlight_ = 0;
    // The latest language reload; the next one waits for it.
    QFuture<void> lastSpeechAnalyzerReload_;
};
