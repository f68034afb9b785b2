// The dictation road's own overhead: from the release of the push-to-talk chord to the paste
// keystroke, with the engines answering at once (the transcription and cleanup hooks), the
// paster's 0.05 s keystroke delay taken out (its timer runs at once here), window context off,
// and a microphone that delivers 20 ms buffers in real time, so the recorder's drain at the stop
// (the rest of the buffer being filled, plus 5 ms) is part of the figure; the releases fall on
// ten points of that buffer. Goal: under 30 ms.
#include "App/AppState.h"
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/SpeechModelRoad.h"
#include "Audio/AudioRecorder.h"
#include "BenchmarkApplication.h"
#include "BenchmarkMicrophone.h"
#include "Cleanup/TextCleanupManager.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Debug/DebugLogStore.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitoring.h"
#include "Input/TextPaster.h"
#include "QuietHotkeyMonitor.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"

#include "support/FakePasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

QCoreApplication& application()
{
    return benchmarkApplication();
}

bool spin(const std::function<bool()>& done, int boundMs = 10000)
{
    return runEventsUntil(done, boundMs);
}

} // namespace

static void BM_DictationRoadReleaseToPasteKeystroke(benchmark::State& state)
{
    application();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    auto standard = std::make_shared<UserDefaults>();
    UserDefaults::setStandard(standard);

    auto monitor = std::make_shared<QuietHotkeyMonitor>();
    AppState::Dependencies deps;
    deps.hotkeyMonitor = monitor;
    deps.chordBindingStore = std::make_shared<ChordBindingStore>(standard);
    deps.cleanupSettingsDefaults = standard;
    ModelManager::Environment speech;
    speech.whisperModelsDirectory = home.filePath(QStringLiteral("whisper"));
    speech.toolkitModelsDirectory = home.filePath(QStringLiteral("toolkit"));
    deps.modelManager = std::make_shared<ModelManager>(
        SpeechModelCatalog::defaultModelID(),
        [](const SpeechModelDescriptor&, ModelManager::LoadDone done) { done(std::nullopt); },
        ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, speech);
    deps.frontmostWindowOCRService = std::make_shared<FrontmostWindowOCRService>(
        [] { return false; }, nullptr, FrontmostWindowOCRService::RecognizeText {});
    deps.audioRecorder = std::make_shared<AudioRecorder>(
        [] { return std::make_unique<BenchmarkMicrophone>(std::vector<float>(), 0.2f); });
    std::optional<std::chrono::steady_clock::time_point> keystroke;
    TextPaster::Options paste;
    paste.pasteboard = std::make_shared<FakePasteboard>();
    paste.canPasteIntoFocusedElement = [](std::function<void(bool)> answer) { answer(true); };
    paste.frontmostAppHasPasteMenuItem = [](std::function<void(bool)> answer) { answer(true); };
    paste.prepareCommandV = [&keystroke] {
        return std::function<void()>([&keystroke] { keystroke = std::chrono::steady_clock::now(); });
    };
    paste.pasteSessionProvider = [](const QString&, const QDateTime&,
                                     std::function<void(std::optional<PasteSession>)> answer) { answer(std::nullopt); };
    paste.frontmostApplicationProvider = [] { return std::optional<PasteTargetApplication>(); };
    // every delay of the paster runs at once: the 0.05 s keystroke delay is not the road's
    paste.schedule = [](double, std::function<void()> work) { QTimer::singleShot(0, std::move(work)); };
    deps.textPaster = std::make_shared<TextPaster>(paste);
    deps.debugLogStore = std::make_shared<DebugLogStore>(250, home.filePath(QStringLiteral("debug-log.json")));
    deps.inputMonitoringChecker = [] { return true; };
    deps.inputMonitoringPrompter = [] {};
    deps.selectedInputDeviceIDProvider = [] { return std::optional<std::uint32_t>(); };

    AppState app(deps);
    app.settings().setCleanupEnabled(false);
    app.settings().setFrontmostWindowContextEnabled(false);
    app.settings().setTranscriptionLabEnabled(false);
    app.settings().setPlaySounds(false);
    app.settings().setPauseMediaWhileRecording(false);
    auto load = app.speechModel().loadSpeechModel(app.settings().speechModel());
    spin([&] { return load.isFinished(); });
    app.chords().startHotkeyMonitor();
    app.dictation().transcribeAudioBufferOverride = [](const std::vector<float>&) {
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("one two three")));
    };
    if (app.status() != AppStatus::ready) {
        state.SkipWithError("the application object did not get ready");
        return;
    }

    int iteration = 0;
    for (auto _ : state) {
        keystroke.reset();
        monitor->onPushToTalkStart();
        if (!spin([&] { return app.isRecording() && app.audioRecorder().sampleCount() >= 3200; })) {
            state.SkipWithError("the recording did not start");
            return;
        }
        // release at a different point of the device's 20 ms buffer each time (0, 2, ... 18 ms
        // after a buffer arrived): the drain waits for the rest of the buffer being filled
        const auto phase = std::chrono::milliseconds(2 * (iteration++ % 10));
        const auto bufferArrived = std::chrono::steady_clock::now();
        spin([&] { return std::chrono::steady_clock::now() - bufferArrived >= phase; });
        const auto released = std::chrono::steady_clock::now();
        monitor->onPushToTalkStop();
        if (!spin([&] { return keystroke.has_value(); })) {
            state.SkipWithError("no paste keystroke");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*keystroke - released).count());
        // let the paste finish and the app settle before the next dictation
        spin([&] {
            return app.status() == AppStatus::ready && !app.pipelineOwner()
                && !app.dictation().activePerformanceTrace();
        });
    }
    UserDefaults::setStandard(nullptr);
}
BENCHMARK(BM_DictationRoadReleaseToPasteKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
