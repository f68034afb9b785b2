// The right sidebar of the main window driven with the real pointer: the tab switch, the
// models tab's key check and its local-model download, over real services with an empty models
// folder, an in-memory preference store and a fake secret store.
#include "UI/MeetingTranscriptWindow/ModelsSidebarView.h"
#include "UI/MeetingTranscriptWindow/RightSidebarView.h"

#include "Cleanup/TextCleanupManager.h"
#include "QA/KeychainHelper.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "UI/UsageReportView.h"
#include "UsageStats/UsageStatsStore.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeSecretStore.h"
#include "support/MainThreadWatchdog.h"
#include "support/ModelFolder.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QThreadPool>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct RightSidebarFixture : testing::Test {
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::shared_ptr<UserDefaults> previousDefaults = UserDefaults::standard();
    std::shared_ptr<SecretStore> previousStore = KeychainHelper::store();
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    ModelFolder folder;
    std::shared_ptr<TextCleanupManager> cleanup;
    std::shared_ptr<ModelManager> speech;
    std::unique_ptr<UsageStatsStore> usage;
    QStringList downloadRequests;

    RightSidebarFixture()
    {
        UserDefaults::setStandard(defaults);
        KeychainHelper::setStore(secrets);
    }

    // The real services over the temporary folders; made on first use so a test can place
    // model files first.
    void makeServices()
    {
        if (cleanup) {
            return;
        }
        TextCleanupManager::Environment environment{folder.modelsDirectory(), folder.hub(), TextCleanupManager::defaultEngine(), 15s};
        cleanup = std::make_shared<TextCleanupManager>(defaults, std::nullopt, QHash<LocalCleanupModelKind, bool>{},
                                                       TextCleanupManager::ProbeExecutionOverride{}, std::function<void()>{}, environment);
        auto speechEnvironment = ModelManager::standardEnvironment();
        speechEnvironment.whisperModelsDirectory = folder.dir.path() + QStringLiteral("/whisper");
        speechEnvironment.toolkitModelsDirectory = folder.dir.path() + QStringLiteral("/toolkit");
        speech = std::make_shared<ModelManager>(SpeechModelCatalog::defaultModelID(), ModelManager::ModelLoadOverride{},
                                                ModelManager::LoadRetryDelayOverride{}, ModelManager::SpeechAnalyzerBackendFactory{},
                                                speechEnvironment);
        usage = std::make_unique<UsageStatsStore>(defaults);
    }

    ~RightSidebarFixture() override
    {
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
        if (cleanup) {
            cleanup->cancelActiveLoad();
        }
        drainEvents();
        KeychainHelper::setStore(previousStore);
        UserDefaults::setStandard(previousDefaults);
    }

    std::unique_ptr<RightSidebarView> makeSidebar()
    {
        makeServices();
        return std::make_unique<RightSidebarView>(cleanup, speech, usage.get(),
                                                  [this](const QString& name) { downloadRequests.append(name); });
    }

    std::unique_ptr<RightSidebarView> showSidebar()
    {
        makeServices();
        auto sidebar = std::make_unique<RightSidebarView>(cleanup, speech, usage.get(),
                                                          [this](const QString& name) { downloadRequests.append(name); });
        sidebar->resize(320, 900);
        sidebar->show();
        sidebar->raise();
        sidebar->activateWindow();
        EXPECT_TRUE(spinUntil([&] { return sidebar->windowHandle() && sidebar->windowHandle()->isExposed(); }, 10s));
        drainEvents();
        return sidebar;
    }

    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        drainEvents();
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents();
    }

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
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<UsageReportView*>(sidebar->currentTabView()) != nullptr; }, 5s));
    EXPECT_TRUE(usageButton->isChecked());
    EXPECT_FALSE(modelsButton->isChecked());
    saveScreenshot(sidebar->grab(), QStringLiteral("RightSidebarView-usage"));

    sidebar.reset();
    auto fresh = showSidebar();
    EXPECT_EQ(fresh->selectedTab(), ::RightSidebarView::Tab::models);
    EXPECT_NE(qobject_cast<ModelsSidebarView*>(fresh->currentTabView()), nullptr);
}

TEST_F(RightSidebarView, TheStoredThemeChangesTheBackground)
{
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
    ASSERT_TRUE(spinUntil([&] { return keyStatus(models) == QStringLiteral("Anthropic API key not set"); }, 5s));
    EXPECT_NE(models->findChild<QLabel*>(QStringLiteral("claudeKeyHint")), nullptr);

    ASSERT_TRUE(KeychainHelper::set(QStringLiteral("sk-test"), QStringLiteral("claudeAPIKey"), false));
    QSignalSpy checked(models, &::ModelsSidebarView::claudeKeyChecked);
    click(models->findChild<QToolButton*>(QStringLiteral("recheckStatusButton")));
    ASSERT_TRUE(spinUntil([&] { return keyStatus(models) == QStringLiteral("Anthropic API key configured"); }, 5s));
    EXPECT_GE(models->refreshTick(), 1);
    EXPECT_EQ(models->findChild<QLabel*>(QStringLiteral("claudeKeyHint")), nullptr);
    auto* sonnet = models->findChild<LocalModelRow*>(QStringLiteral("LocalModelRow:claude-sonnet-4-6"));
    ASSERT_NE(sonnet, nullptr);
    EXPECT_TRUE(sonnet->data().isActive) << "the default backend is the cloud with Sonnet";
    saveScreenshot(sidebar->grab(), QStringLiteral("ModelsSidebarView-key"));
}

TEST_F(ModelsSidebarView, AFileStillToBeVerifiedTurnsDownloadedWhenTheBackgroundCheckEnds)
{
    QByteArray content(4 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = char(i * 7919 % 251);
    }
    folder.place(LocalCleanupModelKind::qwen35_2b_q4_k_m, content);

    auto sidebar = makeSidebar();
    MainThreadWatchdog watchdog;
    const auto row = [&] {
        return sidebar->currentTabView()->findChild<LocalModelRow*>(QStringLiteral("LocalModelRow:qwen35_2b_q4_k_m"));
    };
    ASSERT_NE(row(), nullptr);
    EXPECT_FALSE(row()->data().isDownloaded) << "a file whose digest is not remembered is not read on the main thread";
    EXPECT_NE(row()->findChild<QLabel*>(QStringLiteral("notDownloaded")), nullptr);

    sidebar->resize(320, 900);
    sidebar->show();
    ASSERT_TRUE(spinUntil([&] { return row() && row()->data().isDownloaded; }, 10s));
    EXPECT_EQ(row()->findChild<QLabel*>(QStringLiteral("notDownloaded")), nullptr);
    EXPECT_EQ(row()->action(), ModelRowAction::remove);
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

} // namespace
