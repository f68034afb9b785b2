// The Model Experiment page driven as a user drives it: real clicks and keys on the X server, the
// tiny random-weight model streaming through the real local-model service, a stubbed file
// chooser, and what the page shows afterwards.
#include "Support/BackgroundWork.h"
#include "UI/SettingsWindow/ModelExperimentSection.h"

#include "App/SettingsWindow/SettingsViewModelLab.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "Cleanup/TextCleanupManager.h"
#include "Lab/ModelExperimentStoredList.h"
#include "Platform/PermissionChecker.h"
#include "Support/UserDefaults.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/SettingsWindow/ModelExperimentRunCard.h"
#include "UI/SettingsWindow/SettingsView.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/MainThreadWatchdog.h"
#include "support/ModelFolder.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using Kind = LocalCleanupModelKind;

// Model loads held inside the engine until the test lets them go, as a large model file on a slow
// disk holds them; a load let go goes on with the real engine.
struct HeldModelLoads {
    // Guards held. The waiting count is atomic instead, because waitingLoads reads it without
    // taking the lock.
    std::mutex mutex;
    std::condition_variable letGo;
    bool held = true;
    std::atomic<int> waiting = 0;

    // Only create is replaced. The lambda copies the engine's own create before the assignment
    // overwrites it, so it calls the real one and not itself. It also captures this, so the object
    // must outlive every load made through the returned engine.
    LocalLanguageModelEngine around(LocalLanguageModelEngine engine)
    {
        engine.create
            = [this, create = engine.create](const QString& path, const LocalLanguageModelSettings& settings) {
                  {
                      // The inner block ends the lock before the real load starts, so a long load
                      // keeps neither release nor another load waiting.
                      std::unique_lock lock(mutex);
                      ++waiting;
                      // The condition is tested before sleeping and after each wake-up. A load
                      // that arrives after the release therefore passes straight through, and a
                      // stray wake-up does not let one go early.
                      letGo.wait(lock, [&] { return !held; });
                      --waiting;
                  }
                  return create(path, settings);
              };
        return engine;
    }
    // Counts the loads that have entered create and have not been let go. A test that reads 1
    // knows that the load has really started and is stuck there.
    int waitingLoads() const { return waiting; }
    // The flag changes under the lock, so a load that has just tested it and is about to sleep
    // cannot miss the notification. Nothing sets it back: after one release, later loads are not
    // held.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        letGo.notify_all();
    }
};

// A test first gets its dependencies, from realService or built by hand, passes them to show, and
// then drives the page with click and typeInto. heldLoads has to be set before realService, which
// is where the engine gets wrapped.
struct ModelExperimentSectionFixture : testing::Test {
    // The lab's store, shared with the test so that it can read what the page saved. The service
    // gets a store of its own.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    ModelFolder folder;
    std::unique_ptr<TextCleanupManager> service;
    std::unique_ptr<QScrollArea> window;
    // Owned through the content widget given to the window, as is the page below, so both pointers
    // are valid from show until the window is reset.
    SettingsViewModelLab* lab = nullptr;
    ::ModelExperimentSection* page = nullptr;
    // Read each time the chooser is asked, so a test can change the answer between two clicks.
    std::optional<QString> chosenFile;
    // when set, the service's model loads wait for it
    std::unique_ptr<HeldModelLoads> heldLoads;

    ~ModelExperimentSectionFixture() override
    {
        // The order matters. A load still held would never finish, so it is let go before anything
        // waits for background work. The window goes before the service because the lab's
        // dependencies were made from a plain pointer to it. Events are drained last, to take in
        // what the finished work posted. heldLoads itself is a member and lives until after this
        // body, as the wrapped engine needs.
        if (heldLoads) {
            heldLoads->release();
        }
        window.reset();
        service.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }

    // The real local-model service over a models folder holding the tiny model as the 0.8B kind
    // (or nothing). The random model's reply runs until the context is full or the lab's limit.
    SettingsViewModelLab::Dependencies realService(bool withTinyModel, int contextSize = 160)
    {
        if (withTinyModel) {
            QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
            // An ASSERT cannot be used here because the function returns a value, so a missing
            // model file is reported and the function goes on.
            EXPECT_TRUE(tiny.open(QIODevice::ReadOnly));
            folder.contextSize = contextSize;
            folder.place(Kind::qwen35_0_8b_q4_k_m, tiny.readAll());
        }
        // Holding loads is decided once, here: the service keeps the engine it is given, so
        // setting heldLoads afterwards would have no effect on it.
        const LocalLanguageModelEngine engine
            = heldLoads ? heldLoads->around(LlamaLanguageModel::engine()) : LlamaLanguageModel::engine();
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(),
            .engine = engine,
            .probeTimeLimit = 60s,
            .promptStateDirectory = QString() };
        // A fresh store keeps the service's settings apart from the history and functions that the
        // tests read from defaults.
        service = std::make_unique<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
            QHash<Kind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
        return SettingsViewModelLab::Dependencies::forService(service.get(), nullptr);
    }

    void show(SettingsViewModelLab::Dependencies dependencies)
    {
        // Set here for every test, over whatever the dependencies already held, so that
        // storedRatings looks at the same store the lab writes to.
        dependencies.defaults = defaults;
        // Answers within the call itself, with no dialog, so a file is chosen as soon as the
        // button's click is handled.
        dependencies.chooseContextFile
            = [this](std::function<void(std::optional<QString>)> chosen) { chosen(chosenFile); };
        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(32, 24, 32, 24);
        lab = new SettingsViewModelLab(std::move(dependencies), content);
        page = new ::ModelExperimentSection(*lab, content);
        column->addWidget(page);
        column->addStretch(1);
        // The scroll area takes ownership of the content, and with it the lab, the page and the
        // layout.
        window->setWidget(content);
        window->resize(900, 760);
        window->show();
        window->raise();
        window->activateWindow();
        // Being visible is not enough: real keys go to the active window, and real clicks land on
        // whatever is on the screen at that point. So the window must be both exposed and active
        // before a test sends input.
        ASSERT_TRUE(spinUntil(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow(); }));
        drainEvents();
    }

    // Searches all descendants of the page, hidden ones included, so tests can also check that a
    // widget is not visible. A missing name is reported with that name, and null is still
    // returned.
    template <class T> T* find(const QString& name) const
    {
        T* widget = page->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Scrolls the widget into view and clicks its centre with the real pointer.
    void click(QWidget* widget)
    {
        // Scrolling comes before the position is taken, since it moves the widget on the screen.
        // With the old position the click would land on something else.
        window->ensureWidgetVisible(widget, 20, 20);
        drainEvents();
        // Tests click the same place twice, such as Run or a star. Without this pause the second
        // press could count as a double click. Each call therefore takes at least this long, which
        // matters where time is measured.
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents();
    }

    // Clicks into the editor and types the text with real keys.
    bool typeInto(BorderedTextEditor* editor, const QByteArray& text)
    {
        XTestKeyboard keyboard;
        click(editor->editor());
        // Keys go to whichever widget has the focus, so typing before the editor has it would lose
        // the first letters.
        if (!spinUntil([&] { return editor->editor()->hasFocus(); })) {
            return false;
        }
        keyboard.typeText(text);
        // Compares the end only, so the helper also works on an editor that already holds text.
        // The wait is needed because the keys arrive as events.
        return spinUntil([&] { return editor->text().endsWith(QString::fromUtf8(text)); });
    }

    // Decodes the bytes in the store instead of asking the lab, so a matching answer proves that
    // the rating was saved. The order is that of the stored list, newest run first: three runs
    // with the oldest rated 4 give none, none, 4. A list that cannot be decoded counts as no runs.
    QStringList storedRatings() const
    {
        QStringList ratings;
        const auto runs = ModelExperimentStoredList::decode<ModelExperimentRunResult>(
            defaults->data(SettingsViewModelLab::runHistoryKey).value_or(QByteArray()));
        for (const auto& run : runs.value_or(QList<ModelExperimentRunResult> {})) {
            ratings << (run.rating ? QString::number(*run.rating) : QStringLiteral("none"));
        }
        return ratings;
    }
};

// The suite is named after the type; inside the tests the type itself is ::ModelExperimentSection.
using ModelExperimentSection = ModelExperimentSectionFixture;

TEST_F(ModelExperimentSection, ARealClickOnRunStreamsIntoTheOutputAndAStarRatesTheRun)
{
    show(realService(true));
    auto* picker = find<QComboBox>(QStringLiteral("modelExperimentModelPicker"));
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("modelExperimentModelStatus"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("modelExperimentModelStatus"))->text(),
        QStringLiteral("Downloaded and runnable locally."));
    auto* run = find<QPushButton>(QStringLiteral("modelExperimentRun"));
    // A runnable model is already picked, so the empty context is what keeps Run disabled. Typing
    // below enables it.
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("modelExperimentHistoryCard"))->isVisible());

    auto* context = find<BorderedTextEditor>(QStringLiteral("modelExperimentContext"));
    ASSERT_TRUE(typeInto(context, "Say hello"));
    EXPECT_EQ(lab->experimentContext(), QStringLiteral("Say hello"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("modelExperimentPromptBudget"))->text(),
        lab->experimentPromptBudgetText(TextCleanupManager::cleanupModels().first()));
    ASSERT_TRUE(run->isEnabled());

    bool sawRunning = false;
    // The running look is passing and a later check could miss it, so it is looked for at each
    // state change. Once seen it stays true. All parts must hold at the same moment: the lab's
    // state, the button's text and disabling, and the generating label.
    QObject::connect(lab, &SettingsViewModelLab::stateChanged, page, [&] {
        sawRunning = sawRunning
            || (lab->isRunningExperiment() && run->text() == QStringLiteral("Running...") && !run->isEnabled()
                && find<QLabel>(QStringLiteral("modelExperimentGenerating"))->isVisible());
    });
    click(run);
    // The start is awaited first. Waiting for the end alone could succeed at once, before the run
    // had begun.
    ASSERT_TRUE(spinUntil([&] { return lab->isRunningExperiment(); }));
    ASSERT_TRUE(spinUntil([&] { return !lab->isRunningExperiment(); }, 120s));
    EXPECT_TRUE(sawRunning);
    drainEvents();
    // the random-weight model's text as a text box shows it (it turns carriage returns, line and
    // paragraph separators into line feeds and no-break spaces into spaces)
    const auto asShown = [](const QString& text) {
        // Passing the expected text through the same kind of text box applies the same conversions
        // to both sides. An empty answer is shown as "(empty)".
        QPlainTextEdit probe;
        probe.setPlainText(text.isEmpty() ? QStringLiteral("(empty)") : text);
        return probe.toPlainText();
    };
    // The lab can be finished before the page has drawn the last pieces, so this waits until both
    // the counts and the text have caught up.
    ASSERT_TRUE(spinUntil([&] {
        return find<QLabel>(QStringLiteral("modelExperimentOutputCounts"))->text()
            == ::ModelExperimentSection::outputCountsText(lab->experimentTokenCount(), lab->experimentRawOutput())
            && find<QPlainTextEdit>(QStringLiteral("modelExperimentOutput"))->toPlainText()
            == asShown(lab->experimentOutput());
    }));
    EXPECT_GT(lab->experimentTokenCount(), 0);
    const QString shownAnswer = find<QPlainTextEdit>(QStringLiteral("modelExperimentOutput"))->toPlainText();
    EXPECT_EQ(shownAnswer, asShown(lab->experimentOutput()));
    // The raw output has a place of its own only when it differs from the cleaned answer. What the
    // random model writes is not known beforehand, so the test compares instead of expecting one
    // case.
    EXPECT_EQ(find<QWidget>(QStringLiteral("modelExperimentRawOutput"))->isVisible(),
        lab->experimentRawOutput() != lab->experimentOutput());
    EXPECT_EQ(run->text(), QStringLiteral("Run"));

    auto* history = find<QWidget>(QStringLiteral("modelExperimentHistoryCard"));
    ASSERT_TRUE(history->isVisible());
    auto cards = history->findChildren<ModelExperimentRunCard*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(
        cards.first()->tokenCountLabel()->text(), ModelExperimentRunCard::tokenCountText(lab->experimentTokenCount()));
    EXPECT_EQ(storedRatings(), QStringList { QStringLiteral("none") });
    saveScreenshot(window->grab(), QStringLiteral("model-experiment-after-run"));

    click(cards.first()->star(3));
    ASSERT_TRUE(spinUntil([&] { return storedRatings() == QStringList { QStringLiteral("3") }; }));
    drainEvents();
    // The cards are looked up again, because the rating may have put a new card in place of the
    // old one. A replaced card can remain a child until it is deleted, so the visible one is
    // taken.
    cards = history->findChildren<ModelExperimentRunCard*>();
    ModelExperimentRunCard* rated = nullptr;
    for (auto* card : cards) {
        rated = card->isVisible() ? card : rated;
    }
    ASSERT_NE(rated, nullptr);
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(rated->star(n)->property("lit").toBool(), n <= 3) << n;
    }
    ASSERT_NE(rated->clearButton(), nullptr);
    EXPECT_TRUE(rated->clearButton()->isVisible());
    saveScreenshot(window->grab(), QStringLiteral("model-experiment-rated"));

    // Star 3 is now the top lit star, so the same click that rated the run takes the rating away,
    // and the stored value goes back to none.
    click(rated->star(3));
    ASSERT_TRUE(spinUntil([&] { return storedRatings() == QStringList { QStringLiteral("none") }; }));
}

TEST_F(ModelExperimentSection, ARunThatNeverEndsStopsAtTheLabsLimitAndStopEndsTheNextWithinASecond)
{
    // a context far larger than the lab's limit: only the limit, or Stop, ends a run
    show(realService(true, 8 * LocalGenerationLimits::lab));
    ASSERT_TRUE(typeInto(find<BorderedTextEditor>(QStringLiteral("modelExperimentContext")), "Say hello"));
    auto* run = find<QPushButton>(QStringLiteral("modelExperimentRun"));
    auto* stop = find<QPushButton>(QStringLiteral("modelExperimentStop"));
    EXPECT_FALSE(stop->isVisible());
    // Asks the service and not the lab: the page can call a run over while the model is still
    // working, and the test wants both to have ended.
    const auto modelBusy = [&] { return service->probeExecutionGate().isRunning(); };

    click(run);
    ASSERT_TRUE(spinUntil([&] { return lab->isRunningExperiment(); }));
    EXPECT_TRUE(spinUntil([&] { return stop->isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return !lab->isRunningExperiment(); }, 120s)) << "the run never ended";
    // a piece is a token's text (or less): the limit is what ended it
    EXPECT_LE(lab->experimentTokenCount(), LocalGenerationLimits::lab);
    // Together with the upper bound this shows that the limit ended the run. The count can stay
    // somewhat below it, as not every token has to give a piece of text, but a run that broke off
    // early would fall under half.
    EXPECT_GT(lab->experimentTokenCount(), LocalGenerationLimits::lab / 2);
    EXPECT_FALSE(modelBusy());
    drainEvents();
    EXPECT_FALSE(stop->isVisible());

    // while the next run streams and stops, the main thread is never held long
    MainThreadWatchdog watchdog;
    click(run);
    // More than 300 tokens means that the stop lands in the middle of the stream and not while the
    // run is starting.
    ASSERT_TRUE(spinUntil([&] { return lab->isRunningExperiment() && lab->experimentTokenCount() > 300; }, 60s));
    ASSERT_TRUE(spinUntil([&] { return stop->isVisible(); }));
    QElapsedTimer sinceStop;
    // Started before click, so the second also covers that helper's pause. With a double-click
    // interval of 400 ms the pause is 450 ms, which leaves at most 550 ms for the stop itself.
    sinceStop.start();
    click(stop);
    ASSERT_TRUE(spinUntil([&] { return !lab->isRunningExperiment() && !modelBusy(); }, 10s));
    EXPECT_LT(sinceStop.elapsed(), 1000);
    const qint64 stoppedAt = lab->experimentTokenCount();
    // Below the limit, so Stop ended this run and not the limit that ended the first.
    EXPECT_LT(stoppedAt, LocalGenerationLimits::lab);
    // Pieces already on their way would arrive in this time and raise the count.
    runEventsFor(300ms);
    EXPECT_EQ(lab->experimentTokenCount(), stoppedAt) << "nothing more comes once stopped";
    // the stopped run is kept with what it wrote, without a notice
    ASSERT_EQ(lab->experimentRuns().size(), 2);
    // The newest run comes first in the list, so this is the stopped one and not the run that
    // reached the limit.
    EXPECT_EQ(lab->experimentRuns().first().tokenCount, stoppedAt);
    EXPECT_EQ(lab->experimentRuns().first().errorMessage, std::nullopt);
    EXPECT_EQ(lab->experimentErrorMessage(), std::nullopt);
    drainEvents();
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(run->isEnabled());
    // (the machine's own delays aside: the time the main thread waited for a processor)
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ModelExperimentSection, StopWhileTheModelLoadsEndsTheRunAtOnceAndTheNextRunWorks)
{
    // Must come before realService, which wraps the engine only if this is already set.
    heldLoads = std::make_unique<HeldModelLoads>();
    show(realService(true));
    ASSERT_TRUE(typeInto(find<BorderedTextEditor>(QStringLiteral("modelExperimentContext")), "Say hello"));
    auto* run = find<QPushButton>(QStringLiteral("modelExperimentRun"));
    auto* stop = find<QPushButton>(QStringLiteral("modelExperimentStop"));

    click(run);
    // One waiting load shows that the run has reached the engine and is blocked there, so the stop
    // below meets a load in progress and not a run still being prepared.
    ASSERT_TRUE(spinUntil([&] { return lab->isRunningExperiment() && heldLoads->waitingLoads() == 1; }))
        << "the load never started";
    ASSERT_TRUE(spinUntil([&] { return stop->isVisible(); }));
    EXPECT_TRUE(service->state().isLoadingModel());

    // the load is still held: only the stop itself can end the run
    MainThreadWatchdog watchdog;
    click(stop);
    ASSERT_TRUE(spinUntil([&] { return !lab->isRunningExperiment(); })) << "the run waited for the model's load";
    ASSERT_TRUE(spinUntil([&] { return !stop->isVisible() && run->isEnabled(); }));
    EXPECT_EQ(run->text(), QStringLiteral("Run"));
    // The load is still stuck at this point, so the run cannot have ended because the load did.
    EXPECT_EQ(heldLoads->waitingLoads(), 1);
    // the stopped run is kept as it stood, with nothing written and no notice
    ASSERT_EQ(lab->experimentRuns().size(), 1);
    EXPECT_EQ(lab->experimentRuns().first().tokenCount, 0);
    EXPECT_EQ(lab->experimentRuns().first().errorMessage, std::nullopt);
    EXPECT_EQ(lab->experimentErrorMessage(), std::nullopt);
    auto* history = find<QWidget>(QStringLiteral("modelExperimentHistoryCard"));
    EXPECT_EQ(history->findChildren<ModelExperimentRunCard*>().size(), 1);
    // The history may lie below the visible part of the page, and the screenshot takes only what
    // the window shows.
    window->ensureWidgetVisible(history);
    drainEvents();
    saveScreenshot(window->grab(), QStringLiteral("model-experiment-stopped-while-loading"));

    // the load ends in the background: its reply goes unread and the page stays as it was
    heldLoads->release();
    // Ready means that the model has loaded. The gate is awaited as well, because the stopped
    // request may still occupy the model after that, and the checks below must come after its last
    // effect.
    ASSERT_TRUE(spinUntil([&] { return service->isReady(); }, 60s));
    ASSERT_TRUE(spinUntil([&] { return !service->probeExecutionGate().isRunning(); }));
    drainEvents();
    EXPECT_FALSE(lab->isRunningExperiment());
    // Still zero: the reply that followed the late load was not counted into the stopped run, and
    // no second run appeared for it.
    EXPECT_EQ(lab->experimentTokenCount(), 0);
    EXPECT_EQ(lab->experimentRuns().size(), 1);
    EXPECT_LE(watchdog.largestGapMs(), 100) << watchdog.largestGapStack().join(QLatin1Char('\n')).toStdString();

    // and the next run streams as any other
    click(run);
    ASSERT_TRUE(spinUntil([&] { return lab->isRunningExperiment(); }));
    ASSERT_TRUE(spinUntil([&] { return !lab->isRunningExperiment(); }, 120s));
    EXPECT_GT(lab->experimentTokenCount(), 0);
    ASSERT_EQ(lab->experimentRuns().size(), 2);
    // The new run stands first, with the count the page shows, so the stopped run's zero was not
    // carried over.
    EXPECT_EQ(lab->experimentRuns().first().tokenCount, lab->experimentTokenCount());
    drainEvents();
    EXPECT_FALSE(stop->isVisible());
}

TEST_F(ModelExperimentSection, WithNothingOnDiskThePickerIsEmptyAndBothRunButtonsAreDisabled)
{
    show(realService(false));
    auto* picker = find<QComboBox>(QStringLiteral("modelExperimentModelPicker"));
    EXPECT_EQ(picker->count(), 0);
    EXPECT_FALSE(picker->isEnabled());
    auto* caption = find<QLabel>(QStringLiteral("modelExperimentNoModels"));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(caption->text(),
        QStringLiteral("No downloaded wired-up GGUF models are available. Download one from Settings > Models first."));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("modelExperimentModelNotes"))->isVisible());
    // With text in the context, the missing model is the one reason left for both run buttons to
    // be disabled.
    ASSERT_TRUE(typeInto(find<BorderedTextEditor>(QStringLiteral("modelExperimentContext")), "Some text"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("modelExperimentRun"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("modelExperimentRunAll"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("modelExperimentClearHistory"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("modelExperimentLoad"))->isEnabled());
    EXPECT_FALSE(find<QComboBox>(QStringLiteral("modelExperimentFunctionPicker"))->isEnabled());
    saveScreenshot(window->grab(), QStringLiteral("model-experiment-no-models"));
}

TEST_F(ModelExperimentSection, AContextOfBlanksKeepsTheRunButtonsDisabledAndOnePieceReadsOneToken)
{
    SettingsViewModelLab::Dependencies dependencies;
    dependencies.cachedModelKinds = [] { return QSet<Kind> { Kind::qwen35_4b_q4_k_m }; };
    // Stands in for the service: one piece, with the stream already finished when it is handed
    // over. One piece counts as one token, and "Hi" has two characters, hence "1 token · 2 raw
    // chars".
    dependencies.streamCompletion = [](const LocalLanguageModelPrompt&, Kind, CleanupModelProbeThinkingMode) {
        auto stream = std::make_shared<CleanupCompletionStream>();
        stream->yield(QStringLiteral("Hi"));
        stream->finish();
        return QtFuture::makeReadyFuture(SettingsViewModelLab::StreamResult(stream));
    };
    show(dependencies);
    auto* run = find<QPushButton>(QStringLiteral("modelExperimentRun"));
    auto* runAll = find<QPushButton>(QStringLiteral("modelExperimentRunAll"));
    auto* context = find<BorderedTextEditor>(QStringLiteral("modelExperimentContext"));
    ASSERT_TRUE(typeInto(context, "   "));
    XTestKeyboard keyboard;
    // Return adds a line break to the three spaces, so blanks of both kinds are covered. The
    // editor keeps the focus from typeInto, so the key needs no new click.
    keyboard.tapKeysym(XK_Return);
    ASSERT_TRUE(spinUntil([&] { return lab->experimentContext() == QStringLiteral("   \n"); }));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(runAll->isEnabled());
    // A single visible letter after the blanks is enough to enable both buttons.
    keyboard.typeText("x");
    ASSERT_TRUE(spinUntil([&] { return run->isEnabled() && runAll->isEnabled(); }));

    click(run);
    // The reply is ready at once, so the run may be over before the test could see it running. The
    // test therefore waits for the finished run in the list.
    ASSERT_TRUE(spinUntil([&] { return lab->experimentRuns().size() == 1 && !lab->isRunningExperiment(); }));
    ASSERT_TRUE(spinUntil([&] {
        return find<QLabel>(QStringLiteral("modelExperimentOutputCounts"))->text()
            == QStringLiteral("1 token · 2 raw chars");
    }));
    EXPECT_EQ(find<QPlainTextEdit>(QStringLiteral("modelExperimentOutput"))->toPlainText(), QStringLiteral("Hi"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("modelExperimentRawOutput"))->isVisible());
    auto cards = find<QWidget>(QStringLiteral("modelExperimentHistoryCard"))->findChildren<ModelExperimentRunCard*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first()->tokenCountLabel()->text(), QStringLiteral("1 token"));

    // Clear Output empties the output; Clear History removes the card
    auto* clearOutput = find<QPushButton>(QStringLiteral("modelExperimentClearOutput"));
    ASSERT_TRUE(clearOutput->isEnabled());
    click(clearOutput);
    // "(empty)" is only how an empty output is drawn. The counts checked next are 0, so the word
    // itself is not counted as output.
    ASSERT_TRUE(spinUntil([&] {
        return find<QPlainTextEdit>(QStringLiteral("modelExperimentOutput"))->toPlainText()
            == QStringLiteral("(empty)");
    }));
    EXPECT_EQ(
        find<QLabel>(QStringLiteral("modelExperimentOutputCounts"))->text(), QStringLiteral("0 tokens · 0 raw chars"));
    click(find<QPushButton>(QStringLiteral("modelExperimentClearHistory")));
    ASSERT_TRUE(spinUntil([&] { return !find<QWidget>(QStringLiteral("modelExperimentHistoryCard"))->isVisible(); }));
    // Clearing stores an empty list under the key; the key is not removed.
    EXPECT_EQ(defaults->data(SettingsViewModelLab::runHistoryKey), std::optional(QByteArray("[]")));
}

TEST_F(ModelExperimentSection, ARunAddsItsCardAboveTheCardsThatWereThereAndKeepsThem)
{
    SettingsViewModelLab::Dependencies dependencies;
    dependencies.cachedModelKinds = [] { return QSet<Kind> { Kind::qwen35_4b_q4_k_m }; };
    // Gives each run a text of its own, "Reply 1" to "Reply 3", so a card can be told by its
    // answer.
    int replies = 0;
    dependencies.streamCompletion = [&replies](const LocalLanguageModelPrompt&, Kind, CleanupModelProbeThinkingMode) {
        auto stream = std::make_shared<CleanupCompletionStream>();
        stream->yield(QStringLiteral("Reply ") + QString::number(++replies));
        stream->finish();
        return QtFuture::makeReadyFuture(SettingsViewModelLab::StreamResult(stream));
    };
    show(dependencies);
    ASSERT_TRUE(typeInto(find<BorderedTextEditor>(QStringLiteral("modelExperimentContext")), "Say hello"));
    auto* run = find<QPushButton>(QStringLiteral("modelExperimentRun"));
    auto* history = find<QWidget>(QStringLiteral("modelExperimentHistoryCard"));
    // Finds a card by its run's id and not by its place among the children, whose order need not
    // be that on the screen. The index is that of the lab's list, where 0 is the newest run.
    // Hidden cards are passed over, and null means that the page has not drawn that run yet.
    const auto cardOf = [&](qsizetype index) -> ModelExperimentRunCard* {
        for (auto* card : history->findChildren<ModelExperimentRunCard*>()) {
            if (card->isVisible() && card->run().id == lab->experimentRuns().at(index).id) {
                return card;
            }
        }
        return nullptr;
    };

    click(run);
    ASSERT_TRUE(spinUntil([&] { return lab->experimentRuns().size() == 1 && !lab->isRunningExperiment(); }));
    ASSERT_TRUE(spinUntil([&] { return cardOf(0) != nullptr; }));
    // Becomes null when the card is deleted. A plain pointer could not show that the page had
    // thrown the card away and built an equal one.
    QPointer<ModelExperimentRunCard> first = cardOf(0);

    for (int n = 2; n <= 3; ++n) {
        ASSERT_TRUE(spinUntil([&] { return run->isEnabled(); }));
        click(run);
        ASSERT_TRUE(spinUntil([&] { return lab->experimentRuns().size() == n && !lab->isRunningExperiment(); })) << n;
        ASSERT_TRUE(spinUntil([&] { return cardOf(0) != nullptr; })) << n;
        drainEvents();
        ASSERT_FALSE(first.isNull()) << "run " << n << " built the earlier cards anew";
        // Each new run pushes the first one down by one place: after the third run its card is at
        // index 2. The same pointer must be found there, which shows that the card was kept.
        EXPECT_EQ(cardOf(n - 1), first.data());
        // This count includes hidden children, so a card that was only hidden and not removed
        // would be noticed.
        EXPECT_EQ(history->findChildren<ModelExperimentRunCard*>().size(), n) << "one card per run, none left behind";
    }
    // newest first, top to bottom
    EXPECT_EQ(cardOf(0)->answerLabel()->accessibleName(), QStringLiteral("Reply 3"));
    EXPECT_LT(cardOf(0)->geometry().top(), cardOf(1)->geometry().top());
    // The kept card must also have moved: the first run's card ends up lowest although it was
    // created first.
    EXPECT_LT(cardOf(1)->geometry().top(), first->geometry().top());
    EXPECT_EQ(first->answerLabel()->accessibleName(), QStringLiteral("Reply 1"));

    // the kept card still rates its own run
    click(first->star(4));
    // The 4 must land in the last place, that of the oldest run. A card tied to its position would
    // have rated another run.
    ASSERT_TRUE(spinUntil([&] {
        return storedRatings() == QStringList { QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("4") };
    }));
    saveScreenshot(window->grab(), QStringLiteral("model-experiment-three-runs"));
}

TEST_F(ModelExperimentSection, ChooseFileLoadsATextOrSaysWhyAndLoadingAFunctionForgetsTheFile)
{
    QTemporaryDir files;
    const QString good = files.filePath(QStringLiteral("notes.md"));
    const QString bad = files.filePath(QStringLiteral("x.txt"));
    {
        // Both files are closed at the end of this block, so their contents are on disk before the
        // page reads them.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("Ana: ship it on Friday 🚀").toUtf8());
        QFile broken(bad);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The byte c3 opens a two-byte UTF-8 character, but 28 is a plain "(" and cannot continue
        // it, so the file is not valid UTF-8.
        broken.write(QByteArray("\xc3\x28 not text"));
    }
    show(realService(false));
    auto* chooseFile = find<QPushButton>(QStringLiteral("modelExperimentChooseFile"));
    auto* caption = find<QLabel>(QStringLiteral("modelExperimentFileCaption"));
    EXPECT_EQ(caption->accessibleName(), QStringLiteral("No file selected; using pasted context."));

    // Set before the click, since the stubbed chooser hands it over while the click is handled.
    chosenFile = good;
    click(chooseFile);
    auto* context = find<BorderedTextEditor>(QStringLiteral("modelExperimentContext"));
    ASSERT_TRUE(spinUntil([&] { return context->text() == QStringLiteral("Ana: ship it on Friday 🚀"); }));
    EXPECT_EQ(caption->accessibleName(), good);
    EXPECT_EQ(caption->toolTip(), good);

    chosenFile = bad;
    click(chooseFile);
    auto* notice = find<QLabel>(QStringLiteral("modelExperimentNoticeText"));
    ASSERT_TRUE(spinUntil([&] { return notice->isVisible(); }));
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Could not read x.txt: "))) << notice->text().toStdString();
    // A file that cannot be read leaves the earlier text in place; only the notice tells of the
    // failure.
    EXPECT_EQ(context->text(), QStringLiteral("Ana: ship it on Friday 🚀"));
    saveScreenshot(window->grab(), QStringLiteral("model-experiment-file-notice"));

    // save a function through the title field and Save, then load it back
    auto* title = find<QLineEdit>(QStringLiteral("modelExperimentFunctionTitle"));
    click(title);
    ASSERT_TRUE(spinUntil([&] { return title->hasFocus(); }));
    XTestKeyboard keyboard;
    keyboard.typeText("Summary");
    ASSERT_TRUE(spinUntil([&] { return lab->experimentPromptTitle() == QStringLiteral("Summary"); }));
    click(find<QPushButton>(QStringLiteral("modelExperimentSave")));
    ASSERT_TRUE(spinUntil([&] { return lab->savedExperimentPrompts().size() == 1; }));
    auto* functions = find<QComboBox>(QStringLiteral("modelExperimentFunctionPicker"));
    // The entry joins the title and the default model. That is the 4B model here although no model
    // is on disk, which is what leads to the notice after Load.
    EXPECT_EQ(functions->currentText(), QStringLiteral("Summary · Qwen 3.5 4B Q4_K_M (Full)"));
    click(find<QPushButton>(QStringLiteral("modelExperimentLoad")));
    // The text stays while the caption goes back to pasted context, so loading drops the tie to
    // the file and not the words.
    ASSERT_TRUE(spinUntil(
        [&] { return caption->accessibleName() == QStringLiteral("No file selected; using pasted context."); }));
    EXPECT_EQ(context->text(), QStringLiteral("Ana: ship it on Friday 🚀"));
    // the saved default (the 4B model) is not on disk
    EXPECT_EQ(
        notice->text(), QStringLiteral("Saved function default model is not downloaded or wired up: qwen35_4b_q4_k_m"));
}

TEST_F(ModelExperimentSection, TheSettingsWindowShowsThePageOverItsLabAndLoadsTheStoredListsWhenItComesOnScreen)
{
    // The standard store and the permission client are shared by the whole process. Both are kept
    // here and put back at the end, so that this test neither reads nor leaves state that other
    // tests see.
    const auto previous = UserDefaults::standard();
    const auto standard = std::make_shared<UserDefaults>();
    UserDefaults::setStandard(standard);
    const auto savedClient = PermissionChecker::current();
    PermissionChecker::current() = PermissionChecker::Client::testClient();
    SavedModelExperimentPrompt stored;
    stored.id = QUuid::createUuid();
    stored.title = QStringLiteral("Stored");
    stored.systemPrompt = QStringLiteral("Be brief.");
    stored.updatedAt = 10;
    // Stored before the window exists, because the page loads its lists when it comes on screen.
    standard->set(SettingsViewModelLab::savedPromptsKey,
        ModelExperimentStoredList::encode(QList<SavedModelExperimentPrompt> { stored }));
    {
        // The view lives in this inner block, so it is destroyed while the test's own store and
        // permission client are still in place.
        SettingsViewState::Environment environment;
        environment.timers = std::make_shared<FakeMeetingTimerSource>();
        ::SettingsView view(new SettingsViewState(SettingsSection::modelExperiment, environment));
        view.resize(960, 720);
        view.show();
        ASSERT_TRUE(spinUntil([&] { return view.isVisible(); }));
        drainEvents();
        auto* shown = view.page(SettingsSection::modelExperiment)->findChild<::ModelExperimentSection*>();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        // Compares addresses: the page must work on the window's own lab, not on another one with
        // equal contents.
        EXPECT_EQ(&shown->lab(), &view.modelLab());
        ASSERT_EQ(view.modelLab().savedExperimentPrompts().size(), 1);
        // Nothing was clicked, so the one stored function was selected by the loading itself.
        EXPECT_EQ(view.modelLab().selectedSavedExperimentPromptID(), std::optional<QUuid>(stored.id));
        // No default model was set on this function, and its entry is the bare title, without the
        // "·" and model name that a function saved from the page carries.
        EXPECT_EQ(shown->findChild<QComboBox*>(QStringLiteral("modelExperimentFunctionPicker"))->currentText(),
            QStringLiteral("Stored"));
        saveScreenshot(view.grab(), QStringLiteral("model-experiment-in-settings"));
    }
    // Work begun by the view can outlast it. It is finished, and its events delivered, before the
    // shared state is put back, so none of it runs against the restored store.
    BackgroundWork::pool()->waitForDone();
    drainEvents();
    PermissionChecker::current() = savedClient;
    UserDefaults::setStandard(previous);
}

} // namespace
