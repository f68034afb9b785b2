/*
 * Runs a system prompt and a context against local models, streams the answer to the page, and
 * keeps saved prompts and past runs in the user defaults. A run checks its models, copies the
 * page's inputs into a RunPlan, and then takes one model after another: each outcome is put into
 * the history before the next model starts. activePlan_ and isRunningExperiment_ mark the single
 * plan under way, and the plan's stop source reaches the stream through its token. appear() has to
 * come before anything that stores a list, because storing writes the whole list in memory over
 * the saved one.
 */
#include "App/SettingsWindow/SettingsViewModelLab.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Cleanup/LocalStructuredLLM.h"
#include "Cleanup/TextCleanupManager.h"
#include "Lab/ModelExperimentStoredList.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/ReferenceDate.h"
#include "Support/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

// The inputs of one run, copied at its start, so edits on the page while models are running do not
// reach the later ones. The pending callbacks share it, and next is the index of the model to
// start next.
struct SettingsViewModelLab::RunPlan {
    QList<CleanupModelDescriptor> models;
    qsizetype next = 0;
    QString system;
    QString context;
    QString sourceName;
    // Stop: the model that writes stops, the ones after it do not run
    std::stop_source stop;
};

// What one stream has delivered so far, shared by its two handlers. Once done is set, late pieces
// and a second end are ignored; pieces counts calls of the piece handler and is what the page gets
// as the token count.
struct SettingsViewModelLab::StreamReading {
    QString raw;
    qint64 pieces = 0;
    bool done = false;
};

namespace {

// The context file's text, or why it could not be read.
std::expected<QString, QString> readModelLabContextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even when reading failed, so an empty or short result does
    // not show a failure; the file's error state has to be asked.
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(file.errorString());
    }
    // Stateless makes a character cut off at the end of the file count as an error. Without it the
    // decoder would keep those bytes for a next call and report nothing.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() does its work when its result is turned into a QString, so hasError() means
    // something only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::unexpected(QStringLiteral("The file is not valid UTF-8 text."));
    }
    return text;
}

// The sort is stable, so records with equal dates keep their order and one that was just prepended
// stays ahead of an older one with the same date.
template <class T, class DateOf> void sortModelLabListNewestFirst(QList<T>& records, DateOf dateOf)
{
    std::stable_sort(records.begin(), records.end(), [&](const T& a, const T& b) { return dateOf(a) > dateOf(b); });
}

const CleanupModelDescriptor* modelLabCatalogEntry(LocalCleanupModelKind kind)
{
    for (const auto& descriptor : TextCleanupManager::cleanupModels()) {
        if (descriptor.kind == kind) {
            return &descriptor;
        }
    }
    // A kind the catalogue does not list gives null, which runModelExperiment() turns into a
    // message.
    return nullptr;
}

} // namespace

// A null argument leaves its functions unset, and the code that uses them tests each one before
// calling it. The clock, the defaults store and the file chooser are not filled in here.
SettingsViewModelLab::Dependencies SettingsViewModelLab::Dependencies::forService(
    TextCleanupManager* service, AppSettings* settings)
{
    Dependencies dependencies;
    if (service != nullptr) {
        // The closures may outlive the service, so they hold a guarded pointer: once the service
        // is gone, no model counts as downloaded and a completion fails at once through a ready
        // future, with no special case for the caller.
        QPointer<TextCleanupManager> guard(service);
        dependencies.cachedModelKinds = [guard] { return guard ? guard->cachedModelKinds() : QSet<Kind> {}; };
        dependencies.streamCompletion = [guard](const LocalLanguageModelPrompt& prompt, Kind kind,
                                            CleanupModelProbeThinkingMode mode) {
            if (!guard) {
                return QtFuture::makeReadyFuture(StreamResult(std::unexpected(CleanupBackendError::unavailable())));
            }
            return guard->streamCompletion(prompt, kind, mode, LocalGenerationLimits::lab);
        };
        dependencies.modelsNotifier = service;
    }
    if (settings != nullptr) {
        QPointer<AppSettings> guard(settings);
        dependencies.selectedWikiModelKind
            = [guard] { return guard ? guard->selectedWikiModelKind() : LocalCleanupModelKinds::wikiDefault; };
    }
    return dependencies;
}

SettingsViewModelLab::Dependencies SettingsViewModelLab::Dependencies::forApp(const SettingsWindowServices& services)
{
    return forService(services.textCleanupManager, services.settings);
}

SettingsViewModelLab::SettingsViewModelLab(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , dependencies_(std::move(dependencies))
{
    // Without a notifier, or with one of another type, the cast gives null and modelsChanged is
    // not connected. The queued connection delivers the signal from a later turn of the event loop
    // and not in the middle of the service's change.
    if (auto* service = qobject_cast<TextCleanupManager*>(dependencies_.modelsNotifier.data())) {
        connect(service, &TextCleanupManager::objectWillChange, this, &SettingsViewModelLab::modelsChanged,
            Qt::QueuedConnection);
    }
}

SettingsViewModelLab::~SettingsViewModelLab() = default;

// --- State -------------------------------------------------------------------------------------

void SettingsViewModelLab::setExperimentModelKind(Kind kind)
{
    // This setter and those after it, through setRunning(), signal only a real change, so a
    // control that writes back the value it was just given does not set off another round of
    // updates.
    if (kind != experimentModelKind_) {
        experimentModelKind_ = kind;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::setExperimentSystemPrompt(const QString& text)
{
    if (text != experimentSystemPrompt_) {
        experimentSystemPrompt_ = text;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::setExperimentContext(const QString& text)
{
    if (text != experimentContext_) {
        experimentContext_ = text;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::setSelectedSavedExperimentPromptID(const std::optional<QUuid>& id)
{
    if (id != selectedSavedExperimentPromptID_) {
        selectedSavedExperimentPromptID_ = id;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::setExperimentPromptTitle(const QString& title)
{
    if (title != experimentPromptTitle_) {
        experimentPromptTitle_ = title;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::setExperimentErrorMessage(const std::optional<QString>& message)
{
    if (message != experimentErrorMessage_) {
        experimentErrorMessage_ = message;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::setRunning(bool running)
{
    if (running != isRunningExperiment_) {
        isRunningExperiment_ = running;
        Q_EMIT stateChanged();
    }
}

void SettingsViewModelLab::resetOutput()
{
    // The error message is left alone here; clearOutput() resets it separately. A run calls this
    // at its start and again when each model's stream arrives, so one model's text does not run on
    // into the next.
    experimentOutput_.clear();
    experimentRawOutput_.clear();
    experimentTokenCount_ = 0;
    Q_EMIT outputChanged();
}

double SettingsViewModelLab::now() const
{
    if (dependencies_.now) {
        return dependencies_.now();
    }
    // system_clock counts from 1970, and the offset moves that to the reference date. An injected
    // clock has to use the same base, because the lists are sorted by comparing these numbers with
    // stored ones.
    const auto sinceEpoch = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return sinceEpoch - double(ReferenceDate::referenceEpochOffset);
}

UserDefaults& SettingsViewModelLab::defaults() const
{
    return dependencies_.defaults ? *dependencies_.defaults : *UserDefaults::standard();
}

// --- Stored lists ------------------------------------------------------------------------------

void SettingsViewModelLab::storeList(
    const QString& key, const QByteArray& data, const std::function<bool(const QByteArray&)>& readable)
{
    UserDefaults& store = defaults();
    // what is there and does not read is kept aside before it is written over
    if (const auto current = store.object(key)) {
        // The stored value must be a byte array and must also decode as this list's type. A value
        // of another type, such as a string, counts as unreadable whatever it contains.
        const bool isReadableList
            = current->metaType().id() == QMetaType::QByteArray && readable(current->toByteArray());
        if (!isReadableList) {
            // The copy has to be made before the new data is written to the key. There is one such
            // place for each key, so a later unreadable value replaces the copy kept before it.
            store.set(key + QStringLiteral(".unreadable"), *current);
        }
    }
    store.set(key, data);
}

void SettingsViewModelLab::loadSavedExperimentPrompts()
{
    const auto data = defaults().data(savedPromptsKey);
    auto prompts = data ? ModelExperimentStoredList::decode<SavedModelExperimentPrompt>(*data) : std::nullopt;
    // A missing list and an unreadable one both give an empty list, and nothing is written here.
    // Unreadable bytes therefore stay where they are until the next store, which sets them aside.
    if (!prompts) {
        savedExperimentPrompts_.clear();
        Q_EMIT savedPromptsChanged();
        return;
    }
    sortModelLabListNewestFirst(*prompts, [](const SavedModelExperimentPrompt& p) { return p.updatedAt; });
    savedExperimentPrompts_ = std::move(*prompts);
    // The sorted order is written back at once: records dated 10, 30 and 20 are stored as 30, 20,
    // 10.
    persistSavedExperimentPrompts();
    Q_EMIT savedPromptsChanged();
}

void SettingsViewModelLab::persistSavedExperimentPrompts()
{
    storeList(savedPromptsKey, ModelExperimentStoredList::encode(savedExperimentPrompts_), [](const QByteArray& bytes) {
        return ModelExperimentStoredList::decode<SavedModelExperimentPrompt>(bytes).has_value();
    });
}

void SettingsViewModelLab::loadExperimentRunHistory()
{
    const auto data = defaults().data(runHistoryKey);
    auto runs = data ? ModelExperimentStoredList::decode<ModelExperimentRunResult>(*data) : std::nullopt;
    if (runs) {
        // Unlike the prompts, the sorted history is not written back on loading, nor is it cut to
        // the limit here; the next insert does both.
        sortModelLabListNewestFirst(*runs, [](const ModelExperimentRunResult& r) { return r.createdAt; });
        experimentRuns_ = std::move(*runs);
    } else {
        experimentRuns_.clear();
    }
    Q_EMIT runsChanged();
}

void SettingsViewModelLab::persistExperimentRunHistory()
{
    // Only the newest runHistoryLimit runs are stored, even if a longer list was loaded into
    // memory. The minimum is needed because first() must not be asked for more elements than the
    // list has.
    storeList(runHistoryKey,
        ModelExperimentStoredList::encode(experimentRuns_.first(std::min(experimentRuns_.size(), runHistoryLimit))),
        [](const QByteArray& bytes) {
            return ModelExperimentStoredList::decode<ModelExperimentRunResult>(bytes).has_value();
        });
}

void SettingsViewModelLab::insertExperimentRun(const ModelExperimentRunResult& run)
{
    experimentRuns_.prepend(run);
    // The newest run is at the front, so cutting the tail drops the oldest: a list already at the
    // limit grows by one and then loses its last entry.
    if (experimentRuns_.size() > runHistoryLimit) {
        experimentRuns_.resize(runHistoryLimit);
    }
    persistExperimentRunHistory();
    Q_EMIT runsChanged();
}

void SettingsViewModelLab::rateExperimentRun(const QUuid& id, std::optional<qint64> rating)
{
    const auto run
        = std::find_if(experimentRuns_.begin(), experimentRuns_.end(), [&](const auto& r) { return r.id == id; });
    // The run may be gone by the time it is rated, dropped by the limit or by clearHistory(); then
    // nothing is stored or signalled. An empty rating takes an earlier one away.
    if (run == experimentRuns_.end()) {
        return;
    }
    run->rating = rating;
    persistExperimentRunHistory();
    Q_EMIT runsChanged();
}

// --- Functions ---------------------------------------------------------------------------------

void SettingsViewModelLab::saveCurrentExperimentPrompt()
{
    const QString title = experimentPromptTitle_.trimmed();
    if (title.isEmpty()) {
        setExperimentErrorMessage(untitledFunctionMessage);
        return;
    }
    SavedModelExperimentPrompt record;
    // Keeping the selected id makes this save an update of the same record; without a selection
    // the record gets an id of its own.
    record.id = selectedSavedExperimentPromptID_.value_or(QUuid::createUuid());
    record.title = title;
    record.systemPrompt = experimentSystemPrompt_;
    record.defaultModelKindRaw = rawValue(experimentModelKind_);
    record.updatedAt = now();

    auto& prompts = savedExperimentPrompts_;
    // Three cases follow: the selected record is overwritten; failing that, one with the same
    // title is; failing that, the record is added as new.
    const auto selected = selectedSavedExperimentPromptID_ ? std::find_if(prompts.begin(), prompts.end(),
                              [&](const auto& p) { return p.id == *selectedSavedExperimentPromptID_; })
                                                           : prompts.end();
    if (selected != prompts.end()) {
        *selected = record;
    } else {
        // Titles are compared without regard to case, so saving "summary" with nothing selected
        // replaces a stored "Summary" and does not add a second entry. The replaced record takes
        // on the new id as well.
        const auto sameTitle = std::find_if(prompts.begin(), prompts.end(),
            [&](const auto& p) { return QString::compare(p.title, title, Qt::CaseInsensitive) == 0; });
        if (sameTitle != prompts.end()) {
            *sameTitle = record;
        } else {
            prompts.prepend(record);
        }
        // The stored record now carries this id, so selecting it makes the next save find it
        // through the first case.
        selectedSavedExperimentPromptID_ = record.id;
    }
    // The record has just been dated with the current time, so sorting normally brings it to the
    // front, wherever it was overwritten.
    sortModelLabListNewestFirst(prompts, [](const SavedModelExperimentPrompt& p) { return p.updatedAt; });
    persistSavedExperimentPrompts();
    // The field is set directly and not through its setter, so the selection and the cleared
    // message go out in the single stateChanged below.
    experimentErrorMessage_.reset();
    Q_EMIT savedPromptsChanged();
    Q_EMIT stateChanged();
}

void SettingsViewModelLab::loadSelectedExperimentPrompt()
{
    if (!selectedSavedExperimentPromptID_) {
        return;
    }
    const auto entry = std::find_if(savedExperimentPrompts_.cbegin(), savedExperimentPrompts_.cend(),
        [&](const auto& p) { return p.id == *selectedSavedExperimentPromptID_; });
    // The selected id may name a record that is no longer in the list; the editor then stays as it
    // is.
    if (entry == savedExperimentPrompts_.cend()) {
        return;
    }
    experimentPromptTitle_ = entry->title;
    experimentSystemPrompt_ = entry->systemPrompt;
    // A prompt without a default model, or with a name that matches no known kind, keeps the
    // current model without a message. A known kind that can run is switched to. A known kind that
    // cannot run keeps the current model and shows why.
    const auto kind = entry->defaultModelKindRaw ? fromRawValue<Kind>(*entry->defaultModelKindRaw) : std::nullopt;
    if (kind) {
        const auto runnable = downloadedRunnableExperimentModels();
        const bool isRunnable
            = std::any_of(runnable.cbegin(), runnable.cend(), [&](const auto& d) { return d.kind == *kind; });
        if (isRunnable) {
            experimentModelKind_ = *kind;
            experimentErrorMessage_.reset();
        } else {
            experimentErrorMessage_ = missingDefaultModelMessage(*entry->defaultModelKindRaw);
        }
    } else {
        experimentErrorMessage_.reset();
    }
    // The context text stays, but it no longer counts as coming from a file, so the next run names
    // pastedContextSourceName as its source.
    experimentLoadedFileURL_.reset();
    Q_EMIT stateChanged();
}

void SettingsViewModelLab::deleteSelectedExperimentPrompt()
{
    if (!selectedSavedExperimentPromptID_) {
        return;
    }
    // The id is copied because the selection is changed further down.
    const QUuid id = *selectedSavedExperimentPromptID_;
    savedExperimentPrompts_.removeIf([&](const auto& p) { return p.id == id; });
    if (savedExperimentPrompts_.isEmpty()) {
        selectedSavedExperimentPromptID_.reset();
        experimentPromptTitle_.clear();
    } else {
        // The selection moves to the first remaining record: deleting B from A, B, C selects A.
        // The title follows, while the system prompt in the editor stays until
        // loadSelectedExperimentPrompt() is called.
        selectedSavedExperimentPromptID_ = savedExperimentPrompts_.first().id;
        experimentPromptTitle_ = savedExperimentPrompts_.first().title;
    }
    persistSavedExperimentPrompts();
    Q_EMIT savedPromptsChanged();
    Q_EMIT stateChanged();
}

QString SettingsViewModelLab::functionPickerTitle(const SavedModelExperimentPrompt& prompt)
{
    if (!prompt.defaultModelKindRaw) {
        return prompt.title;
    }
    for (const auto& descriptor : TextCleanupManager::cleanupModels()) {
        if (rawValue(descriptor.kind) == *prompt.defaultModelKindRaw) {
            return prompt.title + QStringLiteral(" · ") + descriptor.displayName;
        }
    }
    // A model the catalogue does not list is shown by its raw name, so the entry still tells which
    // model it was saved with.
    return prompt.title + QStringLiteral(" · ") + *prompt.defaultModelKindRaw;
}

QString SettingsViewModelLab::missingDefaultModelMessage(const QString& raw)
{
    return QStringLiteral("Saved function default model is not downloaded or wired up: ") + raw;
}

QString SettingsViewModelLab::noTokensMessage(int estimate)
{
    return QStringLiteral("The model returned no tokens. Estimated prompt size is ~") + QString::number(estimate)
        + QStringLiteral(" tokens.");
}

// --- Models ------------------------------------------------------------------------------------

QList<CleanupModelDescriptor> SettingsViewModelLab::downloadedRunnableExperimentModels() const
{
    const QSet<Kind> cached = dependencies_.cachedModelKinds ? dependencies_.cachedModelKinds() : QSet<Kind> {};
    QList<CleanupModelDescriptor> runnable;
    // The result keeps the catalogue's order, which decides the fallback model in appear() and the
    // running order in runAllDownloaded(). With no source for downloaded models the list is empty.
    for (const auto& descriptor : TextCleanupManager::wikiGenerationModels()) {
        if (descriptor.runtime.isGguf() && cached.contains(descriptor.kind)) {
            runnable.append(descriptor);
        }
    }
    return runnable;
}

QString SettingsViewModelLab::experimentModelStatusText(const CleanupModelDescriptor& descriptor) const
{
    const QSet<Kind> cached = dependencies_.cachedModelKinds ? dependencies_.cachedModelKinds() : QSet<Kind> {};
    // The download is tested before the runtime, so a model that is neither downloaded nor GGUF is
    // first reported as missing. runModelExperiment() ranks its messages the same way.
    if (!cached.contains(descriptor.kind)) {
        return QStringLiteral("This model is not downloaded yet. Download it from Settings > Models first.");
    }
    if (descriptor.runtime.isGguf()) {
        return QStringLiteral("Downloaded and runnable locally.");
    }
    return QStringLiteral(
        "This model is downloaded/selectable, but MLX inference is not wired yet. Choose a GGUF model for now.");
}

int SettingsViewModelLab::experimentPromptTokenEstimate() const
{
    // The run's "no tokens" message computes its estimate in the same way, so for the same texts
    // both places show the same number.
    return LocalStructuredLLM::estimatedTokenCount(
        LocalStructuredLLM::buildPrompt(experimentSystemPrompt_, experimentContext_));
}

QString SettingsViewModelLab::experimentPromptBudgetText(const CleanupModelDescriptor& descriptor) const
{
    const int estimate = experimentPromptTokenEstimate();
    const qint64 window = descriptor.maxTokenCount;
    // An estimate above the window must not show as negative room: a window of 4096 with an
    // estimate of 1000 leaves 3096, and with an estimate of 5000 it shows 0, not -904.
    const qint64 room = std::max<qint64>(0, window - estimate);
    return QStringLiteral("Estimated prompt: ~") + QString::number(estimate) + QStringLiteral(" tokens of ")
        + QString::number(window) + QStringLiteral(" · output room: ~") + QString::number(room)
        + QStringLiteral(" tokens");
}

QString SettingsViewModelLab::visibleOutput(const QString& rawOutput)
{
    const QString visible = LocalStructuredLLM::stripThinking(rawOutput).trimmed();
    // When nothing is left once the thinking is stripped, the raw text is shown untrimmed, so a
    // reply that so far consists of thinking does not look like an empty page.
    return visible.isEmpty() ? rawOutput : visible;
}

// --- Runs --------------------------------------------------------------------------------------

void SettingsViewModelLab::runModelExperiment()
{
    const CleanupModelDescriptor* descriptor = modelLabCatalogEntry(experimentModelKind_);
    if (descriptor == nullptr) {
        setExperimentErrorMessage(unknownModelMessage);
        return;
    }
    runModelExperiment({ *descriptor });
}

void SettingsViewModelLab::runModelExperiment(const QList<CleanupModelDescriptor>& models)
{
    // One run at a time: the output fields, activeStream_ and activePlan_ exist once and are
    // shared by whatever is running. A second call is dropped without a message.
    if (isRunningExperiment_) {
        return;
    }
    const QSet<Kind> cached = dependencies_.cachedModelKinds ? dependencies_.cachedModelKinds() : QSet<Kind> {};
    QList<CleanupModelDescriptor> kept;
    for (const auto& descriptor : models) {
        if (cached.contains(descriptor.kind) && descriptor.runtime.isGguf()) {
            kept.append(descriptor);
        }
    }
    // One unfit model stops the whole list before any model starts. With three models of which the
    // second is not downloaded, kept holds two, and the message names the second.
    if (kept.size() < models.size()) {
        const auto missing
            = std::find_if(models.cbegin(), models.cend(), [&](const auto& d) { return !cached.contains(d.kind); });
        if (missing != models.cend()) {
            setExperimentErrorMessage(
                QStringLiteral("Download ") + missing->displayName + QStringLiteral(" before running it."));
        } else {
            // Every model is downloaded at this point, yet at least one was left out, so the
            // search is bound to find one that is not GGUF and the result can be used without a
            // check.
            const auto mlx
                = std::find_if(models.cbegin(), models.cend(), [](const auto& d) { return !d.runtime.isGguf(); });
            setExperimentErrorMessage(mlx->displayName
                + QStringLiteral(" uses MLX. This experiment runner can list it, but MLX inference is not wired yet."));
        }
        return;
    }
    // Only an empty list gets this far with nothing kept.
    if (kept.isEmpty()) {
        return;
    }
    auto plan = std::make_shared<RunPlan>();
    plan->models = kept;
    plan->system = experimentSystemPrompt_;
    plan->context = experimentContext_;
    plan->sourceName
        = experimentLoadedFileURL_ ? QFileInfo(*experimentLoadedFileURL_).fileName() : pastedContextSourceName;

    // Flag, message and plan are all in place before the signal goes out, so a listener sees one
    // consistent state and stopModelExperiment() already works from there.
    isRunningExperiment_ = true;
    experimentErrorMessage_.reset();
    activePlan_ = plan;
    Q_EMIT stateChanged();
    resetOutput();
    runNextExperimentModel(plan);
}

void SettingsViewModelLab::stopModelExperiment()
{
    if (isRunningExperiment_ && activePlan_) {
        // This only asks for the stop. The page counts as running until the current model's
        // outcome has arrived and runNextExperimentModel() sees the request, so no new run can
        // start before that.
        activePlan_->stop.request_stop();
    }
}

void SettingsViewModelLab::runNextExperimentModel(std::shared_ptr<RunPlan> plan)
{
    // The plan ends when its models are used up or a stop was asked for. The comparison makes sure
    // that only the plan still registered as active is let go.
    if (plan->next >= plan->models.size() || plan->stop.stop_requested()) {
        if (activePlan_ == plan) {
            activePlan_.reset();
        }
        setRunning(false);
        return;
    }
    // The index moves on before the model runs, so the call from the callback finds the next one.
    // With two models it goes from 0 to 1 to 2, and the third call ends the plan.
    const CleanupModelDescriptor descriptor = plan->models.at(plan->next++);
    auto run
        = runSingleModelExperiment(descriptor, plan->system, plan->context, plan->sourceName, plan->stop.get_token());
    FutureCallback::whenFinished(run, this, [this, plan, descriptor](QFuture<RunOutcome> finished) {
        const auto outcome = FutureCallback::resultOf(finished);
        if (outcome && outcome->has_value()) {
            insertExperimentRun(**outcome);
        } else {
            // A future that finished without any result has no error to read, so the general
            // "unavailable" text stands in for it.
            const QString message
                = outcome ? outcome->error().errorDescription() : CleanupBackendError::unavailable().errorDescription();
            ModelExperimentRunResult failed;
            failed.id = QUuid::createUuid();
            failed.title = descriptor.displayName;
            failed.modelDisplayName = descriptor.displayName;
            failed.sourceName = plan->sourceName;
            failed.systemPrompt = plan->system;
            failed.contextPreview = SettingsViewState::previewText(plan->context);
            failed.errorMessage = message;
            failed.createdAt = now();
            // A failed model also leaves an entry in the history, with its message in place of an
            // output.
            insertExperimentRun(failed);
            // A later model that succeeds does not clear this, so after several models the message
            // of the last one that had something to report remains.
            setExperimentErrorMessage(message);
        }
        // Called after success and failure alike, so one failing model does not end the plan, and
        // no model starts before the one ahead of it has its outcome.
        runNextExperimentModel(plan);
    });
}

QFuture<SettingsViewModelLab::RunOutcome> SettingsViewModelLab::runSingleModelExperiment(
    const CleanupModelDescriptor& descriptor, const QString& system, const QString& context, const QString& sourceName,
    std::stop_token stop)
{
    auto promise = FutureCallback::startedPromise<RunOutcome>();
    // The time is taken before the model is asked for, so the recorded duration includes loading
    // and waiting as well as writing. steady_clock keeps it right if the system time is changed
    // meanwhile.
    const auto started = std::chrono::steady_clock::now();
    const int estimate = LocalStructuredLLM::estimatedTokenCount(LocalStructuredLLM::buildPrompt(system, context));
    // the run's outcome is given once: by the reply's end, by a failure, or by a stop that came
    // before the reply
    auto settled = std::make_shared<bool>(false);
    const auto fail = [promise, settled](const CleanupBackendError& error) {
        *settled = true;
        promise->addResult(RunOutcome(std::unexpected(error)));
        promise->finish();
    };
    // Without a completion function the returned future is already finished with an error, and the
    // caller handles it like any other failure.
    if (!dependencies_.streamCompletion) {
        fail(CleanupBackendError::unavailable());
        return promise->future();
    }
    // The run as it stands, with what the model wrote so far.
    const auto record = [promise, settled, started, estimate, descriptor, system, context, sourceName, stop](
                            SettingsViewModelLab& lab, const QString& raw, qint64 pieces) {
        *settled = true;
        lab.experimentRawOutput_ = raw;
        lab.experimentTokenCount_ = pieces;
        lab.experimentOutput_ = visibleOutput(raw);
        Q_EMIT lab.outputChanged();
        const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::optional<QString> message;
        // (stopped by the user: what came is the run, without a notice)
        if (raw.trimmed().isEmpty() && !stop.stop_requested()) {
            // An empty answer is still handed over as a run and not as an error. The caller
            // therefore stores it in the history once, with this notice inside.
            message = noTokensMessage(estimate);
            lab.setExperimentErrorMessage(message);
        }
        ModelExperimentRunResult run;
        run.id = QUuid::createUuid();
        run.title = descriptor.displayName + QStringLiteral(" · ") + sourceName;
        run.modelDisplayName = descriptor.displayName;
        run.sourceName = sourceName;
        run.systemPrompt = system;
        run.contextPreview = SettingsViewState::previewText(context);
        run.output = lab.experimentOutput_;
        run.rawOutput = raw;
        run.tokenCount = pieces;
        run.duration = duration;
        run.errorMessage = message;
        run.createdAt = lab.now();
        promise->addResult(RunOutcome(std::move(run)));
        promise->finish();
    };
    QPointer<SettingsViewModelLab> guard(this);
    // A stop before the reply came (the model still loads, or waits for the engine) ends the run
    // now, with nothing written; the load goes on in the service, and the reply it leads to is
    // cancelled unread.
    auto stopBeforeReply = std::make_shared<std::optional<std::stop_callback<std::function<void()>>>>();
    // A stop callback runs on the thread that requests the stop, or right here if the stop has
    // already come, so the work is handed to MainThread::post(). It sits in a shared optional
    // because it can be neither copied nor moved, and the reply handler has to be able to remove
    // it.
    stopBeforeReply->emplace(stop, std::function<void()>([guard, settled, record] {
        MainThread::post(guard, [settled, record](SettingsViewModelLab& lab) {
            if (!*settled) {
                record(lab, QString(), 0);
            }
        });
    }));
    auto call = dependencies_.streamCompletion(
        LocalStructuredLLM::buildPromptSegments(system, context), descriptor.kind, CleanupModelProbeThinkingMode::none);
    FutureCallback::whenFinished(call, this, [=, this](QFuture<StreamResult> finished) {
        // The reply is here, so the early stop has done its job; from now on a stop is passed on
        // by cancelOnStop() at the end of this handler.
        stopBeforeReply->reset();
        const auto result = FutureCallback::resultOf(finished);
        // The promise is already finished and must not get a second result, so the stream is
        // cancelled if there is one, and nothing is recorded.
        if (*settled) {
            if (result && result->has_value() && **result) {
                (**result)->cancel();
            }
            return;
        }
        // Three failures meet here: no result, an error, and a null stream. Only the error has a
        // text of its own to pass on; the other two are reported as unavailable.
        if (!result || !result->has_value() || !**result) {
            return fail(result && !result->has_value() ? result->error() : CleanupBackendError::unavailable());
        }
        resetOutput();
        auto stream = **result;
        // The local variable ends with this handler, so the member keeps hold of the stream while
        // its text is still coming in.
        activeStream_ = stream;
        auto reading = std::make_shared<StreamReading>();
        const auto onPiece = [guard, reading](const QString& piece) {
            if (!guard || reading->done) {
                return;
            }
            // The pieces are joined first and the visible text is worked out from the whole,
            // because a single piece may hold just part of a thinking section.
            reading->raw += piece;
            ++reading->pieces;
            guard->experimentRawOutput_ = reading->raw;
            guard->experimentTokenCount_ = reading->pieces;
            guard->experimentOutput_ = visibleOutput(reading->raw);
            Q_EMIT guard->outputChanged();
        };
        const auto onFinished = [guard, reading, record] {
            if (!guard || reading->done) {
                return;
            }
            // Set before anything else, so a second end from the stream returns early and does not
            // finish the promise again.
            reading->done = true;
            SettingsViewModelLab& lab = *guard;
            // the stream holds these handlers: let it go once they have returned
            MainThread::post(guard, [stream = lab.activeStream_](SettingsViewModelLab& owner) {
                // The next model may have put its own stream here by the time this runs; the
                // comparison keeps that one from being dropped.
                if (owner.activeStream_ == stream) {
                    owner.activeStream_.reset();
                }
            });
            record(lab, reading->raw, reading->pieces);
        };
        // The handlers go in before the stop is connected. If the stop has already come, the
        // stream may end at once, and the run's promise is finished only through onFinished.
        stream->setHandlers(onPiece, onFinished);
        stream->cancelOnStop(stop);
    });
    return promise->future();
}

// --- Context file ------------------------------------------------------------------------------

void SettingsViewModelLab::loadExperimentContextFromFile()
{
    if (!dependencies_.chooseContextFile) {
        return;
    }
    QPointer<SettingsViewModelLab> guard(this);
    // The choice may come back after this object is gone, hence the guard. No path or an empty one
    // means nothing was chosen, and context and message stay as they were.
    dependencies_.chooseContextFile([guard](std::optional<QString> path) {
        if (guard && path && !path->isEmpty()) {
            guard->readContextFile(*path);
        }
    });
}

void SettingsViewModelLab::readContextFile(const QString& path)
{
    // The file is read on a worker thread, so the task gets its own copy of the path and touches
    // no member. The result is applied in the handler below.
    auto reading = QtConcurrent::run(BackgroundWork::pool(), [path] { return readModelLabContextFile(path); });
    FutureCallback::whenFinished(reading, this, [this, path](QFuture<std::expected<QString, QString>> finished) {
        const auto result = FutureCallback::resultOf(finished);
        const QString fileName = QFileInfo(path).fileName();
        if (!result || !result->has_value()) {
            const QString reason = result ? result->error() : QStringLiteral("The file could not be read.");
            setExperimentErrorMessage(QStringLiteral("Could not read ") + fileName + QStringLiteral(": ") + reason);
            return;
        }
        // The context is replaced only after a complete read; a failure leaves the old text and
        // its source name in place.
        experimentContext_ = **result;
        // The path is kept for its file name, which runModelExperiment() gives to the run as its
        // source.
        experimentLoadedFileURL_ = QFileInfo(path).absoluteFilePath();
        experimentErrorMessage_.reset();
        Q_EMIT stateChanged();
    });
}

// --- The page's own actions --------------------------------------------------------------------

void SettingsViewModelLab::appear()
{
    const auto runnable = downloadedRunnableExperimentModels();
    const std::optional<Kind> wikiKind = dependencies_.selectedWikiModelKind
        ? std::optional<Kind>(dependencies_.selectedWikiModelKind())
        : std::nullopt;
    // The chosen wiki model is used if it can run here, otherwise the first model that can. If
    // none can, the earlier choice stays.
    const bool wikiRunnable = wikiKind
        && std::any_of(runnable.cbegin(), runnable.cend(), [&](const auto& d) { return d.kind == *wikiKind; });
    if (wikiRunnable) {
        experimentModelKind_ = *wikiKind;
    } else if (!runnable.isEmpty()) {
        experimentModelKind_ = runnable.first().kind;
    }
    loadSavedExperimentPrompts();
    loadExperimentRunHistory();
    if (!selectedSavedExperimentPromptID_ && !savedExperimentPrompts_.isEmpty()) {
        // The list was just sorted, so its first entry is the newest. Only the selection is set;
        // title and prompt are filled in by loadSelectedExperimentPrompt().
        selectedSavedExperimentPromptID_ = savedExperimentPrompts_.first().id;
    }
    Q_EMIT stateChanged();
}

void SettingsViewModelLab::runAllDownloaded()
{
    const auto runnable = downloadedRunnableExperimentModels();
    if (runnable.isEmpty()) {
        setExperimentErrorMessage(noRunnableModelMessage);
        return;
    }
    // These models have just passed the same two tests that the called method makes, so it finds
    // none to refuse unless the downloads change in between.
    runModelExperiment(runnable);
}

void SettingsViewModelLab::clearOutput()
{
    resetOutput();
    setExperimentErrorMessage(std::nullopt);
}

void SettingsViewModelLab::clearHistory()
{
    experimentRuns_.clear();
    // The emptied list is stored like any other, so the key stays and holds an empty list.
    persistExperimentRunHistory();
    Q_EMIT runsChanged();
}

bool SettingsViewModelLab::hasRunnableContext() const
{
    // White space does not count: a context of two spaces and a line feed cannot be run.
    return !experimentContext_.trimmed().isEmpty();
}

bool SettingsViewModelLab::canRun() const
{
    if (isRunningExperiment_ || !hasRunnableContext()) {
        return false;
    }
    const auto runnable = downloadedRunnableExperimentModels();
    // The selected kind may be one that is not downloaded or not GGUF, so it has to be looked for
    // among the runnable models.
    return std::any_of(
        runnable.cbegin(), runnable.cend(), [&](const auto& d) { return d.kind == experimentModelKind_; });
}

bool SettingsViewModelLab::canRunAllDownloaded() const
{
    return !isRunningExperiment_ && hasRunnableContext() && !downloadedRunnableExperimentModels().isEmpty();
}

bool SettingsViewModelLab::canClearOutput() const
{
    // A message alone is enough, since clearOutput() removes it along with the text. While a run
    // is writing, nothing can be cleared.
    return !isRunningExperiment_
        && (!experimentOutput_.isEmpty() || !experimentRawOutput_.isEmpty() || experimentErrorMessage_.has_value());
}
