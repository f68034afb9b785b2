// The console's road into the 2vo Vorez (one meeting note added from the main window) on the real
// local-model service and llama.cpp with the tiny random-weight model, which never writes its end
// token: Stop, as the console's button gives it, ends the run and frees the model within a second.
#include "App/AppStateTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "MainWindow/WikiGenerationFlows.h"
#include "MainWindow/WikiGenerationRun.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

using namespace std::chrono_literals;

namespace appstatetest {

namespace {

using Kind = LocalCleanupModelKind;

class AppStateWiki : public AppStateRig {
protected:
    void SetUp() override
    {
        archive = home.path() + QStringLiteral("/Archive");
        QDir().mkpath(archive + QStringLiteral("/2024-05-01"));
        MeetingTranscriptSettings::saveSaveDirectory(archive);
        note = archive + QStringLiteral("/2024-05-01/budget-review.md");
        QFile out(note);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("# Budget review\n\nDana Ortiz approved the zeppelin budget of 40k. Sam will order the hangar.\n");
        out.close();

        QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
        ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
        // a context far larger than a call's limit: only the limit or Stop can end a call
        folder.contextSize = 4 * LocalGenerationLimits::page;
        folder.place(Kind::qwen35_4b_q4_k_m, tiny.readAll());
        appState.reset();
        auto deps = dependencies();
        TextCleanupManager::Environment environment { folder.modelsDirectory(), folder.hub(),
            LlamaLanguageModel::engine(), std::chrono::seconds(60), QString() };
        deps.textCleanupManager = std::make_shared<TextCleanupManager>(standard, std::nullopt, QHash<Kind, bool> {},
            TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
        build(deps);
        appState->settings().setSelectedWikiModelKind(Kind::qwen35_4b_q4_k_m);
        ASSERT_TRUE(spinUntil(
            [&] { return appState->textCleanupManager().isModelDownloadedHere(Kind::qwen35_4b_q4_k_m); }, 30s));
    }

    bool modelBusy() { return appState->textCleanupManager().probeExecutionGate().isRunning(); }
    QStringList pagesWritten() const
    {
        QStringList pages;
        QDirIterator files(
            GeneratedWikiPaths::root(archive), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            pages << files.next();
        }
        return pages;
    }

    cleanuptest::ModelFolder folder;
    QString archive;
    QString note;
};

} // namespace

TEST_F(AppStateWiki, StopEndsAGenerationWhoseModelNeverEndsWithinASecond)
{
    auto controller = appState->meeting().meetingTranscriptWindowController();
    controller->show();
    ASSERT_NE(controller->windowState(), nullptr);
    WikiGenerationFlows flows(*controller->windowState());
    flows.runMeetingWikiGeneration(note);
    const auto run = flows.wikiGenerationRun();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(flows.wikiGenerationTask().has_value());
    const QFuture<void> task = flows.wikiGenerationTask()->future;
    // the model's words stream into the console's terminal
    const qsizetype before = run->terminalText().size();
    ASSERT_TRUE(spinUntil([&] { return run->terminalText().size() > before + 400; }, 60s))
        << run->terminalText().toStdString();
    ASSERT_TRUE(modelBusy());

    QElapsedTimer sinceStop;
    sinceStop.start();
    flows.cancelWikiGeneration(run);
    ASSERT_TRUE(spinUntil([&] { return !modelBusy() && task.isFinished(); }, 10s));
    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_EQ(run->result(), std::nullopt);
    EXPECT_FALSE(controller->windowState()->isGeneratingMeetingWiki());
    // nothing more comes and nothing is written
    const QString stopped = run->terminalText();
    runEventsFor(300ms);
    EXPECT_EQ(run->terminalText(), stopped);
    EXPECT_EQ(pagesWritten(), QStringList {});
    // the model takes the next job (a cleanup of noise: text, or none that can be used)
    const auto next = awaitResult(
        appState->textCleanupManager().clean(QStringLiteral("hello"), QStringLiteral("Clean."), Kind::qwen35_4b_q4_k_m),
        60s);
    EXPECT_TRUE(next || next.error() != CleanupBackendError::unavailable());
    EXPECT_FALSE(modelBusy());
}

} // namespace appstatetest
