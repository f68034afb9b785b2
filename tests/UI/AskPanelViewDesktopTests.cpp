// The ask panel over the real question road, the real local-model service and llama.cpp on the
// tiny random-weight model, which never writes its end token: the answer streams and ends at the
// answer's token limit, Stop ends a run within a second, the main thread is never held over
// 100 ms and the process's memory stays bounded.
#include "UI/MainWindow/AskPanelView.h"

#include "App/AppStateTestRig.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MeetingRoad.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "MainWindow/AskPanelModel.h"
#include "MainWindow/AskPanelTextFormats.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MainWindow/MeetingRootView.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/MainWindow/QAAnswerView.h"
#include "UI/WidgetAppWindows.h"

#include "AskPanelDesktopSupport.h"
#include "support/EventLoop.h"
#include "support/MainThreadWatchdog.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Kind = LocalCleanupModelKind;

// Resident memory of this process, in MB.
qint64 residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
        }
    }
    return -1;
}

class AskPanelViewDesktop : public appstatetest::AppStateRig {
protected:
    void SetUp() override
    {
        QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
        ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
        const QString archive = home.path() + QStringLiteral("/archive");
        write(archive + QStringLiteral("/wikis/people/dana-ortiz.md"),
            "# Dana Ortiz\n\nDana leads the zeppelin budget.\nSource: 2024-05-01/budget-review.md\n");
        write(archive + QStringLiteral("/2024-05-01/budget-review.md"),
            "# Budget review\n\nThe zeppelin budget of 40k was approved.\n");
        MeetingTranscriptSettings::saveSaveDirectory(archive);
        // a context far larger than the answer's limit: only the limit can end the answer
        folder.contextSize = 8 * LocalGenerationLimits::answer;
        folder.place(Kind::qwen35_4b_q4_k_m, tiny.readAll());

        auto deps = dependencies();
        deps.windows = desktop;
        TextCleanupManager::Environment environment { folder.modelsDirectory(), folder.hub(),
            LlamaLanguageModel::engine(), std::chrono::seconds(60), QString() };
        deps.textCleanupManager = std::make_shared<TextCleanupManager>(standard, std::nullopt, QHash<Kind, bool> {},
            TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
        controller = build(deps).meeting().meetingTranscriptWindowController();
        ASSERT_TRUE(spinUntil(
            [&] { return appState->textCleanupManager().isModelDownloadedHere(Kind::qwen35_4b_q4_k_m); }, 30s));
        controller->show();
        ASSERT_TRUE(desktop->hasMainWindow());
        ASSERT_TRUE(spinUntil(
            [this] {
                return window().isVisible() && window().windowHandle()->isExposed() && window().isActiveWindow();
            },
            10s));
        drainEvents();
        xtestpointer::pumpEvents(100);
        // the model is loaded before the question, so the runs below time only the answer
        appState->textCleanupManager().loadModel(Kind::qwen35_4b_q4_k_m);
        ASSERT_TRUE(spinUntil(
            [&] { return appState->textCleanupManager().activeLoadedModelKind() == Kind::qwen35_4b_q4_k_m; }, 60s));
    }
    void TearDown() override
    {
        model().stop();
        spinUntil([&] { return !gateHeld(); }, 30s);
        drainEvents();
    }

    static void write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    ::AskPanelView& panel() { return *window().rootView().askPanel(); }
    AskPanelModel& model() { return window().rootView().askPanelModel(); }
    bool gateHeld() { return appState->textCleanupManager().probeExecutionGate().isRunning(); }
    QString answer() { return model().qaThread().isEmpty() ? QString() : model().qaThread().last().answer; }
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

    // Types the question and sends it with Return.
    void ask(const QByteArray& question)
    {
        askpaneldesktop::typeQuestion(panel(), keyboard, question);
        ASSERT_TRUE(spinUntil([&] { return model().qaIsLoading(); }));
    }

    cleanuptest::ModelFolder folder;
    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(AskPanelViewDesktop, AnAnswerThatNeverEndsStopsAtItsLimitWithoutHoldingTheMainThread)
{
    const qint64 before = residentMegabytes();
    MainThreadWatchdog watchdog;
    ask("zeppelin budget");
    // the trace open too: its lines follow the run as well
    model().setQaTraceExpanded(true);
    ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading(); }, 120s)) << "the answer never ended";
    drainEvents();
    xtestpointer::pumpEvents(100);

    // (the machine's own delays aside: the time the main thread waited for a processor)
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(gateHeld());
    EXPECT_FALSE(answer().isEmpty());
    // the words are noise; their count is the answer's limit (a piece is a token or less of text)
    ASSERT_TRUE(model().qaThread().last().usage.has_value());
    EXPECT_LE(model().qaThread().last().usage->outputTokens, LocalGenerationLimits::answer * 4);
    // what is on screen is the whole answer and a line for every event of the run
    const QList<QAAnswerView*> answers = panel().findChildren<QAAnswerView*>(QStringLiteral("qaAnswerView"));
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first()->source(), answer());
    QStringList expectedLines;
    for (const QAEvent& event : model().qaTranscript().events()) {
        expectedLines << AskPanelTextFormats::formatTraceLine(event);
    }
    EXPECT_GT(expectedLines.size(), 100);
    EXPECT_EQ(askpaneldesktop::traceLines(*panel().traceBox()), expectedLines);
    EXPECT_LT(residentMegabytes() - before, 400) << "from " << before << " MB";
}

TEST_F(AskPanelViewDesktop, StopEndsAStreamingAnswerWithinASecond)
{
    MainThreadWatchdog watchdog;
    ask("zeppelin budget");
    ASSERT_TRUE(spinUntil([&] { return !answer().isEmpty(); }, 60s));
    QToolButton* stop = panel().findChild<QToolButton*>(QStringLiteral("qaStop"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(spinUntil([&] { return stop->isVisible(); }));
    if (!model().qaIsLoading()) {
        GTEST_SKIP() << "the answer ended before Stop could be clicked";
    }
    QElapsedTimer clicked;
    clicked.start();
    clickAt(centreOf(stop));
    ASSERT_TRUE(spinUntil([&] { return !model().qaIsLoading() && !gateHeld(); }, 10s));
    EXPECT_LT(clicked.elapsed(), 1000);
    const QString stopped = answer();
    // nothing more arrives once stopped
    xtestpointer::pumpEvents(300);
    EXPECT_EQ(answer(), stopped);
    // (the machine's own delays aside: the time the main thread waited for a processor)
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}
