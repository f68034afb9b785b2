// The Models page over an application object of fakes: its pickers, the English-only warning,
// and the inventory's download and removal routed by row identifier.
#include "App/SpeechModelRoad.h"
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/SettingsViewModels.h"

#include "App/AppStateTestRig.h"
#include "App/ChordRoad.h"
#include "App/RuntimeModelInventory.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "UI/Components/ModelInventoryCard.h"
#include "UI/Components/ModelInventoryRow.h"

#include "UI/Components/DownloadProgressView.h"
#include "UI/Components/ModelInventoryStatusIndicator.h"
#include "UI/Components/PieProgressIndicator.h"

#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"
#include "support/LocalHttpServer.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ModelsPageRig : public appstatetest::AppStateRig {
protected:
    ModelsPageRig()
    {
        SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    }
    ~ModelsPageRig() override
    {
        window.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    ::SettingsViewModels& open()
    {
        AppState& app = build();
        page = new ::SettingsViewModels(SettingsWindowServices::of(app));
        window = std::make_unique<LabViewTestWindow>(page, 760);
        EXPECT_TRUE(window->isReady());
        drainEvents();
        return *page;
    }

    // The page in a scroll area as the settings window holds it, over a local-model service that
    // downloads from `hubAddress`.
    ::SettingsViewModels& openScrolling(const QString& hubAddress)
    {
        AppState::Dependencies deps = dependencies();
        TextCleanupManager::Environment environment { .modelsDirectory = models.modelsDirectory(),
            .hub = models.hub(hubAddress),
            .engine = llm.engine(),
            .promptStateDirectory = QString() };
        deps.textCleanupManager
            = std::make_shared<TextCleanupManager>(standard, std::nullopt, QHash<LocalCleanupModelKind, bool> {},
                TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
        return showScrolling(build(std::move(deps)));
    }
    // The page of `app` in a scroll area as the settings window holds it.
    ::SettingsViewModels& showScrolling(AppState& app)
    {
        page = new ::SettingsViewModels(SettingsWindowServices::of(app));
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        scroll->setMinimumHeight(560);
        window = std::make_unique<LabViewTestWindow>(scroll, 760);
        EXPECT_TRUE(window->isReady());
        drainEvents();
        return *page;
    }
    // A control of the scrolling page brought into view and clicked.
    void clickInScroll(QWidget* control)
    {
        ASSERT_NE(control, nullptr);
        scroll->ensureWidgetVisible(control, 0, 40);
        drainEvents();
        ASSERT_TRUE(spinUntil([&] {
            const QPoint centre = control->mapToGlobal(control->rect().center());
            QWidget* under = QApplication::widgetAt(centre);
            return under == control || control->isAncestorOf(under);
        })) << "the control never stood under its own centre";
        clickAt(control->mapToGlobal(control->rect().center()));
        xtestpointer::pumpEvents();
    }

    // The page over a speech model manager that downloads `model` from `hubAddress`, where the
    // catalog pins the file "/files/model.bin" to `body`'s size and digest.
    ::SettingsViewModels& openDownloading(const QString& hubAddress, const QString& model, const QByteArray& body)
    {
        return openDownloading(
            hubAddress, model, QJsonObject { { model, pinned(QStringLiteral("/files/model.bin"), body) } });
    }
    // The catalog entry of a file at `url` pinned to `body`'s size and digest.
    static QJsonObject pinned(const QString& url, const QByteArray& body)
    {
        return QJsonObject { { QStringLiteral("url"), url }, { QStringLiteral("byteCount"), body.size() },
            { QStringLiteral("sha256"),
                QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()) } };
    }
    // The same over the catalog entries `entries`, the manager holding `model`.
    ::SettingsViewModels& openDownloading(const QString& hubAddress, const QString& model, const QJsonObject& entries)
    {
        speech = speechEnvironment();
        speech.hub.hubAddress = hubAddress;
        speech.hub.catalogOverrideFile = home.filePath(QStringLiteral("catalog.json"));
        QFile catalog(speech.hub.catalogOverrideFile);
        EXPECT_TRUE(catalog.open(QIODevice::WriteOnly));
        catalog.write(QJsonDocument(entries).toJson());
        catalog.close();
        AppState::Dependencies deps = dependencies();
        deps.modelManager = managerOnEngine(model, speech, std::make_shared<FakeWhisperRecognizer>());
        return showScrolling(build(std::move(deps)));
    }
    // The row's view, once it shows a status of this case.
    template <class Case> ModelInventoryRow* rowShowing(const QString& id)
    {
        ModelInventoryRow* shown = nullptr;
        EXPECT_TRUE(spinUntil(
            [&] {
                shown = page->inventory()->rowView(id);
                return shown != nullptr && shown->row().status.is<Case>();
            },
            std::chrono::seconds(20)))
            << "the row never showed the status; it shows "
            << (shown ? shown->statusLabel()->text().toStdString() : std::string("no row"));
        drainEvents();
        return shown;
    }

    // Opens a picker of the scrolling page with a click and clicks the entry showing `text`.
    void pickInScroll(QComboBox* picker, const QString& text)
    {
        clickInScroll(picker);
        ASSERT_TRUE(spinUntil([&] { return picker->view()->isVisible(); })) << "the picker's list did not open";
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        QAbstractItemView* list = picker->view();
        const QModelIndex entry = list->model()->index(index, 0);
        list->scrollTo(entry);
        drainEvents();
        clickAt(list->viewport()->mapToGlobal(list->visualRect(entry).center()));
        ASSERT_TRUE(spinUntil([&] { return !list->isVisible(); }));
    }

    static RuntimeModelRow rowWithID(const QString& id)
    {
        RuntimeModelRow row;
        row.id = id;
        return row;
    }

    ::SettingsViewModels* page = nullptr;
    QScrollArea* scroll = nullptr;
    ModelManager::Environment speech;
    std::unique_ptr<LabViewTestWindow> window;
};

// The suite is named after the type; inside the tests the type itself is ::SettingsViewModels.
using SettingsViewModels = ModelsPageRig;

TEST_F(SettingsViewModels, ThePickersListTheirModelsAndTheInventoryEveryRow)
{
    ::SettingsViewModels& shown = open();
    EXPECT_EQ(shown.speechModelPicker()->count(), SpeechModelCatalog::availableModels().size());
    EXPECT_EQ(shown.speechModelPicker()->currentData().toString(), SpeechModelCatalog::defaultModelID());
    EXPECT_EQ(shown.speechModelPicker()->currentText(),
        SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID())->pickerLabel());
    ASSERT_EQ(shown.cleanupModelPicker()->count(), 4) << "the repository-form model is no cleanup model";
    ASSERT_EQ(shown.wikiModelPicker()->count(), 4) << "the repository-form model cannot run here";
    for (int i = 0; i < shown.wikiModelPicker()->count(); ++i) {
        EXPECT_NE(shown.wikiModelPicker()->itemText(i), TextCleanupManager::cleanupModels().last().displayName);
    }
    EXPECT_EQ(shown.cleanupModelPicker()->currentData().toString(), QStringLiteral("qwen35_0_8b_q4_k_m"));
    EXPECT_EQ(shown.wikiModelPicker()->currentData().toString(), QStringLiteral("qwen35_4b_q4_k_m"));
    EXPECT_EQ(shown.languagePicker()->count(), 14);
    EXPECT_EQ(shown.languagePicker()->currentData().toString(), QStringLiteral("auto"));
    EXPECT_EQ(shown.inventory()->rows(), shown.modelRows());
    EXPECT_EQ(shown.inventory()->rowViews().size(), SpeechModelCatalog::availableModels().size() + 4);
    EXPECT_FALSE(shown.downloadLine()->isVisible()) << "nothing downloads";
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-models")));
}

// MLX is another platform's engine: the page neither offers its models nor speaks of them.
TEST_F(SettingsViewModels, TheWikiModelCardOffersNothingThatCannotRunHere)
{
    ::SettingsViewModels& shown = open();
    auto* caption = shown.findChild<QLabel*>(QStringLiteral("wikiModelCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(),
        QStringLiteral("2vo Vorez generation can use a larger downloaded local model than live dictation cleanup."));
    for (const RuntimeModelRow& row : shown.inventory()->rows()) {
        EXPECT_FALSE(row.name.contains(QStringLiteral("MLX"))) << row.name.toStdString();
    }
}

TEST_F(SettingsViewModels, TheAutomaticLanguageIsNamedAfterTheModel)
{
    EXPECT_EQ(::SettingsViewModels::languageEntries(QStringLiteral("apple_speech-analyzer")).first(),
        qMakePair(QStringLiteral("System language"), QStringLiteral("auto")));
    for (const char* model : { "openai_whisper-small.en", "toolkit_parakeet-v3", "no-such-model" }) {
        EXPECT_EQ(::SettingsViewModels::languageEntries(QString::fromUtf8(model)).first(),
            qMakePair(QStringLiteral("Auto-detect"), QStringLiteral("auto")))
            << model;
    }
    const auto entries = ::SettingsViewModels::languageEntries(QStringLiteral("openai_whisper-small"));
    QStringList values;
    for (const auto& entry : entries) {
        values << entry.second;
    }
    EXPECT_EQ(
        values, (QStringList { "auto", "en", "es", "fr", "de", "pt", "it", "nl", "zh", "ja", "ko", "ru", "ar", "hi" }));
}

TEST_F(SettingsViewModels, TheEnglishOnlyWarningShowsForAnotherLanguageWithAnEnglishModel)
{
    const struct {
        const char* language;
        const char* model;
        bool shown;
    } cases[] = {
        { "fr", "openai_whisper-small.en", true },
        { "de", "openai_whisper-tiny.en", true },
        { "auto", "openai_whisper-small.en", false },
        { "en", "openai_whisper-small.en", false },
        { "fr", "openai_whisper-small", false },
        { "fr", "toolkit_parakeet-v3", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            ::SettingsViewModels::showsEnglishOnlyWarning(QString::fromUtf8(c.language), QString::fromUtf8(c.model)),
            c.shown)
            << c.language << " " << c.model;
    }

    ::SettingsViewModels& shown = open();
    EXPECT_FALSE(shown.englishOnlyWarning()->isVisible());
    ASSERT_TRUE(pickComboEntry(shown.languagePicker(), QStringLiteral("French")));
    ASSERT_TRUE(spinUntil([&] { return shown.englishOnlyWarning()->isVisible(); }));
    EXPECT_EQ(standard->string(QStringLiteral("preferredLanguage")), QStringLiteral("fr"));
    QLabel* text = shown.englishOnlyWarningLabel();
    EXPECT_EQ(text->textFormat(), Qt::RichText);
    EXPECT_TRUE(text->text().contains(QStringLiteral("<b>Multilingual</b>")));
    EXPECT_TRUE(text->text().contains(QStringLiteral("<b>Parakeet v3</b>")));
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("settings-models-english-only-warning")));
    ASSERT_TRUE(pickComboEntry(shown.languagePicker(), QStringLiteral("English")));
    ASSERT_TRUE(spinUntil([&] { return !shown.englishOnlyWarning()->isVisible(); }));
}

TEST_F(SettingsViewModels, ClickingACleanupModelStoresItAndLoadsItOnce)
{
    const CleanupModelDescriptor full = TextCleanupManager::recommendedFullModel();
    const QString path = models.place(full.kind, QByteArray("full model ").repeated(40));
    ::SettingsViewModels& shown = open();
    ASSERT_TRUE(llm.createdPaths().empty());
    ASSERT_TRUE(pickComboEntry(shown.cleanupModelPicker(), full.displayName));
    ASSERT_TRUE(spinUntil([&] { return !llm.createdPaths().empty(); })) << "the chosen model loads";
    EXPECT_EQ(standard->string(QStringLiteral("selectedCleanupModelKind")), rawValue(full.kind));
    EXPECT_EQ(appState->textCleanupManager().selectedCleanupModelKind(), full.kind);
    xtestpointer::pumpEvents(200);
    EXPECT_EQ(llm.createdPaths(), std::vector<QString> { path }) << "once";
    ASSERT_TRUE(spinUntil([&] { return appState->textCleanupManager().state().isReady(); }));
}

TEST_F(SettingsViewModels, DownloadAndRemoveGoByTheRowsIdentifier)
{
    const CleanupModelDescriptor compact = TextCleanupManager::compactModel();
    const CleanupModelDescriptor full = TextCleanupManager::recommendedFullModel();
    const QString path = models.place(compact.kind, QByteArray("compact model ").repeated(40));
    const QString fullPath = models.place(full.kind, QByteArray("full model ").repeated(40));
    ::SettingsViewModels& shown = open();

    // identifiers of no catalog entry do nothing
    for (const QString& id : { QStringLiteral("no-such-model"), QStringLiteral("cleanup-no-such-file.gguf") }) {
        shown.downloadModel(rowWithID(id));
        shown.offloadModel(rowWithID(id));
    }
    drainEvents();
    EXPECT_EQ(appState->settings().speechModel(), SpeechModelCatalog::defaultModelID());
    EXPECT_NE(standard->string(QStringLiteral("speechModel")), QStringLiteral("no-such-model"));
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(llm.createdPaths().empty());

    // a speech download makes the model the selected one and loads it
    shown.downloadModel(rowWithID(QStringLiteral("openai_whisper-tiny.en")));
    EXPECT_EQ(standard->string(QStringLiteral("speechModel")), QStringLiteral("openai_whisper-tiny.en"));
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    EXPECT_EQ(loads.front().name, QStringLiteral("openai_whisper-tiny.en"));
    EXPECT_EQ(shown.speechModelPicker()->currentData().toString(), QStringLiteral("openai_whisper-tiny.en"));

    // a local download loads the kind without selecting it
    shown.downloadModel(rowWithID(RuntimeModelInventory::cleanupRowID(full)));
    ASSERT_TRUE(spinUntil([&] { return !llm.createdPaths().empty(); }));
    EXPECT_EQ(llm.createdPaths().front(), fullPath);
    EXPECT_EQ(appState->textCleanupManager().selectedCleanupModelKind(), compact.kind);

    // a local removal takes the file away and the row follows
    ASSERT_TRUE(spinUntil([&] { return appState->textCleanupManager().state().isReady(); }));
    shown.offloadModel(rowWithID(RuntimeModelInventory::cleanupRowID(compact)));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(fullPath));
    ASSERT_TRUE(spinUntil([&] {
        ModelInventoryRow* row = shown.inventory()->rowView(RuntimeModelInventory::cleanupRowID(compact));
        return row != nullptr && row->row().status == RuntimeModelStatus::notLoaded();
    }));
}

// A download seen on the page: each step moves the wedge and the line of the same row (a click
// aimed at it lands on it), and an open picker stays open.
TEST_F(SettingsViewModels, ADownloadsStepsMoveTheSameRowAndLeaveAnOpenPickerOpen)
{
    // a body the server lets go a little at a time
    QByteArray bytes(256 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 31 % 253);
    }
    const CleanupModelDescriptor compact = TextCleanupManager::compactModel();
    LocalHttpServer server;
    LocalHttpServer::Route held;
    held.body = bytes;
    held.stallAfter = 0;
    server.setRoute(QStringLiteral("/files/compact.gguf"), held);
    models.pin(compact.kind, bytes, QStringLiteral("/files/compact.gguf"));
    ::SettingsViewModels& shown = openScrolling(server.baseAddress());
    const QString id = RuntimeModelInventory::cleanupRowID(compact);

    QPointer<ModelInventoryRow> row = shown.inventory()->rowView(id);
    ASSERT_NE(row, nullptr);
    clickInScroll(row->downloadButton());
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    ASSERT_TRUE(spinUntil(
        [&] { return shown.inventory()->rowView(id) && shown.inventory()->rowView(id)->row().isDownloading(); }));
    drainEvents();
    row = shown.inventory()->rowView(id);
    QPointer<PieProgressIndicator> wedge = row->statusIndicator()->wedge();
    ASSERT_NE(wedge, nullptr);

    const auto progress = [&] { return row ? row->row().status.progress().value_or(0) : 0.0; };
    double shownStep = progress();
    // Lets more of the body go until the row shows a further step; also ends when the row goes.
    const auto nextStep = [&] { return server.sendStalledUntil([&] { return !row || progress() > shownStep; }); };

    // the picker just above the models, opened with the downloading row in view
    scroll->ensureWidgetVisible(row, 0, 40);
    QPointer<QComboBox> picker = shown.wikiModelPicker();
    clickInScroll(picker);
    ASSERT_TRUE(spinUntil([&] { return picker && picker->view()->isVisible(); }));
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(nextStep()) << "step " << n << " never showed";
        drainEvents();
        ASSERT_FALSE(row.isNull()) << "step " << n << " made the row anew";
        EXPECT_EQ(shown.inventory()->rowView(id), row.data());
        EXPECT_EQ(row->statusIndicator()->wedge(), wedge.data()) << "step " << n;
        shownStep = progress();
        EXPECT_TRUE(picker->view()->isVisible()) << "step " << n << " closed the open picker";
    }
    // the row shows the service's own figure, on its line and in its wedge
    const auto showsTheServicesRow = [&] {
        for (const RuntimeModelRow& now : shown.modelRows()) {
            if (now.id == id) {
                return row && row->row() == now && row->statusLabel()->text() == now.status.statusText() && wedge
                    && wedge->progress() == now.status.progress();
            }
        }
        return false;
    };
    EXPECT_TRUE(spinUntil(showsTheServicesRow)) << row->statusLabel()->text().toStdString();
    EXPECT_NE(row->statusLabel()->text(), QStringLiteral("Downloading 0%"));
    EXPECT_TRUE(row->statusLabel()->text().startsWith(QStringLiteral("Downloading ")))
        << row->statusLabel()->text().toStdString();
    EXPECT_FALSE(wedge->isSpinning());
    EXPECT_TRUE(shown.downloadLine()->isVisible());
    // the screen, with the picker's open list over the page
    drainEvents();
    xtestpointer::pumpEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area
        = QRect(window->window()->mapToGlobal(QPoint(0, 0)), window->window()->size()) & screen->geometry();
    saveScreenshot(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
        QStringLiteral("settings-models-download-under-open-picker"));
    saveScreenshot(shown.inventory()->grab(), QStringLiteral("settings-models-download-step"));

    // the end of the download changes what the row is: the model is on disk
    server.releaseStalled();
    ASSERT_TRUE(spinUntil([&] {
        ModelInventoryRow* now = shown.inventory()->rowView(id);
        return now != nullptr && !now->row().isDownloading();
    }));
    EXPECT_EQ(shown.inventory()->rowView(id)->statusIndicator()->wedge(), nullptr);
}

// A download that fails says why on its row, in the failure's own words, and offers Retry; a
// retry against a hub that now serves the file loads the model.
TEST_F(SettingsViewModels, AFailedDownloadShowsItsReasonOnTheRowAndRetryDownloadsAgain)
{
    const QByteArray body = QByteArray("tiny model weights ").repeated(500);
    const QString id = QStringLiteral("openai_whisper-tiny.en");
    const struct {
        const char* name;
        std::optional<LocalHttpServer::Route> route; // none: the hub's port is closed
        QString reason;
    } cases[] = {
        { "refused", std::nullopt, QStringLiteral("Connection refused") },
        { "404", LocalHttpServer::Route::reply(404, "Not Found"),
            QStringLiteral("The server answered with HTTP status 404.") },
        { "wrong digest", LocalHttpServer::Route::reply(200, QByteArray(body.size(), 'g')),
            QStringLiteral("The downloaded model file failed its size or SHA-256 check.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hub = std::make_unique<LocalHttpServer>();
        const QString address = hub->baseAddress();
        if (c.route) {
            hub->setRoute(QStringLiteral("/files/model.bin"), *c.route);
        } else {
            hub.reset(); // nothing listens there any more
        }
        ::SettingsViewModels& shown = openDownloading(address, id, body);
        ModelInventoryRow* row = shown.inventory()->rowView(id);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->downloadButton(), nullptr);
        clickInScroll(row->downloadButton());
        row = rowShowing<RuntimeModelStatus::Failed>(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->statusLabel()->text(), QStringLiteral("Failed: ") + c.reason);
        EXPECT_TRUE(row->statusLabel()->isVisible());
        ASSERT_NE(row->retryButton(), nullptr);
        EXPECT_TRUE(row->retryButton()->isVisible());
        EXPECT_EQ(row->statusIndicator()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        scroll->ensureWidgetVisible(row, 0, 40);
        drainEvents();
        saveScreenshot(window->window()->grab(),
            QStringLiteral("settings-models-download-failed-") + QString::fromUtf8(c.name).replace(' ', '-'));

        if (hub) {
            // the hub serves the file now: Retry downloads and loads it
            hub->setRoute(QStringLiteral("/files/model.bin"), LocalHttpServer::Route::reply(200, body));
            clickInScroll(row->retryButton());
            row = rowShowing<RuntimeModelStatus::Loaded>(id);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->retryButton(), nullptr);
            EXPECT_EQ(appState->modelManager().state(), ModelManagerState::ready);
            EXPECT_EQ(hub->requestedPaths().size(), 2);
        } else {
            // tried again: the same reason, still with Retry
            int attempts = 0;
            QObject::connect(&appState->modelManager(), &ModelManager::stateChanged, page,
                [&] { attempts += appState->modelManager().state() == ModelManagerState::loading ? 1 : 0; });
            clickInScroll(row->retryButton());
            ASSERT_TRUE(
                spinUntil([&] { return attempts == 1 && appState->modelManager().state() == ModelManagerState::error; },
                    std::chrono::seconds(20)));
            row = rowShowing<RuntimeModelStatus::Failed>(id);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->statusLabel()->text(), QStringLiteral("Failed: ") + c.reason);
            EXPECT_NE(row->retryButton(), nullptr);
        }
        window.reset();
        appState.reset();
        drainEvents();
        QDir(speech.whisperModelsDirectory).removeRecursively();
    }
}

// A model file replaced by garbage of its size: it does not load, so its row says it failed and
// why, never "Loaded"; Retry downloads the file afresh and the model loads.
TEST_F(SettingsViewModels, ADamagedModelFileIsShownFailedAndRetryDownloadsItAgain)
{
    const QByteArray body = QByteArray("small model weights ").repeated(700);
    const QString id = SpeechModelCatalog::defaultModelID();
    LocalHttpServer hub;
    hub.setRoute(QStringLiteral("/files/model.bin"), LocalHttpServer::Route::reply(200, body));
    openDownloading(hub.baseAddress(), id, body);
    const auto path = ModelManager::modelFilePath(*SpeechModelCatalog::model(id), speech);
    ASSERT_TRUE(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*path).path()));
    {
        QFile garbage(*path);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(body.size(), '\x7f'));
    }
    auto load = appState->speechModel().loadSpeechModel(id);
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_EQ(appState->modelManager().state(), ModelManagerState::error);
    ModelInventoryRow* row = rowShowing<RuntimeModelStatus::Failed>(id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->statusLabel()->text().startsWith(
        QStringLiteral("Failed: The speech model file failed its size or SHA-256 check")))
        << row->statusLabel()->text().toStdString();
    EXPECT_FALSE(row->statusLabel()->text().contains(QStringLiteral("Loaded")));
    ASSERT_NE(row->retryButton(), nullptr);
    scroll->ensureWidgetVisible(row, 0, 40);
    drainEvents();
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-models-damaged-model-failed"));

    clickInScroll(row->retryButton());
    row = rowShowing<RuntimeModelStatus::Loaded>(id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(appState->modelManager().state(), ModelManagerState::ready);
    EXPECT_EQ(hub.requestedPaths(), QStringList { QStringLiteral("/files/model.bin") }) << "downloaded afresh";
    QFile loaded(*path);
    ASSERT_TRUE(loaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(loaded.readAll(), body);
}

// A download's row shows a bar, the megabytes that came of the whole, and once the rate is known
// the time left.
TEST_F(SettingsViewModels, ADownloadShowsABarWithTheMegabytesAndTheTimeLeft)
{
    QByteArray body(3'000'000, '\0');
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = char(i * 7 % 251);
    }
    const QString id = QStringLiteral("openai_whisper-tiny.en");
    LocalHttpServer hub;
    LocalHttpServer::Route held = LocalHttpServer::Route::reply(200, body);
    held.stallAfter = 0;
    hub.setRoute(QStringLiteral("/files/model.bin"), held);
    ::SettingsViewModels& shown = openDownloading(hub.baseAddress(), id, body);
    clickInScroll(shown.inventory()->rowView(id)->downloadButton());
    ASSERT_TRUE(spinUntil([&] { return hub.stalledConnections() == 1; }));
    QPointer<ModelInventoryRow> row = rowShowing<RuntimeModelStatus::Downloading>(id);
    ASSERT_FALSE(row.isNull());
    const auto detail = [&] {
        ModelInventoryRow* now = shown.inventory()->rowView(id);
        return now ? now->downloadProgress()->detail()->text() : QString();
    };
    ASSERT_TRUE(hub.sendStalledUntil([&] { return detail().startsWith(QStringLiteral("1 MB of 3 MB")); }, 20'000, 40))
        << detail().toStdString();
    row = shown.inventory()->rowView(id);
    EXPECT_TRUE(row->downloadProgress()->isVisible());
    EXPECT_TRUE(row->downloadProgress()->bar()->isVisible());
    EXPECT_GT(row->downloadProgress()->bar()->value(), 160) << "a sixth of the file or more";
    // more comes over a few seconds: the rate is known, and so is the time left
    ASSERT_TRUE(hub.sendStalledUntil([&] { return detail().contains(QStringLiteral("left")); }, 20'000, 250))
        << detail().toStdString();
    EXPECT_TRUE(detail().contains(QStringLiteral(" MB of 3 MB, "))) << detail().toStdString();
    scroll->ensureWidgetVisible(row, 0, 40);
    drainEvents();
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-models-download-bar"));
    hub.releaseStalled();
    ASSERT_NE(rowShowing<RuntimeModelStatus::Loaded>(id), nullptr);
}

// A switch to a model the hub does not have, then back to the model on disk, both by the picker:
// the model that loads takes the failure's error away (the status and the menu's line), and the
// chord records again.
TEST_F(SettingsViewModels, SwitchingBackAfterAFailedSwitchClearsTheErrorAndTheChordRecords)
{
    const QByteArray body = QByteArray("small model weights ").repeated(700);
    const QString small = SpeechModelCatalog::defaultModelID();
    const QString multilingual = QStringLiteral("openai_whisper-small");
    LocalHttpServer hub;
    hub.setRoute(QStringLiteral("/files/model.bin"), LocalHttpServer::Route::reply(200, body));
    hub.setRoute(QStringLiteral("/files/multilingual.bin"), LocalHttpServer::Route::reply(404, "Not Found"));
    ::SettingsViewModels& shown = openDownloading(hub.baseAddress(), small,
        QJsonObject { { small, pinned(QStringLiteral("/files/model.bin"), body) },
            { multilingual, QJsonObject { { QStringLiteral("url"), QStringLiteral("/files/multilingual.bin") } } } });
    appState->settings().setCleanupEnabled(false);
    auto start = appState->speechModel().loadSpeechModel(small);
    ASSERT_TRUE(spinUntil([&] { return start.isFinished(); }, std::chrono::seconds(20)));
    appState->chords().startHotkeyMonitor();
    ASSERT_EQ(appState->status(), AppStatus::ready);

    pickInScroll(shown.speechModelPicker(), SpeechModelCatalog::model(multilingual)->pickerLabel());
    ModelInventoryRow* failed = rowShowing<RuntimeModelStatus::Failed>(multilingual);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->statusLabel()->text(), QStringLiteral("Failed: The server answered with HTTP status 404."));
    ASSERT_TRUE(spinUntil([&] { return appState->status() == AppStatus::error; }));
    EXPECT_EQ(appState->errorMessage(), QStringLiteral("The server answered with HTTP status 404."));

    pickInScroll(shown.speechModelPicker(), SpeechModelCatalog::model(small)->pickerLabel());
    ASSERT_NE(rowShowing<RuntimeModelStatus::Loaded>(small), nullptr);
    ASSERT_TRUE(spinUntil([&] { return appState->modelManager().isReady(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(spinUntil([&] { return appState->status() == AppStatus::ready; }))
        << rawValue(appState->status()).toStdString();
    EXPECT_EQ(appState->errorMessage(), std::nullopt) << "a stale error line stays in the menu";
    EXPECT_EQ(shown.inventory()->rowView(multilingual)->row().status, RuntimeModelStatus::notLoaded());
    saveScreenshot(window->window()->grab(), QStringLiteral("settings-models-switched-back-after-failure"));

    hotkeyMonitor->onPushToTalkStart();
    EXPECT_TRUE(spinUntil([&] { return appState->isRecording(); }, std::chrono::seconds(5)))
        << "the chord does nothing";
    hotkeyMonitor->onPushToTalkStop();
    ASSERT_TRUE(spinUntil([&] { return !appState->pipelineOwner().has_value(); }, std::chrono::seconds(10)));
}

} // namespace
