// The download sentence of a model list and the rows built from the model services' states.
#include "App/RuntimeModelInventory.h"
#include "Cleanup/TextCleanupManager.h"
#include "Transcription/SpeechModelCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

// Checks how model rows are built from the state of the model services and how a list of rows
// becomes one download sentence. Rows come about in two ways: speechModelRow and cleanupModelRow
// build one row from a model and its service's state, while rows() takes an Inputs value and lists
// the speech rows before the local ones. The two ways differ in some states, so an expectation for
// one cannot be copied to the other. Tests of rows() keep an InventoryCatalog alive, because its
// engine predicate decides which speech models are listed.
RuntimeModelRow row(const QString& name, RuntimeModelStatus status)
{
    RuntimeModelRow r;
    // The id differs from the name in case, so a sentence made from the id would say "small" and
    // fail the tests.
    r.id = name.toLower();
    r.name = name;
    r.sizeDescription = QStringLiteral("~100 MB");
    r.status = status;
    return r;
}

// Wraps one progress in a list of one row, so a table can vary the progress alone. An empty
// optional stays an empty optional and does not become 0.
std::optional<QString> textFor(std::optional<double> progress)
{
    return RuntimeModelInventory::activeDownloadText(
        { row(QStringLiteral("Small"), RuntimeModelStatus::downloading(progress)) });
}

} // namespace

TEST(RuntimeModelInventory, NoDownloadingRowGivesNoSentence)
{
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText({}), std::nullopt);
    // Loading is the status closest to a download, but nothing is being fetched, so it gives no
    // sentence either.
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText({ row(QStringLiteral("A"), RuntimeModelStatus::loaded()),
                  row(QStringLiteral("B"), RuntimeModelStatus::loading()),
                  row(QStringLiteral("C"), RuntimeModelStatus::notLoaded()),
                  row(QStringLiteral("D"), RuntimeModelStatus::systemManaged()) }),
        std::nullopt);
}

TEST(RuntimeModelInventory, SentenceOfTheDownloadingRow)
{
    // The percentage is cut, not rounded: 0.999 gives 99%, and 100% appears only from 1.0 on. A
    // bare cut of 0.29 × 100 would give 28, so the binary error has to be absorbed first. Values
    // outside the range are clamped (1.7 to 100%, -0.2 to 0%), and a NaN in the row prints as 0%.
    // Only a missing progress changes the wording to "Preparing".
    const struct {
        std::optional<double> progress;
        const char* expected;
    } cases[] = {
        { std::nullopt, "Preparing Small..." },
        { 0.0, "Downloading Small (0%)..." },
        { 0.42, "Downloading Small (42%)..." },
        { 0.29, "Downloading Small (29%)..." }, // 0.29 × 100 is 28.999… in binary
        { 0.999, "Downloading Small (99%)..." },
        { 1.0, "Downloading Small (100%)..." },
        { 1.7, "Downloading Small (100%)..." },
        { -0.2, "Downloading Small (0%)..." },
        { std::numeric_limits<double>::quiet_NaN(), "Downloading Small (0%)..." },
    };
    for (const auto& c : cases) {
        // A missing progress has no number to print, so a failure message shows -1 for it.
        EXPECT_EQ(textFor(c.progress), QString::fromUtf8(c.expected)) << (c.progress ? *c.progress : -1);
    }
}

TEST(RuntimeModelInventory, TheFirstListedDownloadingRowWins)
{
    // The loaded row in front is skipped. Of the two downloads the first in list order counts,
    // whatever its progress: had the last one won, the sentence would be "Preparing Small...".
    const QList<RuntimeModelRow> rows {
        row(QStringLiteral("Loaded"), RuntimeModelStatus::loaded()),
        row(QStringLiteral("Large"), RuntimeModelStatus::downloading(0.8)),
        row(QStringLiteral("Small"), RuntimeModelStatus::downloading(std::nullopt)),
    };
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows), QStringLiteral("Downloading Large (80%)..."));
}

TEST(RuntimeModelInventory, StatusesCompareByCaseAndProgress)
{
    EXPECT_EQ(RuntimeModelStatus::downloading(0.5), RuntimeModelStatus::downloading(0.5));
    EXPECT_EQ(RuntimeModelStatus::downloading(std::nullopt), RuntimeModelStatus::downloading(std::nullopt));
    // Unknown progress and 0 must stay different, since one reads "Preparing" and the other
    // "Downloading ... (0%)".
    EXPECT_NE(RuntimeModelStatus::downloading(std::nullopt), RuntimeModelStatus::downloading(0.0));
    EXPECT_NE(RuntimeModelStatus::downloading(0.5), RuntimeModelStatus::downloading(0.6));
    EXPECT_NE(RuntimeModelStatus::loading(), RuntimeModelStatus::loaded());

    RuntimeModelRow a = row(QStringLiteral("A"), RuntimeModelStatus::downloading(0.5));
    RuntimeModelRow b = a;
    EXPECT_EQ(a, b);
    // One flag is enough to make two rows unequal, even with the same id and status.
    b.allowsDeletion = true;
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.isDownloading());
    // A download of unknown progress is still a download; a test for a present progress value
    // would miss it.
    EXPECT_TRUE(row(QStringLiteral("A"), RuntimeModelStatus::downloading(std::nullopt)).isDownloading());
    EXPECT_FALSE(row(QStringLiteral("A"), RuntimeModelStatus::loading()).isDownloading());
}

TEST(RuntimeModelInventory, SpeechRowsFollowTheModelManager)
{
    // The result is dereferenced at once, so the default model has to be in the catalog.
    const SpeechModelDescriptor small = *SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID());
    // The copy differs from the default model in its name alone, so the last case of the table can
    // only be told apart by comparing names.
    SpeechModelDescriptor other = small;
    other.name = QStringLiteral("another-model");
    using Snapshot = RuntimeModelInventory::SpeechModelManagerSnapshot;

    // A snapshot is filled by position: model name, state, progress, error text. Loading without a
    // progress is plain loading, and with 0.25 it becomes a download. An error offers the download
    // and refuses deletion even when the model is cached, and a missing error text is replaced by
    // a fixed sentence. Deletion is allowed for a cached model that the manager is not loading,
    // holding ready or reporting as failed.
    const struct {
        Snapshot manager;
        const SpeechModelDescriptor* model;
        bool cached;
        RuntimeModelStatus status;
        bool download;
        bool remove;
    } cases[] = {
        { { small.name, ModelManagerState::loading, std::nullopt, std::nullopt }, &small, false,
            RuntimeModelStatus::loading(), false, false },
        { { small.name, ModelManagerState::loading, 0.25, std::nullopt }, &small, false,
            RuntimeModelStatus::downloading(0.25), false, false },
        { { small.name, ModelManagerState::ready, std::nullopt, std::nullopt }, &small, true,
            RuntimeModelStatus::loaded(), false, false },
        { { small.name, ModelManagerState::error, std::nullopt, std::nullopt }, &small, false,
            RuntimeModelStatus::failed(QStringLiteral("The speech model did not load.")), true, false },
        { { small.name, ModelManagerState::error, std::nullopt, QStringLiteral("Connection refused") }, &small, true,
            RuntimeModelStatus::failed(QStringLiteral("Connection refused")), true, false },
        { { small.name, ModelManagerState::idle, std::nullopt, std::nullopt }, &small, true,
            RuntimeModelStatus::notLoaded(), false, true },
        // the manager's state belongs to its current model only
        { { small.name, ModelManagerState::loading, 0.25, std::nullopt }, &other, true, RuntimeModelStatus::notLoaded(),
            false, true },
    };
    for (const auto& c : cases) {
        // The third argument is the selection, which has to reach the row unchanged in every
        // state; the fourth says whether the files are cached.
        const RuntimeModelRow r = RuntimeModelInventory::speechModelRow(*c.model, c.manager, true, c.cached);
        EXPECT_EQ(r.status, c.status) << int(c.manager.state) << " " << c.model->name.toStdString();
        EXPECT_EQ(r.allowsManualDownload, c.download) << int(c.manager.state);
        EXPECT_EQ(r.allowsDeletion, c.remove) << int(c.manager.state);
        EXPECT_EQ(r.id, c.model->name);
        EXPECT_EQ(r.name, c.model->statusName());
        EXPECT_TRUE(r.isSelected);
    }

    SpeechModelDescriptor systemModel = small;
    systemModel.backend = SpeechBackendKind::speechAnalyzer;
    // The manager reports this very name as ready and the model counts as not cached, yet the
    // backend decides: the row is system managed, with neither download nor deletion.
    const RuntimeModelRow managed = RuntimeModelInventory::speechModelRow(
        systemModel, { small.name, ModelManagerState::ready, {}, {} }, false, false);
    EXPECT_EQ(managed.status, RuntimeModelStatus::systemManaged());
    EXPECT_FALSE(managed.allowsManualDownload);
    EXPECT_FALSE(managed.allowsDeletion);
}

TEST(RuntimeModelInventory, LocalModelRowsFollowTheLocalModelService)
{
    const CleanupModelDescriptor compact = TextCleanupManager::compactModel();
    const CleanupModelDescriptor full = TextCleanupManager::recommendedFullModel();
    // The table sets one kind against the other. With equal kinds, a download of the full model
    // would also be one of the compact model, and the second case would contradict the first.
    ASSERT_NE(compact.kind, full.kind);

    // Every case builds the compact model's row. Downloading and loading carry the kind they are
    // about, so a download of the full model leaves this row not loaded and downloadable. Ready
    // carries no kind, so the active kind decides: compact gives loaded, full gives not loaded but
    // deletable. An error shows as not loaded, unlike a speech model's error, which shows as
    // failed.
    const struct {
        CleanupModelState state;
        std::optional<LocalCleanupModelKind> active;
        bool downloaded;
        RuntimeModelStatus status;
        bool download;
        bool remove;
    } cases[] = {
        { CleanupModelState::downloading(compact.kind, 0.42), std::nullopt, false,
            RuntimeModelStatus::downloading(0.42), false, false },
        { CleanupModelState::downloading(full.kind, 0.42), std::nullopt, false, RuntimeModelStatus::notLoaded(), true,
            false },
        { CleanupModelState::loadingModel(compact.kind), std::nullopt, true, RuntimeModelStatus::loading(), false,
            false },
        { CleanupModelState::ready(), compact.kind, true, RuntimeModelStatus::loaded(), false, false },
        { CleanupModelState::ready(), full.kind, true, RuntimeModelStatus::notLoaded(), false, true },
        { CleanupModelState::idle(), std::nullopt, true, RuntimeModelStatus::notLoaded(), false, true },
        { CleanupModelState::error(), std::nullopt, false, RuntimeModelStatus::notLoaded(), true, false },
    };
    for (const auto& c : cases) {
        const RuntimeModelRow r
            = RuntimeModelInventory::cleanupModelRow(compact, c.state, c.active, false, c.downloaded);
        EXPECT_EQ(r.status, c.status) << c.state.description().toStdString();
        EXPECT_EQ(r.allowsManualDownload, c.download) << c.state.description().toStdString();
        EXPECT_EQ(r.allowsDeletion, c.remove) << c.state.description().toStdString();
        // The single-row form uses the raw value of the kind as id, while rows() uses "cleanup-"
        // and the file name. An id of one form must not be looked up among rows of the other.
        EXPECT_EQ(r.id, rawValue(compact.kind));
        EXPECT_EQ(r.name, compact.displayName);
        EXPECT_FALSE(r.isSelected);
    }

    // the rows of a downloading service make the sentence
    const QList<RuntimeModelRow> rows {
        RuntimeModelInventory::cleanupModelRow(
            full, CleanupModelState::downloading(compact.kind, 0.42), std::nullopt, true, false),
        RuntimeModelInventory::cleanupModelRow(
            compact, CleanupModelState::downloading(compact.kind, 0.42), std::nullopt, false, false),
    };
    // The full model's row stands first, but the state names the compact kind, so that row is not
    // loaded and is passed over. The sentence comes from the second row, with 0.42 as 42%.
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows),
        QStringLiteral("Downloading ") + compact.displayName + QStringLiteral(" (42%)..."));
}

namespace {

// Every speech model of the catalog is offered while it lives, so the rows cover each backend.
struct EverySpeechModelOffered {
    EverySpeechModelOffered()
    {
        SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    }
    // The predicate belongs to the catalog, not to this object, so it has to be cleared here or
    // the next test would list models by it.
    ~EverySpeechModelOffered() { SpeechModelCatalog::setEnginePredicate({}); }
};

// The models the row tests name, with every speech model offered.
struct InventoryCatalog : EverySpeechModelOffered {
    // The base class is constructed before these members, so the catalog is read with the
    // predicate already in place.
    QString whisper = SpeechModelCatalog::defaultModelID();
    QString systemModel = QStringLiteral("apple_speech-analyzer");
    CleanupModelDescriptor compact = TextCleanupManager::compactModel();
    CleanupModelDescriptor full = TextCleanupManager::recommendedFullModel();
};

// Returns the first row with the id. The reference points into the given list, so with a temporary
// list it may be used only within the same full expression; keep a copy to use the row longer.
const RuntimeModelRow& rowWithID(const QList<RuntimeModelRow>& rows, const QString& id)
{
    // Static, so that the reference returned for a missing id outlives the call.
    static const RuntimeModelRow missing;
    for (const RuntimeModelRow& r : rows) {
        if (r.id == id) {
            return r;
        }
    }
    // Records the failure and goes on with a blank row. The fatal form, FAIL(), returns without a
    // value and cannot be used in a function that returns one.
    ADD_FAILURE() << "no row " << id.toStdString();
    return missing;
}

// Sets only the two speech model names and leaves every other input at its default. The tests
// count on those defaults meaning that no model is cached, and change single fields from there.
RuntimeModelInventory::Inputs nothingOnDisk()
{
    RuntimeModelInventory::Inputs inputs;
    inputs.selectedSpeechModelName = SpeechModelCatalog::defaultModelID();
    // The manager's state applies to the active model's row only, so with this name a test that
    // sets a state sees it on the default model.
    inputs.activeSpeechModelName = SpeechModelCatalog::defaultModelID();
    return inputs;
}

} // namespace

TEST(RuntimeModelInventory, NothingOnDiskGivesSpeechRowsThenEveryLocalRowNotLoaded)
{
    const InventoryCatalog catalog;
    // Binds the four members in the order of their declaration. A member added to InventoryCatalog
    // has to be added to each of these bindings, or they no longer compile; a data member in its
    // base class would break them too.
    const auto& [whisper, systemModel, compact, full] = catalog;
    const QList<RuntimeModelRow> rows = RuntimeModelInventory::rows(nothingOnDisk());
    const QList<SpeechModelDescriptor> speech = SpeechModelCatalog::availableModels();
    QList<CleanupModelDescriptor> local;
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupModels()) {
        // Repeats the expected filter in catalog order: with nothing on disk, only models with a
        // GGUF runtime get a row.
        if (model.runtime.isGguf()) {
            local << model;
        }
    }
    // Fatal on purpose, because the loops below index into rows by these two sizes.
    ASSERT_EQ(rows.size(), speech.size() + local.size());
    // The number is fixed, so adding a GGUF model to the catalog or taking one away means changing
    // it here.
    ASSERT_EQ(local.size(), 4) << "the repository-form model cannot run here and is not offered";
    for (qsizetype i = 0; i < speech.size(); ++i) {
        const RuntimeModelRow& r = rows[i];
        EXPECT_EQ(r.id, speech[i].name);
        EXPECT_EQ(r.name, speech[i].statusName());
        EXPECT_EQ(r.sizeDescription, speech[i].sizeDescription);
        EXPECT_EQ(r.isSelected, speech[i].name == whisper);
        const bool managed = speech[i].isSystemManaged();
        EXPECT_EQ(r.status, managed ? RuntimeModelStatus::systemManaged() : RuntimeModelStatus::notLoaded())
            << r.id.toStdString();
        // Both flags follow from whether the system manages the model: a managed one has neither,
        // any other has both, although nothing is on disk.
        EXPECT_EQ(r.allowsManualDownload, !managed);
        EXPECT_EQ(r.allowsDeletion, !managed);
    }
    for (qsizetype i = 0; i < local.size(); ++i) {
        // The local rows start right after the last speech row and keep the order of the catalog.
        const RuntimeModelRow& r = rows[speech.size() + i];
        EXPECT_EQ(r.id, QStringLiteral("cleanup-") + local[i].fileName);
        EXPECT_EQ(r.name, local[i].displayName);
        EXPECT_EQ(r.status, RuntimeModelStatus::notLoaded());
        EXPECT_TRUE(r.allowsManualDownload);
        // rows() allows deletion without any file on disk, whereas cleanupModelRow refuses it for
        // a model that is not downloaded.
        EXPECT_TRUE(r.allowsDeletion);
        // the defaults: the compact model cleans up, the full one writes the wiki
        EXPECT_EQ(r.isSelected, local[i].kind == compact.kind || local[i].kind == full.kind) << r.id.toStdString();
    }
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows), std::nullopt);
    // Spells the id out. The loop above builds its ids from the catalog's file names and would not
    // notice if such a name changed.
    EXPECT_TRUE(rowWithID(rows, QStringLiteral("cleanup-Qwen3.5-0.8B-Q4_K_M.gguf")).isSelected);
}

TEST(RuntimeModelInventory, TheSelectedWhisperModelDownloadsThenLoadsOnceItsFilesAreThere)
{
    const InventoryCatalog catalog;
    const auto& [whisper, systemModel, compact, full] = catalog;
    RuntimeModelInventory::Inputs inputs = nothingOnDisk();
    // Loading covers fetching the files as well as reading them. While the selected model is not
    // cached, rows() shows this state as a download.
    inputs.speechModelState = ModelManagerState::loading;
    const SpeechModelDescriptor model = *SpeechModelCatalog::model(whisper);

    inputs.speechDownloadProgress = 0.42;
    QList<RuntimeModelRow> rows = RuntimeModelInventory::rows(inputs);
    EXPECT_EQ(rowWithID(rows, whisper).status, RuntimeModelStatus::downloading(0.42));
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows),
        QStringLiteral("Downloading ") + model.statusName() + QStringLiteral(" (42%)..."));

    inputs.speechDownloadProgress = std::nullopt;
    rows = RuntimeModelInventory::rows(inputs);
    // Without a progress the row remains a download, since the files are still not there, and only
    // the sentence changes to "Preparing". The single-row form gives plain loading for the same
    // manager state.
    EXPECT_EQ(rowWithID(rows, whisper).status, RuntimeModelStatus::downloading(std::nullopt));
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows),
        QStringLiteral("Preparing ") + model.statusName() + QStringLiteral("..."));

    // a progress that is no number reads as unknown, not as 0 %
    inputs.speechDownloadProgress = std::numeric_limits<double>::quiet_NaN();
    rows = RuntimeModelInventory::rows(inputs);
    // rows() turns the NaN into an unknown progress before the sentence is made. That is why it
    // reads "Preparing" here, while a row that holds the NaN itself reads 0%.
    EXPECT_EQ(rowWithID(rows, whisper).status, RuntimeModelStatus::downloading(std::nullopt));
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows),
        QStringLiteral("Preparing ") + model.statusName() + QStringLiteral("..."));

    // The progress stays at 1.0 while the model becomes cached. The files on disk outrank the
    // progress, so the row changes from downloading to loading and the sentence disappears.
    inputs.speechDownloadProgress = 1.0;
    inputs.cachedSpeechModelNames = { whisper };
    rows = RuntimeModelInventory::rows(inputs);
    EXPECT_EQ(rowWithID(rows, whisper).status, RuntimeModelStatus::loading());
    EXPECT_EQ(RuntimeModelInventory::activeDownloadText(rows), std::nullopt);

    // the manager's load is its current model's only; ready, the files on disk say loaded
    inputs.activeSpeechModelName = QStringLiteral("openai_whisper-tiny.en");
    // The manager now works on the tiny model, which is not cached, so the load and its progress
    // of 1.0 move to that row. The default model is cached and no longer the manager's, so it
    // reads loaded.
    rows = RuntimeModelInventory::rows(inputs);
    EXPECT_EQ(rowWithID(rows, whisper).status, RuntimeModelStatus::loaded());
    EXPECT_EQ(rowWithID(rows, QStringLiteral("openai_whisper-tiny.en")).status, RuntimeModelStatus::downloading(1.0));
    inputs.speechModelState = ModelManagerState::ready;
    rows = RuntimeModelInventory::rows(inputs);
    // Ready is not enough for loaded: the tiny model is the manager's current one but has no files
    // in the cache set.
    EXPECT_EQ(rowWithID(rows, QStringLiteral("openai_whisper-tiny.en")).status, RuntimeModelStatus::notLoaded());
    EXPECT_EQ(rowWithID(rows, whisper).status, RuntimeModelStatus::loaded());
}

// A model whose download or load failed is no loaded model, even with a file on disk: its row
// says why and offers the download again; every other row is as before.
TEST(RuntimeModelInventory, TheManagersFailedModelIsFailedWithItsReasonAndOffersTheDownloadAgain)
{
    const InventoryCatalog catalog;
    const auto& [whisper, systemModel, compact, full] = catalog;
    RuntimeModelInventory::Inputs inputs = nothingOnDisk();
    inputs.speechModelState = ModelManagerState::error;
    inputs.speechModelError = QStringLiteral("The server answered with HTTP status 404.");
    QList<RuntimeModelRow> rows = RuntimeModelInventory::rows(inputs);
    // A copy, not a reference, so it does not depend on rows, which is assigned anew below.
    const RuntimeModelRow failed = rowWithID(rows, whisper);
    EXPECT_EQ(failed.status, RuntimeModelStatus::failed(QStringLiteral("The server answered with HTTP status 404.")));
    EXPECT_TRUE(failed.allowsManualDownload);
    EXPECT_FALSE(failed.allowsDeletion);
    // The failure stays with the manager's model and does not spread to another row.
    EXPECT_EQ(rowWithID(rows, QStringLiteral("openai_whisper-tiny.en")).status, RuntimeModelStatus::notLoaded());

    // the damaged file on disk: failed, not loaded
    inputs.cachedSpeechModelNames = { whisper, QStringLiteral("openai_whisper-tiny.en") };
    inputs.speechModelError
        = QStringLiteral("The speech model file failed its size or SHA-256 check: /m/ggml-small.en.bin");
    // Both models are cached now. The error outranks the cache for the manager's own model, while
    // the tiny one is loaded by its files alone. The error text reaches the row whole, path
    // included.
    rows = RuntimeModelInventory::rows(inputs);
    EXPECT_EQ(rowWithID(rows, whisper).status,
        RuntimeModelStatus::failed(
            QStringLiteral("The speech model file failed its size or SHA-256 check: /m/ggml-small.en.bin")));
    EXPECT_EQ(rowWithID(rows, QStringLiteral("openai_whisper-tiny.en")).status, RuntimeModelStatus::loaded());
    // a failure without words still says that it failed
    inputs.speechModelError = QString();
    // An error text that is present but blank gives the same sentence as a missing one does in the
    // table of the single-row form.
    EXPECT_EQ(rowWithID(RuntimeModelInventory::rows(inputs), whisper).status,
        RuntimeModelStatus::failed(QStringLiteral("The speech model did not load.")));

    // the single-row form agrees
    const SpeechModelDescriptor model = *SpeechModelCatalog::model(whisper);
    const RuntimeModelRow single = RuntimeModelInventory::speechModelRow(
        model, { whisper, ModelManagerState::error, std::nullopt, QStringLiteral("Connection refused") }, true, false);
    EXPECT_EQ(single.status, RuntimeModelStatus::failed(QStringLiteral("Connection refused")));
    EXPECT_TRUE(single.allowsManualDownload);

    // loaded again: the failure is gone
    inputs.speechModelState = ModelManagerState::ready;
    inputs.speechModelError.reset();
    // Loaded rests on the cache set filled above as well as on the state; with ready alone the row
    // would say not loaded.
    EXPECT_EQ(rowWithID(RuntimeModelInventory::rows(inputs), whisper).status, RuntimeModelStatus::loaded());
}

TEST(RuntimeModelInventory, TheDesktopsModelDownloadsWhileLoadingAndIsSystemManagedOtherwise)
{
    const InventoryCatalog catalog;
    const auto& [whisper, systemModel, compact, full] = catalog;
    RuntimeModelInventory::Inputs inputs = nothingOnDisk();
    inputs.activeSpeechModelName = systemModel;
    // Cached on purpose: a cached Whisper model would show plain loading in this state, but the
    // system's model still shows a download of unknown progress.
    inputs.cachedSpeechModelNames = { systemModel };
    inputs.speechModelState = ModelManagerState::loading;
    EXPECT_EQ(rowWithID(RuntimeModelInventory::rows(inputs), systemModel).status,
        RuntimeModelStatus::downloading(std::nullopt));
    inputs.speechModelState = ModelManagerState::error;
    // An error of the manager does not turn this row into a failed one, as it would for the
    // default model; it falls back to system managed.
    EXPECT_EQ(rowWithID(RuntimeModelInventory::rows(inputs), systemModel).status, RuntimeModelStatus::systemManaged());
}

TEST(RuntimeModelInventory, LocalRowsFollowTheServicesStateAndTheDisk)
{
    const InventoryCatalog catalog;
    const auto& [whisper, systemModel, compact, full] = catalog;
    const QString compactID = QStringLiteral("cleanup-") + compact.fileName;
    const QString fullID = QStringLiteral("cleanup-") + full.fileName;
    RuntimeModelInventory::Inputs inputs = nothingOnDisk();
    // Only the full model is on disk, and this stays so for every case. The compact row can
    // therefore change through the service's state alone.
    inputs.cachedCleanupKinds = { full.kind };
    // A cached model reads loaded unless the service is loading that very model, so the full row
    // keeps loaded through an error and through the other model's download. Ready does not make
    // the compact row loaded, because its file is missing. An infinite progress becomes an unknown
    // one, as NaN does for speech models.
    const struct {
        CleanupModelState state;
        RuntimeModelStatus compactStatus;
        RuntimeModelStatus fullStatus;
    } cases[] = {
        { CleanupModelState::downloading(compact.kind, 0.42), RuntimeModelStatus::downloading(0.42),
            RuntimeModelStatus::loaded() },
        { CleanupModelState::downloading(compact.kind, std::numeric_limits<double>::infinity()),
            RuntimeModelStatus::downloading(std::nullopt), RuntimeModelStatus::loaded() },
        { CleanupModelState::loadingModel(compact.kind), RuntimeModelStatus::loading(), RuntimeModelStatus::loaded() },
        { CleanupModelState::loadingModel(full.kind), RuntimeModelStatus::notLoaded(), RuntimeModelStatus::loading() },
        { CleanupModelState::ready(), RuntimeModelStatus::notLoaded(), RuntimeModelStatus::loaded() },
        { CleanupModelState::error(), RuntimeModelStatus::notLoaded(), RuntimeModelStatus::loaded() },
    };
    for (const auto& c : cases) {
        inputs.cleanupState = c.state;
        const QList<RuntimeModelRow> rows = RuntimeModelInventory::rows(inputs);
        EXPECT_EQ(rowWithID(rows, compactID).status, c.compactStatus) << c.state.description().toStdString();
        EXPECT_EQ(rowWithID(rows, fullID).status, c.fullStatus) << c.state.description().toStdString();
    }
}

TEST(RuntimeModelInventory, TheCleanupAndTheWikiModelAreBothSelected)
{
    const InventoryCatalog catalog;
    const auto& [whisper, systemModel, compact, full] = catalog;
    RuntimeModelInventory::Inputs inputs = nothingOnDisk();
    inputs.selectedCleanupModelKind = compact.kind;
    // Both choices name the same model, which has one row, so the count below must be 1 and not 2.
    inputs.selectedWikiModelKind = compact.kind;
    qsizetype selectedLocal = 0;
    for (const RuntimeModelRow& r : RuntimeModelInventory::rows(inputs)) {
        // The id check leaves out the speech row, which is selected too and would raise the count
        // to 2.
        selectedLocal += RuntimeModelInventory::isCleanupRowID(r.id) && r.isSelected ? 1 : 0;
    }
    EXPECT_EQ(selectedLocal, 1);

    // This model has no GGUF runtime, so it gets a row only through the cache set in the next
    // line. Without that, the wiki choice would have no row to mark.
    inputs.selectedWikiModelKind = LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx;
    inputs.cachedCleanupKinds = { LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx }; // listed while on disk
    QStringList selected;
    for (const RuntimeModelRow& r : RuntimeModelInventory::rows(inputs)) {
        if (r.isSelected) {
            selected << r.id;
        }
    }
    // Finds the model by its row id and takes the last catalog entry for it; the check of the kind
    // below confirms that this is the right one.
    const auto gemma = RuntimeModelInventory::cleanupModel(
        QStringLiteral("cleanup-") + TextCleanupManager::cleanupModels().last().fileName);
    ASSERT_TRUE(gemma);
    EXPECT_EQ(gemma->kind, LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx);
    // Compares order as well as content: the speech model comes first, then the local models in
    // catalog order.
    EXPECT_EQ(selected,
        (QStringList {
            whisper, QStringLiteral("cleanup-") + compact.fileName, QStringLiteral("cleanup-") + gemma->fileName }));
}

// A model of another platform's engine is listed only while its files are on disk, so that they
// can be removed; it is never offered for download.
TEST(RuntimeModelInventory, AModelThatCannotRunHereIsOfferedOnlyWhileOnDisk)
{
    const InventoryCatalog catalog;
    const auto& [whisper, systemModel, compact, full] = catalog;
    const CleanupModelDescriptor& repositoryModel = TextCleanupManager::cleanupModels().last();
    // The model is picked by its position, so the test stops here if the last entry of the catalog
    // has a GGUF runtime.
    ASSERT_FALSE(repositoryModel.runtime.isGguf());
    const QString id = RuntimeModelInventory::cleanupRowID(repositoryModel);
    RuntimeModelInventory::Inputs inputs = nothingOnDisk();
    // Captures inputs by reference and builds the rows anew on each call, so it sees the cache set
    // as it is at that moment.
    const auto listed = [&] {
        const QList<RuntimeModelRow> rows = RuntimeModelInventory::rows(inputs);
        return std::any_of(rows.begin(), rows.end(), [&](const RuntimeModelRow& r) { return r.id == id; });
    };
    EXPECT_FALSE(listed());
    // Another model's files must not bring this one into the list; its own kind has to be in the
    // set.
    inputs.cachedCleanupKinds = { compact.kind };
    EXPECT_FALSE(listed());
    inputs.cachedCleanupKinds = { repositoryModel.kind };
    ASSERT_TRUE(listed());
    EXPECT_EQ(rowWithID(RuntimeModelInventory::rows(inputs), id).status, RuntimeModelStatus::loaded());
}

TEST(RuntimeModelInventory, CleanupRowIdentifiersFindTheirCatalogEntryAndNothingElse)
{
    // Goes there and back for the whole catalog, including the model that is listed only while on
    // disk.
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupModels()) {
        const auto found = RuntimeModelInventory::cleanupModel(RuntimeModelInventory::cleanupRowID(model));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->kind, model.kind);
    }
    const QString compactFile = TextCleanupManager::compactModel().fileName;
    // Near misses: the file name without the prefix, the prefix alone, one character too many, a
    // capital in the prefix, and a spelling with underscores. They hold the lookup to an exact,
    // case-sensitive match of prefix and file name.
    const QStringList others { compactFile, QStringLiteral("cleanup-"),
        QStringLiteral("cleanup-") + compactFile + QStringLiteral("x"), QStringLiteral("Cleanup-") + compactFile,
        QStringLiteral("cleanup-qwen35_0_8b_q4_k_m") };
    for (const QString& id : others) {
        EXPECT_FALSE(RuntimeModelInventory::cleanupModel(id)) << id.toStdString();
    }
}
