#pragma once
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/CleanupCompletionStream.h"
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelProbeThinkingMode.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalLanguageModel.h"
#include "Lab/ModelExperimentRunResult.h"
#include "Lab/SavedModelExperimentPrompt.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AppSettings;
class TextCleanupManager;
class UserDefaults;
struct SettingsWindowServices;

// The model lab of the settings window: a system prompt and a context run through one or every
// downloaded local language model, one after another, with the answer streamed into the lab's
// state, a rated history of runs and saved functions (named system prompts with a default model).
// The history and the functions live in the user defaults as JSON data ("modelExperimentRunHistory",
// newest first and at most 100; "modelExperimentSavedPrompts", most recently updated first); the
// rest of the state lives as long as the settings view that owns the lab.
//
// A stored list that does not read is shown as empty and kept: before the first write over it,
// its value is copied to "<key>.unreadable" (an older copy is replaced).
//
// A run never blocks the main thread: each model's reply arrives as a stream of pieces from the
// local-model service, which serialises generation itself; a run goes through its models strictly
// one after another until its last model or a stop. The context file is read on the thread pool.
// Main thread.
class SettingsViewModelLab : public QObject {
    Q_OBJECT

public:
    using Kind = LocalCleanupModelKind;
    using StreamResult = std::expected<std::shared_ptr<CleanupCompletionStream>, CleanupBackendError>;
    using RunOutcome = std::expected<ModelExperimentRunResult, CleanupBackendError>;
    // Lets the user pick one file; calls `chosen` once with its path, or with nothing when the
    // user cancelled.
    using ContextFileChooser = std::function<void(std::function<void(std::optional<QString> path)> chosen)>;

    struct Dependencies {
        // The kinds whose model is on disk; none when empty.
        std::function<QSet<Kind>()> cachedModelKinds;
        // The reply stream of a prompt in segments on a model (the local-model service's).
        std::function<QFuture<StreamResult>(
            const LocalLanguageModelPrompt& prompt, Kind kind, CleanupModelProbeThinkingMode mode)>
            streamCompletion;
        // The app's model for the generated wiki, the page's preferred default.
        std::function<Kind()> selectedWikiModelKind;
        ContextFileChooser chooseContextFile;
        // The standard user defaults when none.
        std::shared_ptr<UserDefaults> defaults;
        // Seconds since 2001-01-01 00:00:00 UTC; the system clock when none.
        std::function<double()> now;
        // The local-model service, whose change notices tell that the models on disk may have
        // changed (modelsChanged); none in tests.
        QPointer<QObject> modelsNotifier;

        // Over the local-model service and the app's settings (either may be none).
        static Dependencies forService(TextCleanupManager* service, AppSettings* settings);
        static Dependencies forApp(const SettingsWindowServices& services);
    };

    static inline const QString savedPromptsKey = QStringLiteral("modelExperimentSavedPrompts");
    static inline const QString runHistoryKey = QStringLiteral("modelExperimentRunHistory");
    static constexpr qsizetype runHistoryLimit = 100;
    static inline const QString defaultSystemPrompt
        = QStringLiteral("You are a careful assistant. Use only the provided context.");
    static inline const QString pastedContextSourceName = QStringLiteral("Pasted context");
    static inline const QString fileChooserMessage
        = QStringLiteral("Choose a transcript, markdown file, or text file to use as Model Lab context.");
    static inline const QString fileChooserAcceptLabel = QStringLiteral("Use File");

    explicit SettingsViewModelLab(Dependencies dependencies, QObject* parent = nullptr);
    ~SettingsViewModelLab() override;

    // --- State ---------------------------------------------------------------------------------
    Kind experimentModelKind() const { return experimentModelKind_; }
    void setExperimentModelKind(Kind kind);
    const QString& experimentSystemPrompt() const { return experimentSystemPrompt_; }
    void setExperimentSystemPrompt(const QString& text);
    const QString& experimentContext() const { return experimentContext_; }
    void setExperimentContext(const QString& text);
    const QString& experimentOutput() const { return experimentOutput_; }
    const QString& experimentRawOutput() const { return experimentRawOutput_; }
    qint64 experimentTokenCount() const { return experimentTokenCount_; }
    // The file the context was loaded from (an absolute path).
    const std::optional<QString>& experimentLoadedFileURL() const { return experimentLoadedFileURL_; }
    const QList<ModelExperimentRunResult>& experimentRuns() const { return experimentRuns_; }
    const QList<SavedModelExperimentPrompt>& savedExperimentPrompts() const { return savedExperimentPrompts_; }
    const std::optional<QUuid>& selectedSavedExperimentPromptID() const { return selectedSavedExperimentPromptID_; }
    void setSelectedSavedExperimentPromptID(const std::optional<QUuid>& id);
    const QString& experimentPromptTitle() const { return experimentPromptTitle_; }
    void setExperimentPromptTitle(const QString& title);
    const std::optional<QString>& experimentErrorMessage() const { return experimentErrorMessage_; }
    void setExperimentErrorMessage(const std::optional<QString>& message);
    bool isRunningExperiment() const { return isRunningExperiment_; }

    // --- Stored lists --------------------------------------------------------------------------
    // Reads the functions, sorts them by update time (newest first, stable) and writes the sorted
    // list back; a list that is missing or does not read gives no functions and writes nothing.
    void loadSavedExperimentPrompts();
    void persistSavedExperimentPrompts();
    // Reads the history and sorts it by creation time (newest first, stable); writes nothing. A
    // list that is missing or does not read gives no runs.
    void loadExperimentRunHistory();
    // Stores the first 100 runs (the list in memory keeps its length).
    void persistExperimentRunHistory();
    // At the top, the list cut to 100, stored.
    void insertExperimentRun(const ModelExperimentRunResult& run);
    // The first run with this id gets the rating (none clears it) and the history is stored; an
    // unknown id changes and writes nothing.
    void rateExperimentRun(const QUuid& id, std::optional<qint64> rating);

    // --- Functions -----------------------------------------------------------------------------
    void saveCurrentExperimentPrompt();
    void loadSelectedExperimentPrompt();
    void deleteSelectedExperimentPrompt();
    // Its title, or its title + " · " + its default model's display name (or the stored raw value
    // when no catalog model has it).
    static QString functionPickerTitle(const SavedModelExperimentPrompt& prompt);

    // --- Models and runs -----------------------------------------------------------------------
    // The GGUF models of the catalog on disk, in catalog order; asks the disk on every call.
    QList<CleanupModelDescriptor> downloadedRunnableExperimentModels() const;
    QString experimentModelStatusText(const CleanupModelDescriptor& descriptor) const;
    // "Estimated prompt: ~N tokens of W · output room: ~R tokens" for the current prompts.
    QString experimentPromptBudgetText(const CleanupModelDescriptor& descriptor) const;
    // Tokens of the prompt a run would send: one per four characters of the built prompt, rounded
    // up, at least 1.
    int experimentPromptTokenEstimate() const;
    // The chosen model ("Unknown model." when the catalog lacks it).
    void runModelExperiment();
    // These models one after another, or nothing with a notice when one is missing or MLX; does
    // nothing while a run is in progress.
    void runModelExperiment(const QList<CleanupModelDescriptor>& models);
    // Stops the running run: the model that writes ends within a moment with what it wrote so far
    // (recorded as its run, without a notice), a model that is still being loaded ends at once with
    // nothing written (its load finishes in the service, its reply is never read), the models after
    // it do not run. Nothing while no run runs.
    void stopModelExperiment();
    // One model's run: the streamed answer into the lab's output fields, then its record (with the
    // no-token notice when the model said nothing but white space). Fails with the service's
    // error when the model cannot stream; nothing is recorded here. `stop` ends the model's reply
    // where it is, or ends the run at once while the reply has not come yet.
    QFuture<RunOutcome> runSingleModelExperiment(const CleanupModelDescriptor& descriptor, const QString& system,
        const QString& context, const QString& sourceName, std::stop_token stop = {});
    // Asks the chooser for a file and reads it as UTF-8 into the context.
    void loadExperimentContextFromFile();
    void setContextFileChooser(ContextFileChooser chooser) { dependencies_.chooseContextFile = std::move(chooser); }
    bool hasContextFileChooser() const { return bool(dependencies_.chooseContextFile); }

    // --- The page's own actions ----------------------------------------------------------------
    // Coming on screen: the default model (the wiki model when runnable, else the first runnable
    // one), the two lists from the defaults, and the first function selected when none is.
    void appear();
    // Every runnable model, or the notice when there is none.
    void runAllDownloaded();
    // Output, raw output, count and notice to empty.
    void clearOutput();
    // The history to empty, stored at once.
    void clearHistory();

    // The page's enabled rules.
    bool hasRunnableContext() const;
    bool canRun() const;
    bool canRunAllDownloaded() const;
    bool canClearOutput() const;
    bool canClearHistory() const { return !isRunningExperiment_ && !experimentRuns_.isEmpty(); }

    // The answer shown for a raw reply: without thinking spans and trimmed, or the raw reply itself
    // when that leaves nothing.
    static QString visibleOutput(const QString& rawOutput);

    // The notices.
    static inline const QString unknownModelMessage = QStringLiteral("Unknown model.");
    static inline const QString noRunnableModelMessage
        = QStringLiteral("Download a runnable GGUF model before running the lab.");
    static inline const QString untitledFunctionMessage = QStringLiteral("Give this function a title before saving.");
    static QString missingDefaultModelMessage(const QString& raw);
    static QString noTokensMessage(int estimate);

Q_SIGNALS:
    // Any state but the streamed output and the two lists.
    void stateChanged();
    // The output, raw output or piece count.
    void outputChanged();
    void runsChanged();
    void savedPromptsChanged();
    // The models on disk may have changed.
    void modelsChanged();

private:
    struct RunPlan;
    struct StreamReading;
    void runNextExperimentModel(std::shared_ptr<RunPlan> plan);
    void setRunning(bool running);
    void resetOutput();
    void readContextFile(const QString& path);
    void storeList(const QString& key, const QByteArray& data, const std::function<bool(const QByteArray&)>& readable);
    double now() const;
    UserDefaults& defaults() const;

    Dependencies dependencies_;
    Kind experimentModelKind_ = LocalCleanupModelKind::qwen35_4b_q4_k_m;
    QString experimentSystemPrompt_ = defaultSystemPrompt;
    QString experimentContext_;
    QString experimentOutput_;
    QString experimentRawOutput_;
    qint64 experimentTokenCount_ = 0;
    std::optional<QString> experimentLoadedFileURL_;
    QList<ModelExperimentRunResult> experimentRuns_;
    QList<SavedModelExperimentPrompt> savedExperimentPrompts_;
    std::optional<QUuid> selectedSavedExperimentPromptID_;
    QString experimentPromptTitle_;
    std::optional<QString> experimentErrorMessage_;
    bool isRunningExperiment_ = false;
    // the stream being read (its handlers call into the lab)
    std::shared_ptr<CleanupCompletionStream> activeStream_;
    // the running run's plan, for Stop
    std::shared_ptr<RunPlan> activePlan_;
};
