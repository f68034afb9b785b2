// The right sidebar of the main window driven with the real pointer: the tab switch, the
// models tab's key check, its speech and cleanup pickers, and its download and cancel buttons,
// over real services with a models folder of the test's own (a fake language-model engine), an
// in-memory preference store and a fake secret store.
#include "UI/MainWindow/ModelsSidebarView.h"
#include "UI/MainWindow/RightSidebarView.h"

#include "App/AppSettings.h"
#include "App/DownloadProgressText.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/KeychainHelper.h"
#include "Support/AppIdentity.h"
#include "Support/BackgroundWork.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "UI/UsageReportView.h"
#include "UsageStats/UsageStatsStore.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeLocalLanguageModel.h"
#include "support/FakeSecretStore.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadWatchdog.h"
#include "support/ModelFolder.h"
#include "support/PlacedModelFile.h"
#include "support/XTestPointer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStyleHints>
#include <QThreadPool>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;

namespace {

// Replaces the process-wide preference and secret stores, keeps speech models in a temporary
// folder and builds the services on first use. Tests prepare files, the download address and
// settings first, then show a sidebar and drive it. Members are destroyed in reverse order, so the
// settings and services go before the engine and folder they were built over.
struct RightSidebarFixture : testing::Test {
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    // This and the next member are read while the members are initialised, before the constructor
    // body installs the test's own stores, so they hold what the destructor has to put back.
    std::shared_ptr<UserDefaults> previousDefaults = UserDefaults::standard();
    std::shared_ptr<SecretStore> previousStore = KeychainHelper::store();
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    ModelFolder folder;
    FakeLocalLanguageModelEngine engine;
    // where the language models download from (nothing listens by default)
    QString hubAddress = QStringLiteral("http://127.0.0.1:9");
    ModelManager::Environment speechEnvironment;
    std::shared_ptr<TextCleanupManager> cleanup;
    std::shared_ptr<ModelManager> speech;
    std::unique_ptr<UsageStatsStore> usage;
    std::unique_ptr<AppSettings> settings;
    // The names the sidebar asked to download, in order. The callback only records them, so a test
    // can tell one request from two and no speech model is fetched.
    QStringList downloadRequests;

    RightSidebarFixture()
    {
        UserDefaults::setStandard(defaults);
        KeychainHelper::setStore(secrets);
        // Starts from the standard environment and moves just the two model folders, so that no
        // test sees or changes the speech models of the machine.
        speechEnvironment = ModelManager::standardEnvironment();
        speechEnvironment.whisperModelsDirectory = folder.dir.path() + QStringLiteral("/whisper");
        speechEnvironment.toolkitModelsDirectory = folder.dir.path() + QStringLiteral("/toolkit");
    }

    // The real services over the temporary folders; made on first use so a test can place
    // model files first.
    void makeServices()
    {
        // Later calls keep the first services. Whatever these read when they are built, such as
        // `hubAddress` and the pinned files, has to be set before the first sidebar is made.
        if (cleanup) {
            return;
        }
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(hubAddress),
            .engine = engine.engine(),
            .probeTimeLimit = 15s,
            .promptStateDirectory = QString() };
        cleanup = std::make_shared<TextCleanupManager>(defaults, std::nullopt, QHash<LocalCleanupModelKind, bool> {},
            TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
        speech = std::make_shared<ModelManager>(SpeechModelCatalog::defaultModelID(),
            ModelManager::ModelLoadOverride {}, ModelManager::LoadRetryDelayOverride {},
            ModelManager::SpeechAnalyzerBackendFactory {}, speechEnvironment);
        usage = std::make_unique<UsageStatsStore>(defaults);
        // after the local-model service, which stores its selection first
        settings = std::make_unique<AppSettings>(defaults);
    }

    // A speech model's file in place, as a checked download leaves it.
    void placeSpeechModel(const QString& name)
    {
        // A failing ASSERT in this helper ends only the helper. The test goes on with the failure
        // recorded.
        const auto model = SpeechModelCatalog::model(name);
        ASSERT_TRUE(model.has_value()) << name.toStdString();
        // The path comes from the service's own function and the redirected environment, so the
        // file lies exactly where the service will look for it.
        ASSERT_TRUE(placeModelFile(*ModelManager::modelFilePath(*model, speechEnvironment), "model bytes"));
    }
    // Dereferences the lookup, so the name must be one the catalogue knows.
    static QString pickerTitle(const QString& name) { return SpeechModelCatalog::model(name)->pickerTitle; }

    // The same text serves as the catalogue's id, as the stored setting and as the end of the
    // row's object name, so these constants can be passed to row() too.
    const QString tiny = QStringLiteral("openai_whisper-tiny.en");
    const QString small = QStringLiteral("openai_whisper-small");
    // The sidebar shown with the files of `tiny` and `small` in place, `tiny` chosen.
    std::unique_ptr<::RightSidebarView> showWithTwoSpeechModels()
    {
        // The order counts: files before the services that look for them, and the choice before
        // the sidebar is shown, so that the first show finds nothing new to ask for.
        placeSpeechModel(tiny);
        placeSpeechModel(small);
        makeServices();
        settings->setSpeechModel(tiny);
        return showSidebar();
    }

    ~RightSidebarFixture() override
    {
        // Background jobs are let finish and their results delivered while the services and the
        // test's stores still exist. Only then is a load cancelled, which may deliver events of
        // its own.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        if (cleanup) {
            cleanup->cancelActiveLoad();
        }
        drainEvents();
        // Put back last, since work still running until here could read either store.
        KeychainHelper::setStore(previousStore);
        UserDefaults::setStandard(previousDefaults);
    }

    // Builds the sidebar without showing it, for a test that looks at the state before the first
    // show. The sidebar holds plain pointers to the usage store and the settings and a callback
    // into the fixture, so it must not outlive the fixture.
    std::unique_ptr<RightSidebarView> makeSidebar()
    {
        makeServices();
        return std::make_unique<RightSidebarView>(
            cleanup, speech, usage.get(), [this](const QString& name) { downloadRequests.append(name); },
            settings.get());
    }

    std::unique_ptr<RightSidebarView> showSidebar()
    {
        // Made here as well, so a test needs no call of its own before showing a sidebar.
        makeServices();
        auto sidebar = std::make_unique<RightSidebarView>(
            cleanup, speech, usage.get(), [this](const QString& name) { downloadRequests.append(name); },
            settings.get());
        sidebar->resize(320, 900);
        sidebar->show();
        sidebar->raise();
        sidebar->activateWindow();
        // Real clicks land only on a window that is on screen, so the helper returns after the
        // exposure. It is an EXPECT because the function returns a value.
        EXPECT_TRUE(spinUntil([&] { return sidebar->windowHandle() && sidebar->windowHandle()->isExposed(); }));
        drainEvents();
        return sidebar;
    }

    // The 0.8B language model's file served by `server`, which holds all after its first
    // `stallAfter` bytes; the service downloads it from there.
    void serveCompactModel(LocalHttpServer& server, const QByteArray& bytes, qint64 stallAfter)
    {
        LocalHttpServer::Route held;
        held.body = bytes;
        held.stallAfter = stallAfter;
        server.setRoute(QStringLiteral("/files/compact.gguf"), held);
        // Read once when the services are built, so this helper must be called before the first
        // sidebar. The route and the pinned entry must name the same path, or the download would
        // ask for something the server does not have.
        hubAddress = server.baseAddress();
        folder.pin(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, bytes, QStringLiteral("/files/compact.gguf"));
    }

    static void click(QWidget* widget)
    {
        // The widget must survive the wait below. For a control that a rebuild may replace, use
        // clickInModels.
        ASSERT_NE(widget, nullptr);
        drainEvents();
        // Waits out the double-click interval, as two clicks close together would count as a
        // double click. With an interval of 400 ms the wait is 450 ms. The point is taken after
        // it, since the layout may move meanwhile.
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents();
    }

    // A control of the models tab scrolled into view and clicked. A change of what a section shows
    // (a download that starts or ends, the key read when the tab shows) builds that section anew,
    // so the control is looked up again by `find` until the one there is laid out under its own
    // centre, and clicked at once.
    static void clickInModels(QWidget* root, const std::function<QWidget*()>& find)
    {
        auto* scroll = root->findChild<QScrollArea*>(QStringLiteral("modelsScroll"));
        ASSERT_NE(scroll, nullptr);
        drainEvents();
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QPoint point;
        // The point is refreshed on each try and used as soon as a try succeeds. A false result
        // lets the event loop run on, which gives the scroll and the layout time to settle.
        ASSERT_TRUE(spinUntil([&] {
            QWidget* control = find();
            if (control == nullptr || !control->isVisible()) {
                return false;
            }
            scroll->ensureWidgetVisible(control);
            point = control->mapToGlobal(control->rect().center());
            // widgetAt gives the innermost widget, which may be a child of the control, so an
            // ancestor counts too. If something else covers the control, the try fails and nothing
            // is clicked.
            QWidget* under = QApplication::widgetAt(point);
            return under != nullptr && (under == control || control->isAncestorOf(under));
        })) << "the control never stood under its own point";
        clickAt(point);
        xtestpointer::pumpEvents();
    }
    // The button `name` of the row `id`, as the tab shows it now.
    static std::function<QWidget*()> rowButton(QWidget* models, const QString& id, const QString& name)
    {
        // The closure keeps copies of the names but a plain pointer to the tab, so the tab must
        // live as long as it is used. It gives null while the row or its button is not there,
        // which clickInModels takes as not yet ready.
        return [models, id, name]() -> QWidget* {
            LocalModelRow* found = row(models, id);
            return found != nullptr ? found->findChild<QToolButton*>(name) : nullptr;
        };
    }

    // Opens the picker with a click and clicks the entry `text` in its list. The picker goes
    // with the next rebuild, so nothing of it is touched after the second click.
    static void pickEntry(QComboBox* picker, const QString& text)
    {
        ASSERT_NE(picker, nullptr);
        // findText gives -1 for an entry that is not in the list, so the test stops here and does
        // not click at a place that means nothing.
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        click(picker);
        // The list belongs to the picker and can vanish with it, so it is watched through a
        // QPointer and tested for null during the wait.
        QPointer<QAbstractItemView> list = picker->view();
        ASSERT_TRUE(spinUntil([&] { return list && list->isVisible(); }));
        const QModelIndex entry = list->model()->index(index, 0);
        // An entry outside the visible part has no place to click, so it is scrolled in first.
        // visualRect is in viewport coordinates, hence the mapping through the viewport.
        list->scrollTo(entry);
        drainEvents();
        clickAt(list->viewport()->mapToGlobal(list->visualRect(entry).center()));
        xtestpointer::pumpEvents();
    }

    static ModelsSidebarView* modelsTab(const std::unique_ptr<::RightSidebarView>& sidebar)
    {
        // Null when the usage report is the current tab, so tests assert the result.
        return qobject_cast<::ModelsSidebarView*>(sidebar->currentTabView());
    }
    static LocalModelRow* row(QWidget* models, const QString& id)
    {
        // Rows are named after the model, for example "LocalModelRow:qwen35_2b_q4_k_m". A row can
        // be replaced by a rebuild, so look it up again after events have run and do not keep the
        // pointer.
        return models->findChild<LocalModelRow*>(QStringLiteral("LocalModelRow:") + id);
    }

    // Gives an empty string while there is no status label, so a wait can call it at any moment of
    // a rebuild.
    static QString keyStatus(QWidget* root)
    {
        auto* label = root->findChild<QLabel*>(QStringLiteral("claudeKeyStatus"));
        return label ? label->text() : QString();
    }
};

using RightSidebarView = RightSidebarFixture;

TEST_F(RightSidebarView, ARealClickShowsTheUsageReportAndANewSidebarStartsOnModels)
{
    auto sidebar = showSidebar();
    auto* usageButton = sidebar->findChild<QPushButton*>(QStringLiteral("usageTabButton"));
    auto* modelsButton = sidebar->findChild<QPushButton*>(QStringLiteral("modelsTabButton"));
    ASSERT_NE(usageButton, nullptr);
    ASSERT_NE(modelsButton, nullptr);
    EXPECT_EQ(usageButton->text(), QStringLiteral("Usage report"));
    EXPECT_EQ(modelsButton->text(), QStringLiteral("Models"));
    EXPECT_NE(qobject_cast<ModelsSidebarView*>(sidebar->currentTabView()), nullptr);

    click(usageButton);
    // The current tab is recognised by its type, so this passes only once the usage view has
    // really been put in place.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<UsageReportView*>(sidebar->currentTabView()) != nullptr; }));
    EXPECT_TRUE(usageButton->isChecked());
    EXPECT_FALSE(modelsButton->isChecked());
    saveScreenshot(sidebar->grab(), QStringLiteral("RightSidebarView-usage"));

    // The first sidebar is gone before the second is made over the same stores. A tab choice kept
    // in the preferences would therefore show here.
    sidebar.reset();
    auto fresh = showSidebar();
    EXPECT_EQ(fresh->selectedTab(), ::RightSidebarView::Tab::models);
    EXPECT_NE(qobject_cast<ModelsSidebarView*>(fresh->currentTabView()), nullptr);
}

TEST_F(RightSidebarView, TheStoredThemeChangesTheBackground)
{
    // The temporary sidebar lives to the end of this statement, and the colour is a copy. The
    // theme is stored before the second sidebar is built, so this covers a theme read at the
    // start, not one changed under a visible sidebar.
    const QColor plain = showSidebar()->palette().color(QPalette::Window);
    defaults->set(QStringLiteral("appTheme"), QStringLiteral("windows95"));
    auto themed = showSidebar();
    EXPECT_NE(themed->palette().color(QPalette::Window), plain);
    saveScreenshot(themed->grab(), QStringLiteral("RightSidebarView-windows95"));
}

using ModelsSidebarView = RightSidebarFixture;

TEST_F(ModelsSidebarView, RecheckAfterTheStoreGainedAKeyShowsItConfigured)
{
    auto sidebar = showSidebar();
    auto* models = qobject_cast<::ModelsSidebarView*>(sidebar->currentTabView());
    ASSERT_NE(models, nullptr);
    // The fake secret store starts empty, so the tab's first read finds no key and offers the hint
    // as well.
    ASSERT_TRUE(spinUntil([&] { return keyStatus(models) == QStringLiteral("Anthropic API key not set"); }));
    EXPECT_NE(models->findChild<QLabel*>(QStringLiteral("claudeKeyHint")), nullptr);

    // stored by another program: nothing announces it, so only the Re-check finds it
    secrets->items[{ AppIdentity::bundleIdentifier(), QStringLiteral("claudeAPIKey") }] = "sk-test";
    QSignalSpy checked(models, &::ModelsSidebarView::claudeKeyChecked);
    click(models->findChild<QToolButton*>(QStringLiteral("recheckStatusButton")));
    ASSERT_TRUE(spinUntil([&] { return keyStatus(models) == QStringLiteral("Anthropic API key configured"); }));
    // At least 1 and not exactly 1: the click has to count as a refresh, and others are allowed.
    EXPECT_GE(models->refreshTick(), 1);
    EXPECT_EQ(models->findChild<QLabel*>(QStringLiteral("claudeKeyHint")), nullptr);
    auto* sonnet = models->findChild<LocalModelRow*>(QStringLiteral("LocalModelRow:claude-sonnet-4-6"));
    ASSERT_NE(sonnet, nullptr);
    EXPECT_TRUE(sonnet->data().isActive) << "the default backend is the cloud with Sonnet";
    saveScreenshot(sidebar->grab(), QStringLiteral("ModelsSidebarView-key"));
}

TEST_F(ModelsSidebarView, AKeyReadThatFindsWhatTheTabShowsKeepsItsRowsAndAnOpenPicker)
{
    auto sidebar = showWithTwoSpeechModels();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);
    // Stored through KeychainHelper, unlike the direct write in the previous test, so the tab
    // shows the key without a click on Re-check.
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("sk-test"), QStringLiteral("claudeAPIKey"), false));
    ASSERT_TRUE(spinUntil([&] { return keyStatus(models) == QStringLiteral("Anthropic API key configured"); }));
    drainEvents();
    // The QPointer becomes null when the picker is destroyed, which is how a rebuild of the rows
    // is noticed further down.
    QPointer<QComboBox> picker = models->findChild<QComboBox*>(QStringLiteral("speechModelPicker"));
    ASSERT_NE(picker, nullptr);
    click(picker);
    ASSERT_TRUE(spinUntil([&] { return picker && picker->view()->isVisible(); }));

    // the key replaced elsewhere (the settings' key field): read again, it is still there
    QSignalSpy checked(models, &::ModelsSidebarView::claudeKeyChecked);
    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("sk-other"), QStringLiteral("claudeAPIKey"), false));
    // The signal marks the end of the second read. Only after it does an unchanged picker prove
    // anything, since before it the tab had no result to react to.
    ASSERT_TRUE(spinUntil([&] { return checked.count() >= 1; }));
    drainEvents();
    ASSERT_FALSE(picker.isNull()) << "the rows were built anew";
    EXPECT_TRUE(picker->view()->isVisible());
    EXPECT_EQ(keyStatus(models), QStringLiteral("Anthropic API key configured"));
}

TEST_F(ModelsSidebarView, AFileStillToBeVerifiedTurnsDownloadedWhenTheBackgroundCheckEnds)
{
    // Made 4 MiB long, so that checking it takes real work away from the main thread.
    QByteArray content(4 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); ++i) {
        // A repeatable pattern: byte 1 is 7919 % 251 = 138, byte 2 is 25, and the values repeat
        // after 251 bytes. The product reaches about 33 billion, so the index has to stay a 64-bit
        // type.
        content[i] = char(i * 7919 % 251);
    }
    // Placed before the sidebar is made, because making it builds the services over this folder.
    folder.place(LocalCleanupModelKind::qwen35_2b_q4_k_m, content);

    auto sidebar = makeSidebar();
    // Started after the sidebar is built, so the construction itself is not part of the measured
    // gaps.
    MainThreadWatchdog watchdog;
    // Hides the fixture's row() and looks the row up on each call, since the end of the background
    // check may replace it.
    const auto row = [&] {
        return sidebar->currentTabView()->findChild<LocalModelRow*>(QStringLiteral("LocalModelRow:qwen35_2b_q4_k_m"));
    };
    ASSERT_NE(row(), nullptr);
    // Read before the test spins the event loop for the first time, so the row still shows the
    // state from before the check.
    EXPECT_FALSE(row()->data().isDownloaded) << "a file whose digest is not remembered is not read on the main thread";
    EXPECT_NE(row()->findChild<QLabel*>(QStringLiteral("notDownloaded")), nullptr);

    sidebar->resize(320, 900);
    sidebar->show();
    ASSERT_TRUE(spinUntil([&] { return row() && row()->data().isDownloaded; }));
    EXPECT_EQ(row()->findChild<QLabel*>(QStringLiteral("notDownloaded")), nullptr);
    EXPECT_EQ(row()->action(), ModelRowAction::remove);
    // The longest time the main thread went without turning is held to 100 ms. On failure the
    // stack of that gap is printed, which points to the blocking call.
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModelsSidebarView, ASpeechModelPickedByClicksIsAskedForOnceAndShownActive)
{
    auto sidebar = showWithTwoSpeechModels();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);
    auto* picker = models->findChild<QComboBox*>(QStringLiteral("speechModelPicker"));
    ASSERT_NE(picker, nullptr);
    // Only the two models whose files were placed are offered, not the whole catalogue.
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentData().toString(), tiny);
    EXPECT_TRUE(downloadRequests.isEmpty()) << "the first show asks for nothing";

    pickEntry(picker, pickerTitle(small));
    ASSERT_TRUE(spinUntil([&] { return !downloadRequests.isEmpty(); }));
    EXPECT_EQ(settings->speechModel(), small);
    ASSERT_TRUE(spinUntil([&] { return row(models, small) && row(models, small)->data().isActive; }));
    EXPECT_FALSE(row(models, tiny)->data().isActive);
    EXPECT_EQ(row(models, tiny)->action(), ModelRowAction::remove);
    EXPECT_EQ(row(models, small)->action(), ModelRowAction::none) << "the active model offers no remove";
    // Looked up anew, because the picker that was clicked may have been replaced when the choice
    // changed the rows.
    EXPECT_EQ(models->findChild<QComboBox*>(QStringLiteral("speechModelPicker"))->currentData().toString(), small);
    drainEvents();
    // The events are drained first, so that a second request for the same model would have arrived
    // and made the list longer.
    EXPECT_EQ(downloadRequests, QStringList { small });
}

TEST_F(ModelsSidebarView, ASpeechModelChosenElsewhereShowsAndIsAskedForOnlyWhileShown)
{
    auto sidebar = showWithTwoSpeechModels();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);

    // as the settings window writes it
    settings->setSpeechModel(small);
    // Compared without a wait: the request must be made during setSpeechModel itself, while the
    // rows may follow later.
    EXPECT_EQ(downloadRequests, QStringList { small });
    ASSERT_TRUE(spinUntil([&] {
        auto* picker = models->findChild<QComboBox*>(QStringLiteral("speechModelPicker"));
        return picker && picker->currentData().toString() == small && row(models, small)->data().isActive;
    }));
    settings->setSpeechModel(small);
    drainEvents();
    EXPECT_EQ(downloadRequests, QStringList { small }) << "the same value again is no new choice";

    sidebar->hide();
    settings->setSpeechModel(tiny);
    // Gives a request made in error the time to arrive, as the next line expects none.
    drainEvents();
    EXPECT_EQ(downloadRequests, QStringList { small }) << "nothing is asked for while hidden";
    sidebar->show();
    // The choice made while hidden is caught up with when the tab shows again.
    ASSERT_TRUE(spinUntil([&] { return row(models, tiny) && row(models, tiny)->data().isActive; }));
}

TEST_F(ModelsSidebarView, ASpeechRowsDownloadButtonAsksForThatRowsModel)
{
    auto sidebar = showSidebar();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);
    ASSERT_NE(row(models, tiny), nullptr);
    // No file was placed in this test, so the row offers the download.
    EXPECT_EQ(row(models, tiny)->action(), ModelRowAction::download);
    auto* button = row(models, tiny)->findChild<QToolButton*>(QStringLiteral("downloadButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Download model"));
    clickInModels(models, rowButton(models, tiny, QStringLiteral("downloadButton")));
    ASSERT_TRUE(spinUntil([&] { return !downloadRequests.isEmpty(); }));
    drainEvents();
    // Exactly one entry, so one click makes one request, and for the model of this row.
    EXPECT_EQ(downloadRequests, QStringList { tiny });
}

TEST_F(ModelsSidebarView, ALanguageModelsDownloadStartsItsLoadAndCancelClearsTheTask)
{
    LocalHttpServer server;
    // The 20 bytes are repeated 64 times, which makes 1280. The server stops after 100 of them, so
    // the download stays unfinished for as long as the test needs.
    serveCompactModel(server, QByteArray("compact model bytes ").repeated(64), 100);
    auto sidebar = showSidebar();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);
    const QString id = QStringLiteral("qwen35_0_8b_q4_k_m");
    ASSERT_NE(row(models, id), nullptr);
    ASSERT_EQ(row(models, id)->action(), ModelRowAction::download);

    clickInModels(models, rowButton(models, id, QStringLiteral("downloadButton")));
    // A held connection shows that the request has reached the server and the first bytes are out.
    // From here the state cannot run on to its end by itself.
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    EXPECT_TRUE(cleanup->state().isDownloading());
    EXPECT_EQ(cleanup->state().kind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    // The row follows the service's state later, so it has a wait of its own. Only then does the
    // cancel button exist.
    ASSERT_TRUE(spinUntil([&] { return row(models, id) && row(models, id)->action() == ModelRowAction::cancel; }));
    auto* cancel = row(models, id)->findChild<QToolButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->toolTip(), QStringLiteral("Cancel download"));
    EXPECT_NE(row(models, id)->findChild<QLabel*>(QStringLiteral("progressText")), nullptr);
    EXPECT_EQ(row(models, id)->findChild<QLabel*>(QStringLiteral("notDownloaded")), nullptr);
    saveScreenshot(sidebar->grab(), QStringLiteral("ModelsSidebarView-downloading"));

    clickInModels(models, rowButton(models, id, QStringLiteral("cancelButton")));
    // The load first stops being cancellable and then the state returns to idle. The row has to go
    // back to offering a download after that.
    ASSERT_TRUE(spinUntil([&] { return !cleanup->isLoadCancellable(); }));
    ASSERT_TRUE(spinUntil([&] { return cleanup->state().isIdle(); }));
    EXPECT_TRUE(spinUntil([&] { return row(models, id) && row(models, id)->action() == ModelRowAction::download; }));
    // One path and no second entry: the cancelled download was not tried again.
    EXPECT_EQ(server.requestedPaths(), QStringList { QStringLiteral("/files/compact.gguf") });
}

TEST_F(ModelsSidebarView, ADownloadsProgressMovesTheBarOfTheSameRowAndLeavesAnOpenPickerOpen)
{
    // a body the server lets go a little at a time
    QByteArray bytes(256 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 31 % 253);
    }
    LocalHttpServer server;
    // A stall after 0 bytes holds the whole body, so each part of the progress is let go by the
    // test.
    serveCompactModel(server, bytes, 0);
    auto sidebar = showWithTwoSpeechModels();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);
    const QString id = QStringLiteral("qwen35_0_8b_q4_k_m");
    clickInModels(models, rowButton(models, id, QStringLiteral("downloadButton")));
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return row(models, id) && row(models, id)->action() == ModelRowAction::cancel; }));
    drainEvents();
    // Watches this very row object. If a step of the progress built the row anew, the pointer
    // would become null.
    QPointer<LocalModelRow> downloading = row(models, id);
    const auto bar
        = [&] { return downloading ? downloading->findChild<QProgressBar*>(QStringLiteral("progressBar")) : nullptr; };
    ASSERT_NE(bar(), nullptr);
    // The value seen last. The step below refers to it, so after each update the bar has to move
    // beyond the new value.
    int shown = bar()->value();
    // Lets more of the body go until the row's bar moves; also ends when the row is gone.
    const auto nextStep
        = [&] { return server.sendStalledUntil([&] { return !downloading || (bar() && bar()->value() > shown); }); };

    QPointer<QComboBox> picker = models->findChild<QComboBox*>(QStringLiteral("speechModelPicker"));
    ASSERT_NE(picker, nullptr);
    click(picker);
    ASSERT_TRUE(spinUntil([&] { return picker && picker->view()->isVisible(); }));

    for (int n = 1; n <= 5; ++n) {
        // More bytes are let go until the bar rises. The wait also ends when the row is gone, and
        // the check after it tells the two cases apart.
        ASSERT_TRUE(nextStep()) << "step " << n << " never showed";
        drainEvents();
        ASSERT_FALSE(downloading.isNull()) << "step " << n << " built the row anew";
        EXPECT_EQ(row(models, id), downloading.data());
        ASSERT_NE(bar(), nullptr);
        shown = bar()->value();
        ASSERT_FALSE(picker.isNull()) << "step " << n << " built the picker anew";
        EXPECT_TRUE(picker->view()->isVisible()) << "step " << n << " closed the open picker";
    }
    EXPECT_EQ(downloading->action(), ModelRowAction::cancel);
    // The steps moved the one bar and did not add others beside it.
    EXPECT_EQ(downloading->findChildren<QProgressBar*>(QStringLiteral("progressBar")).size(), 1);
    // the bar and its text show the service's own figure
    const auto text = [&] {
        auto* label = downloading ? downloading->findChild<QLabel*>(QStringLiteral("progressText")) : nullptr;
        return label ? label->text() : QString();
    };
    // (the line under the bar: the megabytes of the pinned size, and the time left once known)
    const auto showsTheServicesFigure = [&] {
        // The expected figure is worked out from the service's present state on each try. A
        // fraction of 0.25 must show as 250 on the bar, which counts in thousandths.
        const RowProgress progress = RowProgress::downloading(cleanup->state().progress());
        // Composed without a remaining time, so it is only the beginning of the row's text and is
        // compared with startsWith.
        const QString megabytes = DownloadProgressText::text(
            progress.fraction, TextCleanupManager::compactModel().expectedByteCount, std::nullopt);
        return bar() && progress.fraction && bar()->value() == int(std::lround(*progress.fraction * 1000))
            && text().startsWith(megabytes);
    };
    // Tried until it holds, as the service may be a step ahead of the row at any one moment.
    EXPECT_TRUE(spinUntil(showsTheServicesFigure)) << text().toStdString();
    EXPECT_TRUE(text().contains(QStringLiteral(" MB of "))) << text().toStdString();
    // and the screen shows the bar's fill as far as the figure goes, not only the text beside it
    const auto filledOnScreen = [&] {
        const QPoint corner = bar()->mapToGlobal(QPoint(0, 0));
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, corner.x(), corner.y(), bar()->width(), bar()->height())
                                .toImage();
        // The bar's fill is taken to be the palette's highlight colour, and the pixels of the
        // screen are compared with it.
        const QColor fill = bar()->palette().color(QPalette::Highlight);
        int filled = 0;
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, shot.height() / 2);
            // The comparison gives 0 or 1, which is added to the count. With a fill of (50, 140,
            // 200), a pixel of (60, 150, 210) differs by 30 and counts, while a white one differs
            // by 375 and does not.
            filled += std::abs(pixel.red() - fill.red()) + std::abs(pixel.green() - fill.green())
                    + std::abs(pixel.blue() - fill.blue())
                < 90;
        }
        return filled;
    };
    // For a bar 280 wide at value 250 this is 70 pixels. A third of it, 23, is enough below, and
    // the minimum of 1 keeps an empty bar from passing when the figure is still small.
    const int fillWidth = bar()->value() * bar()->width() / 1000;
    EXPECT_TRUE(spinUntil([&] { return filledOnScreen() >= std::max(1, fillWidth / 3); }))
        << filledOnScreen() << " of " << fillWidth;
    // the screen, so that the picker's open list shows over the tab
    drainEvents();
    xtestpointer::pumpEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Cut to the screen, so that a sidebar reaching past its edge does not ask for pixels that are
    // not there.
    const QRect area = QRect(sidebar->mapToGlobal(QPoint(0, 0)), sidebar->size()) & screen->geometry();
    saveScreenshot(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
        QStringLiteral("ModelsSidebarView-progress-under-open-picker"));

    // the end of the download changes what the row is: it shows the model on disk
    server.releaseStalled();
    // With the rest of the body let go the download ends and the service loads the model through
    // the fake engine, which makes it ready.
    ASSERT_TRUE(spinUntil([&] { return cleanup->isReady(); }));
    ASSERT_TRUE(spinUntil(
        [&] { return row(models, id) && row(models, id)->data().isDownloaded && !row(models, id)->data().progress; }));
    EXPECT_EQ(row(models, id)->findChild<QProgressBar*>(QStringLiteral("progressBar")), nullptr);
}

TEST_F(ModelsSidebarView, TheCleanupPickerStoresTheChoiceAndLoadsIt)
{
    folder.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QByteArray("compact model bytes"));
    folder.place(LocalCleanupModelKind::qwen35_2b_q4_k_m, QByteArray("fast model bytes"));
    auto sidebar = showSidebar();
    auto* models = modelsTab(sidebar);
    ASSERT_NE(models, nullptr);
    // Nothing was chosen in the fresh store, so the service starts with this model.
    ASSERT_EQ(cleanup->selectedCleanupModelKind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    const auto picker = [&] { return models->findChild<QComboBox*>(QStringLiteral("cleanupModelPicker")); };
    // both files are checked in the background before the picker lists them
    ASSERT_TRUE(spinUntil([&] { return picker() && picker()->count() == 2; }));
    // Listing the files loads none of them. The load has to come from the choice made next.
    EXPECT_TRUE(cleanup->state().isIdle());

    // The list is indexed by the enum's value, so its order must match the order of the enum.
    const QString fastTitle
        = TextCleanupManager::cleanupModels()[qsizetype(LocalCleanupModelKind::qwen35_2b_q4_k_m)].displayName;
    pickEntry(picker(), fastTitle);
    ASSERT_TRUE(
        spinUntil([&] { return cleanup->selectedCleanupModelKind() == LocalCleanupModelKind::qwen35_2b_q4_k_m; }));
    // The preference holds the model's name as text, the same text that ends its row's object
    // name.
    EXPECT_EQ(defaults->string(QStringLiteral("selectedCleanupModelKind")),
        std::optional<QString>(QStringLiteral("qwen35_2b_q4_k_m")));
    // and the service loads it at once, as dictation will use it
    ASSERT_TRUE(spinUntil([&] { return cleanup->isReady(); }));
    EXPECT_EQ(cleanup->activeLoadedModelKind(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    // The row may be replaced when the model becomes active, so it is looked up on every try.
    ASSERT_TRUE(spinUntil([&] {
        auto* fast = row(models, QStringLiteral("qwen35_2b_q4_k_m"));
        return fast && fast->data().isActive;
    }));
    EXPECT_FALSE(row(models, QStringLiteral("qwen35_0_8b_q4_k_m"))->data().isActive);
}

} // namespace
