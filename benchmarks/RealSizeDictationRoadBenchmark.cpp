// The dictation road at the real sizes of the default models, with random weights (made by
// scripts/benchmark in VS_REAL_SIZE_MODELS_DIR; skipped without them):
//  - whisper small.en's shape (768 wide, 12 layers, f16, 488 MB) for the speech;
//  - a 0.8B-class Qwen-shaped chat model at Q4_K_M for the cleanup (quantised here from the
//    generated f16 file on first use, kept beside it).
// A microphone hands the app 10 s of real speech (the clip of the tiny-model set-up), the
// cleanup's prompt prefill ends while "the user speaks", then the chord is released. Measured:
// release → paste keystroke (the paster's 0.05 s keystroke delay taken out) with the engines on
// 4 threads and their decoded token counts fixed at what 10 s of speech yields (30 transcript
// tokens, 40 cleanup tokens; the random weights would otherwise stop anywhere). Counters: the
// engines' own calls (whisper_full, the model's generation) and the app's share beyond them.
// Goal: ≤ 2 s in all, app share ≤ 5 %.
//
// BM_RealSizeIdleCpuAfterDictation: the process's CPU time in the 10 s after a dictation (goal:
// ≤ 50 ms); run it with OMP_WAIT_POLICY as the app sets it (PASSIVE, scripts/benchmark does).
#include "BenchmarkApplication.h"
#include "BenchmarkMicrophone.h"
#include "QuietHotkeyMonitor.h"
#include "App/AppState.h"
#include "Audio/AudioRecorder.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Cleanup/TextCleanupManager.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Debug/DebugLogStore.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitoring.h"
#include "Input/TextPaster.h"
#include "Support/RawValue.h"
#include "Support/UserDefaults.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"
#include "Transcription/WhisperCppRecognizer.h"

#include "support/FakePasteboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <llama.h>
#include <whisper.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

constexpr int transcriptTokens = 30;
constexpr int cleanupTokens = 40;
constexpr int engineThreads = 4;
constexpr std::size_t speechSamples = 160000;  // 10 s at 16 kHz

QCoreApplication& application()
{
    return benchmarkApplication();
}

bool spin(const std::function<bool()>& done, int boundMs = 60000)
{
    return spinEvents(done, boundMs);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

QString realSizeModels()
{
    return qEnvironmentVariable("VS_REAL_SIZE_MODELS_DIR");
}

// The Q4_K_M cleanup model, quantised from the generated f16 file once.
std::expected<QString, QString> cleanupModelFile()
{
    const QString f16 = realSizeModels() + QStringLiteral("/qwen-0.8b-f16.gguf");
    const QString q4 = realSizeModels() + QStringLiteral("/qwen-0.8b-q4_k_m.gguf");
    if (QFileInfo::exists(q4)) {
        return q4;
    }
    if (!QFileInfo::exists(f16)) {
        return std::unexpected(QStringLiteral("no ") + f16 + QStringLiteral(" (run scripts/benchmark)"));
    }
    LlamaLanguageModel::ensureBackendInitialized();
    auto params = llama_model_quantize_default_params();
    params.ftype = LLAMA_FTYPE_MOSTLY_Q4_K_M;
    params.nthread = int(std::thread::hardware_concurrency());
    const QString part = q4 + QStringLiteral(".part");
    if (llama_model_quantize(QFile::encodeName(f16).constData(), QFile::encodeName(part).constData(), &params) != 0) {
        QFile::remove(part);
        return std::unexpected(QStringLiteral("quantising failed"));
    }
    QFile::rename(part, q4);
    return q4;
}

// 10 s of real speech (the tiny-model set-up's clip), 16 kHz mono.
std::vector<float> tenSecondsOfSpeech()
{
    QFile file(QStringLiteral(VS_TINY_MODELS_DIR "/../audio/jfk.wav"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray wav = file.readAll();
    const qsizetype data = wav.indexOf("data");
    if (data < 0) {
        return {};
    }
    std::vector<float> samples;
    for (qsizetype at = data + 8; at + 1 < wav.size() && samples.size() < speechSamples; at += 2) {
        const auto value = qint16(quint8(wav[at]) | (quint8(wav[at + 1]) << 8));
        samples.push_back(float(value) / 32768.0f);
    }
    return samples;
}

// What the engines' own calls took, summed over a dictation.
struct EngineClock {
    std::atomic<std::int64_t> nanoseconds{0};
    // the part of it spent in whisper.cpp
    std::atomic<std::int64_t> transcriptionNanoseconds{0};
    std::atomic<int> transcriptTokens{0};
    std::atomic<int> cleanupTokens{0};
    void add(std::chrono::steady_clock::duration d) { nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }
    void reset()
    {
        nanoseconds = 0;
        transcriptionNanoseconds = 0;
        transcriptTokens = 0;
        cleanupTokens = 0;
    }
};
EngineClock engineClock;

// whisper.cpp with the app's batch settings on 4 threads, without temperature fallbacks (the
// same work every call), decoding exactly `transcriptTokens` text tokens.
class FixedLengthWhisper final : public WhisperRecognizer {
public:
    explicit FixedLengthWhisper(std::shared_ptr<WhisperCppRecognizer> inner) : inner_(std::move(inner)) {}
    ~FixedLengthWhisper() override
    {
        if (state_ != nullptr) {
            whisper_free_state(state_);
        }
    }

    std::expected<QStringList, QString> transcribe(const std::vector<float>& samples, const WhisperDecodingOptions& options) override
    {
        std::string language;
        whisper_full_params params = WhisperCppRecognizer::fullParams(options, language);
        params.n_threads = engineThreads;
        params.temperature_inc = 0.0f;
        params.no_timestamps = true;
        params.single_segment = true;
        params.logits_filter_callback = [](whisper_context* context, whisper_state*, const whisper_token_data*, int tokens, float* logits,
                                           void*) {
            const int vocabulary = whisper_n_vocab(context);
            const whisper_token end = whisper_token_eot(context);
            if (tokens >= transcriptTokens) {
                for (int i = 0; i < vocabulary; ++i) {
                    logits[i] = i == end ? 0.0f : -INFINITY;
                }
                return;
            }
            logits[end] = -INFINITY;
            for (int i = whisper_token_beg(context); i < vocabulary; ++i) {
                logits[i] = -INFINITY;
            }
        };
        if (state_ == nullptr) {
            state_ = whisper_init_state(inner_->context());
        }
        const auto started = std::chrono::steady_clock::now();
        const int failed = whisper_full_with_state(inner_->context(), state_, params, samples.data(), int(samples.size()));
        const auto took = std::chrono::steady_clock::now() - started;
        engineClock.add(took);
        engineClock.transcriptionNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
        if (failed != 0) {
            return std::unexpected(QStringLiteral("whisper_full failed"));
        }
        QStringList segments;
        for (int i = 0; i < whisper_full_n_segments_from_state(state_); ++i) {
            segments << QString::fromUtf8(whisper_full_get_segment_text_from_state(state_, i));
            for (int t = 0; t < whisper_full_n_tokens_from_state(state_, i); ++t) {
                if (whisper_full_get_token_id_from_state(state_, i, t) < whisper_token_eot(inner_->context())) {
                    ++engineClock.transcriptTokens;
                }
            }
        }
        return segments;
    }

private:
    std::shared_ptr<WhisperCppRecognizer> inner_;
    whisper_state* state_ = nullptr;
};

// The cleanup model as the app runs it, with its generation stopped after `cleanupTokens`
// tokens and its evaluation and generation timed.
class FixedLengthLanguageModel final : public LocalLanguageModel {
public:
    explicit FixedLengthLanguageModel(std::shared_ptr<LocalLanguageModel> inner) : inner_(std::move(inner)) {}

    void setTemperature(float temperature) override { inner_->setTemperature(temperature); }
    void installChatTemplate(const QString& systemPrompt) override { inner_->installChatTemplate(systemPrompt); }
    void clearHistory() override { inner_->clearHistory(); }
    QString renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode mode) override
    {
        return inner_->renderPrompt(userMessage, mode);
    }
    LocalLanguageModelPrompt renderPromptSegments(const QString& userMessage, CleanupModelProbeThinkingMode mode) override
    {
        return inner_->renderPromptSegments(userMessage, mode);
    }
    void respond(const QString& userMessage, CleanupModelProbeThinkingMode mode, std::stop_token stop) override
    {
        const auto started = std::chrono::steady_clock::now();
        inner_->respond(userMessage, mode, stop);
        engineClock.add(std::chrono::steady_clock::now() - started);
    }
    QString output() const override { return inner_->output(); }
    void resetReply() override { inner_->resetReply(); }
    void setReply(const QString& reply) override { inner_->setReply(reply); }
    void resetContext() override { inner_->resetContext(); }
    bool prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop) override
    {
        return inner_->prepareContext(text, stop);  // during the recording: not part of the figure
    }
    int generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode mode, std::stop_token stop,
                 const PieceHandler& onPiece) override
    {
        std::stop_source enough;
        std::stop_callback forward(stop, [&enough] { enough.request_stop(); });
        int pieces = 0;
        const auto started = std::chrono::steady_clock::now();
        const int tokens = inner_->generate(text, mode, enough.get_token(), [&](const QString& piece) {
            onPiece(piece);
            if (++pieces >= cleanupTokens) {
                enough.request_stop();
            }
        });
        engineClock.add(std::chrono::steady_clock::now() - started);
        engineClock.cleanupTokens += tokens;
        return tokens;
    }
    int contextTokenCount() const override { return inner_->contextTokenCount(); }

private:
    std::shared_ptr<LocalLanguageModel> inner_;
};

QString sha256OfFile(const QString& path)
{
    return ModelFileVerifier::sha256Hex(path).value_or(QString());
}

// The app object over the real-size models in a throw-away home, ready to dictate with cleanup.
struct RealSizeApp {
    QTemporaryDir home;
    std::shared_ptr<QuietHotkeyMonitor> monitor = std::make_shared<QuietHotkeyMonitor>();
    std::optional<std::chrono::steady_clock::time_point> keystroke;
    std::unique_ptr<AppState> app;
    QString error;

    RealSizeApp()
    {
        application();
        const auto cleanupModel = cleanupModelFile();
        const QString speechModel = realSizeModels() + QStringLiteral("/whisper-small.en.bin");
        const std::vector<float> clip = tenSecondsOfSpeech();
        if (!cleanupModel || !QFileInfo::exists(speechModel) || clip.size() < speechSamples) {
            error = cleanupModel ? QStringLiteral("no real-size speech model or clip (run scripts/benchmark)") : cleanupModel.error();
            return;
        }
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        auto standard = std::make_shared<UserDefaults>();
        UserDefaults::setStandard(standard);

        // the two model files pinned by size and digest, linked into the home
        const auto kind = LocalCleanupModelKind::qwen35_0_8b_q4_k_m;
        const QString catalog = home.filePath(QStringLiteral("catalog.json"));
        QJsonObject overrides{
            {rawValue(kind), QJsonObject{{QStringLiteral("sha256"), sha256OfFile(*cleanupModel)},
                                         {QStringLiteral("byteCount"), double(QFileInfo(*cleanupModel).size())},
                                         {QStringLiteral("contextSize"), 4096}}},
            {SpeechModelCatalog::defaultModelID(), QJsonObject{{QStringLiteral("sha256"), sha256OfFile(speechModel)},
                                                               {QStringLiteral("byteCount"), double(QFileInfo(speechModel).size())}}}};
        QFile catalogFile(catalog);
        catalogFile.open(QIODevice::WriteOnly);
        catalogFile.write(QJsonDocument(overrides).toJson());
        catalogFile.close();
        const ModelHubEndpoint hub{QStringLiteral("http://127.0.0.1:9"), catalog};

        ModelManager::Environment speech = ModelManager::standardEnvironment();
        speech.hub = hub;
        speech.whisperModelsDirectory = home.filePath(QStringLiteral("whisper"));
        speech.toolkitModelsDirectory = home.filePath(QStringLiteral("toolkit"));
        speech.makeWhisperRecognizer = [](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
            auto loaded = WhisperCppRecognizer::load(path);
            if (!loaded) {
                return std::unexpected(loaded.error());
            }
            return std::make_shared<FixedLengthWhisper>(*loaded);
        };
        const auto descriptor = SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID());
        const auto speechPath = ModelManager::modelFilePath(*descriptor, speech);
        QDir().mkpath(QFileInfo(*speechPath).absolutePath());
        QFile::link(speechModel, *speechPath);

        TextCleanupManager::Environment cleanup{home.filePath(QStringLiteral("models")), hub, LlamaLanguageModel::engine(),
                                                std::chrono::seconds(60)};
        const auto inner = cleanup.engine.create;
        cleanup.engine.create = [inner](const QString& path, const LocalLanguageModelSettings& settings) -> std::shared_ptr<LocalLanguageModel> {
            auto model = inner(path, settings);
            return model ? std::make_shared<FixedLengthLanguageModel>(model) : nullptr;
        };
        QDir().mkpath(cleanup.modelsDirectory);
        QFile::link(*cleanupModel, cleanup.modelsDirectory + QLatin1Char('/') + TextCleanupManager::cleanupModels()[qsizetype(kind)].fileName);

        AppState::Dependencies deps;
        deps.hotkeyMonitor = monitor;
        deps.chordBindingStore = std::make_shared<ChordBindingStore>(standard);
        deps.cleanupSettingsDefaults = standard;
        deps.modelManager = std::make_shared<ModelManager>(SpeechModelCatalog::defaultModelID(), ModelManager::ModelLoadOverride{},
                                                           ModelManager::LoadRetryDelayOverride{},
                                                           ModelManager::SpeechAnalyzerBackendFactory{}, speech);
        deps.textCleanupManager = std::make_shared<TextCleanupManager>(standard, kind, QHash<LocalCleanupModelKind, bool>{},
                                                                       TextCleanupManager::ProbeExecutionOverride{},
                                                                       std::function<void()>{}, cleanup);
        deps.frontmostWindowOCRService = std::make_shared<FrontmostWindowOCRService>([] { return false; }, nullptr,
                                                                                      FrontmostWindowOCRService::RecognizeText{});
        deps.audioRecorder = std::make_shared<AudioRecorder>([clip] { return std::make_unique<BenchmarkMicrophone>(clip); });
        TextPaster::Options paste;
        paste.pasteboard = std::make_shared<FakePasteboard>();
        paste.canPasteIntoFocusedElement = [](std::function<void(bool)> answer) { answer(true); };
        paste.frontmostAppHasPasteMenuItem = [](std::function<void(bool)> answer) { answer(true); };
        paste.prepareCommandV = [this] { return std::function<void()>([this] { keystroke = std::chrono::steady_clock::now(); }); };
        paste.pasteSessionProvider = [](const QString&, const QDateTime&, std::function<void(std::optional<PasteSession>)> answer) {
            answer(std::nullopt);
        };
        paste.frontmostApplicationProvider = [] { return std::optional<PasteTargetApplication>(); };
        paste.schedule = [](double, std::function<void()> work) { QTimer::singleShot(0, std::move(work)); };
        deps.textPaster = std::make_shared<TextPaster>(paste);
        deps.debugLogStore = std::make_shared<DebugLogStore>(250, home.filePath(QStringLiteral("debug-log.json")));
        deps.inputMonitoringChecker = [] { return true; };
        deps.inputMonitoringPrompter = [] {};
        deps.selectedInputDeviceIDProvider = [] { return std::optional<std::uint32_t>(); };

        app = std::make_unique<AppState>(deps);
        app->settings().setCleanupEnabled(true);
        app->settings().setFrontmostWindowContextEnabled(false);
        app->settings().setTranscriptionLabEnabled(false);
        app->settings().setPlaySounds(false);
        app->settings().setPauseMediaWhileRecording(false);
        auto load = app->loadSpeechModel(app->settings().speechModel());
        spin([&] { return load.isFinished(); }, 300000);
        auto cleanupReady = app->refreshCleanupModelState();
        spin([&] { return cleanupReady.isFinished(); }, 300000);
        app->startHotkeyMonitor();
        if (app->status() != AppStatus::ready || !app->textCleanupManager().isReady()) {
            error = QStringLiteral("the app did not get ready: ") + app->errorMessage().value_or(QString());
        }
    }
    ~RealSizeApp()
    {
        app.reset();
        UserDefaults::setStandard(nullptr);
    }

    // One dictation of the clip; the release → keystroke time, or none.
    std::optional<double> dictate()
    {
        keystroke.reset();
        const int prefills = app->textCleanupManager().finishedPromptPrefills();
        monitor->onPushToTalkStart();
        if (!spin([&] {
                return app->isRecording() && app->audioRecorder().sampleCount() >= speechSamples + 1600
                    && app->textCleanupManager().finishedPromptPrefills() > prefills;
            })) {
            return std::nullopt;
        }
        engineClock.reset();
        const auto released = std::chrono::steady_clock::now();
        monitor->onPushToTalkStop();
        if (!spin([&] { return keystroke.has_value(); })) {
            return std::nullopt;
        }
        const double took = seconds(*keystroke - released);
        spin([&] { return app->status() == AppStatus::ready && !app->pipelineOwner() && !app->activePerformanceTrace(); });
        return took;
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

static void BM_RealSizeDictationReleaseToPaste(benchmark::State& state)
{
    RealSizeApp rig;
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    rig.dictate();  // warm-up: first-use allocations of both engines
    std::vector<double> totals;
    std::vector<double> engines;
    std::vector<double> transcriptions;
    int transcript = 0;
    int cleanup = 0;
    for (auto _ : state) {
        const auto took = rig.dictate();
        if (!took) {
            state.SkipWithError("no paste keystroke");
            return;
        }
        state.SetIterationTime(*took);
        totals.push_back(*took);
        engines.push_back(double(engineClock.nanoseconds.load()) / 1e9);
        transcriptions.push_back(double(engineClock.transcriptionNanoseconds.load()) / 1e9);
        transcript = engineClock.transcriptTokens;
        cleanup = engineClock.cleanupTokens;
    }
    const double total = median(totals);
    const double engine = median(engines);
    state.counters["median_total_s"] = total;
    state.counters["median_engines_s"] = engine;
    state.counters["median_transcription_s"] = median(transcriptions);
    state.counters["app_share_percent"] = total > 0 ? 100.0 * (total - engine) / total : 0;
    state.counters["transcript_tokens"] = transcript;
    state.counters["cleanup_tokens"] = cleanup;
}
BENCHMARK(BM_RealSizeDictationReleaseToPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_RealSizeIdleCpuAfterDictation(benchmark::State& state)
{
    RealSizeApp rig;
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    double idle = 0;
    for (auto _ : state) {
        if (!rig.dictate()) {
            state.SkipWithError("no paste keystroke");
            return;
        }
        // the event loop runs as in the app, without a busy wait of its own
        const double before = cpuNow();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        idle = std::max(idle, cpuNow() - before);
    }
    state.counters["idle_cpu_ms_in_10s"] = idle;
    state.counters["omp_wait_policy_passive"] = qEnvironmentVariable("OMP_WAIT_POLICY") == QLatin1String("PASSIVE") ? 1 : 0;
}
BENCHMARK(BM_RealSizeIdleCpuAfterDictation)->Unit(benchmark::kSecond)->Iterations(2);
