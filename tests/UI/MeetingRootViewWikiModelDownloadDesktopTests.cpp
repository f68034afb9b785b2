// "Build 2vo Vorez" while the 2vo Vorez model is not on disk: the main window asks before the
// download, with its size, and the model comes from a hub on 127.0.0.1 only once the user agreed.
// The application object's own generation closure runs (no scripted one).
#include "MainWindowDesktopRig.h"

#include "Cleanup/TextCleanupManager.h"
#include "MainWindow/GenerationFlowsTestSupport.h"
#include "Screenshots.h"
#include "UI/MainWindow/BrainBuildRow.h"
#include "support/FileContents.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

constexpr LocalCleanupModelKind wikiKind = LocalCleanupModelKinds::wikiDefault;

class MeetingRootViewWikiModelDownloadDesktop : public MainWindowDesktopRig {
protected:
    MeetingRootViewWikiModelDownloadDesktop()
    {
        server.setRoute(QStringLiteral("/wiki-model.gguf"), LocalHttpServer::Route::reply(200, modelBytes));
        // the catalog entry of the 2vo Vorez model, served by the local hub
        models.pin(wikiKind, modelBytes, server.baseAddress() + QStringLiteral("/wiki-model.gguf"));
        flowtest::ScriptedGeneration::writeFile(archive() + QStringLiteral("/2026-01-01/standup.md"),
            QStringLiteral("# Standup\n\n**Date:** Jan 1, 2026 at 9:00 AM\n\n## Notes\n\nText.\n"));
        host.setWindowTitle(QStringLiteral("Build row"));
        host.resize(420, 60);
        new QVBoxLayout(&host);
    }
    ~MeetingRootViewWikiModelDownloadDesktop() override
    {
        if (const auto run = root().wikiGenerationRun()) {
            root().cancelWikiGeneration(run);
        }
        drainEvents();
    }

    BrainBuildRow* showRow() { return showBuildRowIn(host); }
    void clickOn(QWidget* widget)
    {
        clickAt(widget->mapToGlobal(widget->rect().center()));
        settle();
    }
    // The question once it is on screen.
    QMessageBox* question()
    {
        QMessageBox* box = nullptr;
        spinUntil([&] { return (box = root().wikiModelDownloadQuestion()) != nullptr && box->isVisible(); });
        return box;
    }
    QString modelPath() const
    {
        return models.modelsDirectory() + QLatin1Char('/')
            + TextCleanupManager::cleanupModels()[qsizetype(wikiKind)].fileName;
    }

    const QByteArray modelBytes = QByteArray(64 * 1024, 'w');
    LocalHttpServer server;
    QWidget host;
};

TEST_F(MeetingRootViewWikiModelDownloadDesktop, BuildAsksWithTheSizeFirstAndOnlyDownloadDownloads)
{
    BrainBuildRow* row = showRow();
    ASSERT_TRUE(row->button()->isVisible());
    ASSERT_EQ(row->button()->text(), QStringLiteral("Build 2vo Vorez"));

    clickOn(row->button());
    QMessageBox* asked = question();
    ASSERT_NE(asked, nullptr) << "the build went ahead without asking";
    const CleanupModelDescriptor model = TextCleanupManager::recommendedFullModel();
    EXPECT_EQ(asked->text(), QStringLiteral("Download ") + model.displayName + QStringLiteral("?"));
    EXPECT_TRUE(asked->informativeText().startsWith(QStringLiteral("~2.8 GB will be downloaded from the model hub.")))
        << asked->informativeText().toStdString();
    EXPECT_TRUE(asked->informativeText().contains(QStringLiteral("2vo Vorez")));
    EXPECT_EQ(asked->defaultButton()->objectName(), QStringLiteral("modelDownloadCancel"));
    EXPECT_EQ(root().wikiGenerationRun(), nullptr) << "nothing starts while the question is open";
    settle();
    EXPECT_TRUE(saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0),
        QStringLiteral("MeetingRootView-wiki-model-download-question")));

    // Cancel: no run, no request to the hub
    clickOn(asked->findChild<QPushButton*>(QStringLiteral("modelDownloadCancel")));
    ASSERT_TRUE(spinUntil([this] { return root().wikiModelDownloadQuestion() == nullptr; }));
    EXPECT_FALSE(happensWithin([this] { return !server.requests().isEmpty() || root().wikiGenerationRun() != nullptr; },
        std::chrono::milliseconds(1500)));
    EXPECT_FALSE(QFile::exists(modelPath()));
    EXPECT_FALSE(state().isGeneratingMeetingWiki());
    EXPECT_TRUE(row->button()->isEnabled()) << "the user can ask again";

    // Download: the model comes from the hub and the batch runs
    clickOn(row->button());
    asked = question();
    ASSERT_NE(asked, nullptr);
    clickOn(asked->findChild<QPushButton*>(QStringLiteral("modelDownloadConfirm")));
    ASSERT_TRUE(spinUntil([this] { return server.requestedPaths().contains(QStringLiteral("/wiki-model.gguf")); }));
    ASSERT_TRUE(spinUntil([this] { return root().wikiGenerationRun() != nullptr; }));
    EXPECT_TRUE(root().wikiGenerationRun()->isBatch());
    ASSERT_TRUE(spinUntil([this] { return QFile::exists(modelPath()); }));
    EXPECT_EQ(fileContents(modelPath()), modelBytes);
}

// A model already on disk is used without a question.
TEST_F(MeetingRootViewWikiModelDownloadDesktop, AModelOnDiskIsUsedWithoutAQuestion)
{
    models.place(wikiKind, modelBytes);
    BrainBuildRow* row = showRow();
    clickOn(row->button());
    ASSERT_TRUE(spinUntil([this] { return root().wikiGenerationRun() != nullptr; }));
    EXPECT_EQ(root().wikiModelDownloadQuestion(), nullptr);
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/wiki-model.gguf")));
}

} // namespace
