// The dictation road at the real sizes of the default models, with random weights (made by
// scripts/benchmark in VS_REAL_SIZE_MODELS_DIR; skipped without them):
//  - whisper small.en's shape (768 wide, 12 layers, f16, 488 MB) for the speech;
//  - a 0.8B-class Qwen-shaped chat model at Q4_K_M for the cleanup (quantised on first use and
//    kept beside the generated f16 file).
// A microphone hands the app 10 s of real speech (the clip of the tiny-model set-up), the
// cleanup's prompt prefill ends while "the user speaks", then the chord is released. The
// engines' decoded token counts are fixed at what 10 s of speech yields (30 transcript tokens,
// 40 cleanup tokens; the random weights would otherwise stop anywhere).
//
// BM_RealSizeDictationReleaseToPaste: release → paste keystroke (the paster's 0.05 s keystroke
// delay taken out), and after every dictation, interleaved, the same work on the bare engines
// (a whisper_full call with the same parameters on a state of its own; a plain llama.cpp loop
// on a context of its own with the app's settings and sampler chain, over the prompt the app
// evaluated). Goals: release → paste ≤ the bare engines' time + 30 ms; whisper_full in the app
// ≤ 1.02 × the bare call; the cleanup's tokens/s ≥ 0.95 × the plain loop's; its first piece
// after the release ≤ 0.1 × the whole prompt's evaluation to its first token.
//
// BM_RealSizeEngineThreads: the bare engines' release → paste work (whisper_full, then the
// cleanup's rest of the prompt and its tokens) with 2, 4, 6 and 8 threads, idle and beside 4
// busy threads, interleaved round by round; run it once per OMP_WAIT_POLICY (OpenMP reads it
// at load time): the table behind the engines' thread rule in docs/DEVELOPING.md.
//
// BM_RealSizeDictationBesideBusyProcesses: release → paste beside 0, N and 2N busy processes (a
// `stress`-like load, each spinning on a CPU), N the CPUs of this process's affinity mask, which
// they inherit: pin the run (`taskset -c 7-14`, `taskset -c 13-14`). Every round dictates once at
// each load, interleaved. /own_session:1 starts the busy processes in a session of their own (a
// load started from another terminal), /own_session:0 in this process's session (the kernel's
// per-session CPU share then does not set them apart). Goal: N and 2N ≤ 1.5 × idle, and never
// slower than with OMP_WAIT_POLICY=PASSIVE (run it once with it).
//
// BM_RealSizeEngineThreadsBesideBusyProcesses: the bare engines' release → paste work with 1, 2,
// 3 and 4 threads beside 0, N and 2N busy processes, interleaved, the spin throttled beside them
// or not (/throttle_when_busy), the busy processes in this process's session or their own;
// BM_RealSizeEngineWaitingBesideBusyProcesses compares the spin throttled and not at 1, 2 and 4
// threads: the tables behind the engines' rule under load (docs/DEVELOPING.md, engine threads).
//
// BM_RealSizeMoreEngineThreadsBesideBusyProcesses: that table at 4, 6 and 8 threads, the spin
// throttled as the app's rule decides it before each cell.
//
// BM_RealSizeEnginePoolBesideBusyProcesses: the same table for the engines as built: with
// OpenMP (scripts/install-ml-deps' default) the app's waiting (the spin, throttled beside busy
// processes) at /threads; with ggml's own thread pool (VS_ML_THREADS=pool) the cleanup
// without a pool of its own (graphpool: ggml makes one per computation, as for whisper) and with
// one attached at polling levels 0 and 50 (counters <threads>t_<wait>_<load>_total_s, ggml_openmp says which
// build; the pool's barrier reads GGML_BARRIER_SPIN / GGML_BARRIER_WAIT).
//
// BM_RealSizeCleanupWeightRepacking: the cleanup model with its weights repacked for this CPU at
// load (llama.cpp's default) against kept as stored: the load, and the dictation's cleanup work
// after the release on the bare engine, interleaved.
//
// BM_RealSizeCleanupAgainstLibraryDefaults: the cleanup's work after the release in the app's
// engine against llama.cpp with the library's defaults on the same prompt (and against the app's
// settings sampled by the library's chain over the whole vocabulary), interleaved.
//
// BM_RealSizeResidentAroundDictation: the app's resident memory before and after its first
// dictations and at rest, split by mapping (model files, heap, other anonymous memory,
// libraries), with the speech state's buffers as whisper.cpp reports them, the speech state
// freed at once (the default) or kept 10 s. BM_RealSizeDictationRightAfterAnother: release →
// paste of a dictation right after another with the state kept and freed, alternated.
//
// BM_RealSizeIdleCpuAfterDictation: the process's CPU time in the 10 s after a dictation (goal:
// ≤ 50 ms) and its resident memory with both models loaded then, and at rest once the speech
// engine has let its decoding state go (goal: ≤ 1.2 GB); run it with OMP_WAIT_POLICY as the
// app sets it (PASSIVE, scripts/benchmark does).
#include "App/AppState.h"
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/SpeechModelRoad.h"
#include "Audio/AudioRecorder.h"
#include "BenchmarkApplication.h"
#include "BenchmarkMicrophone.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Cleanup/TextCleanupManager.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Debug/DebugLogStore.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitoring.h"
#include "Input/TextPaster.h"
#include "ProcessFigures.h"
#include "QuietHotkeyMonitor.h"
#include "RealSizeModels.h"
#include "Support/EngineSpinThrottle.h"
#include "Support/EngineThreads.h"
#include "Support/RawValue.h"
#include "Support/UsableCpus.h"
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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <llama.h>
#include <whisper.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

constexpr int transcriptTokens = 30;
constexpr int cleanupTokens = 40;
constexpr std::size_t speechSamples = 160000; // 10 s at 16 kHz

// Whether ggml's CPU backend runs its threads as an OpenMP team (else as its own thread pool).
bool ggmlUsesOpenMp()
{
    ggml_backend_dev_t device = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    ggml_backend_reg_t reg = device != nullptr ? ggml_backend_dev_backend_reg(device) : nullptr;
    using Features = ggml_backend_feature* (*)(ggml_backend_reg_t);
    const auto features = reg != nullptr
        ? reinterpret_cast<Features>(ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"))
        : nullptr;
    for (const ggml_backend_feature* feature = features != nullptr ? features(reg) : nullptr;
         feature != nullptr && feature->name != nullptr; ++feature) {
        if (std::string_view(feature->name) == "OPENMP") {
            return true;
        }
    }
    return false;
}

QCoreApplication& application()
{
    return benchmarkApplication();
}

// (bounded generously: on a machine shared with builds a dictation at real size can take a minute)
bool spin(const std::function<bool()>& done, int boundMs = 300000)
{
    return runEventsUntil(done, boundMs);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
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

std::int64_t nanoseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

// What the engines' own calls took during a dictation.
struct EngineClock {
    std::atomic<std::int64_t> nanoseconds { 0 };
    // the part of it spent in whisper.cpp
    std::atomic<std::int64_t> transcriptionNanoseconds { 0 };
    // the cleanup's generation: from its start to the first piece, and from there to its end
    std::atomic<std::int64_t> firstPieceNanoseconds { 0 };
    std::atomic<std::int64_t> afterFirstPieceNanoseconds { 0 };
    std::atomic<int> transcriptTokens { 0 };
    std::atomic<int> cleanupTokens { 0 };
    void add(std::chrono::steady_clock::duration d) { nanoseconds += ::nanoseconds(d); }
    void reset()
    {
        nanoseconds = 0;
        transcriptionNanoseconds = 0;
        firstPieceNanoseconds = 0;
        afterFirstPieceNanoseconds = 0;
        transcriptTokens = 0;
        cleanupTokens = 0;
    }
};
EngineClock engineClock;

// The app's batch settings without temperature fallbacks (the same work every call), decoding
// exactly `transcriptTokens` text tokens.
whisper_full_params fixedLengthParams(const WhisperDecodingOptions& options, bool multilingual, std::string& language)
{
    whisper_full_params params = WhisperCppRecognizer::fullParams(options, multilingual, language);
    params.temperature_inc = 0.0f;
    params.no_timestamps = true;
    params.single_segment = true;
    params.logits_filter_callback
        = [](whisper_context* context, whisper_state*, const whisper_token_data*, int tokens, float* logits, void*) {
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
    return params;
}

// whisper.cpp as the app runs it (its decoding states, readied when the recording begins), with
// fixedLengthParams. The timed call includes any wait for the state being readied.
class FixedLengthWhisper final : public WhisperRecognizer {
public:
    explicit FixedLengthWhisper(std::shared_ptr<WhisperCppRecognizer> inner)
        : inner_(std::move(inner))
    {
    }

    std::shared_ptr<WhisperCppRecognizer> inner() const { return inner_; }
    // The samples of the last call (the recording runs on while a slow prefill ends, so it can
    // be longer than the clip).
    std::vector<float> lastSamples() const
    {
        std::lock_guard lock(mutex_);
        return lastSamples_;
    }

    std::shared_ptr<void> keepReady() override { return inner_->keepReady(); }

    std::expected<QStringList, QString> transcribe(
        const std::vector<float>& samples, const WhisperDecodingOptions& options) override
    {
        std::string language;
        const whisper_full_params params = fixedLengthParams(options, inner_->isMultilingual(), language);
        {
            std::lock_guard lock(mutex_);
            lastSamples_ = samples;
        }
        QStringList segments;
        whisper_context* context = inner_->context();
        const auto started = std::chrono::steady_clock::now();
        const auto ran = inner_->runFull(samples, params, [&segments, context](whisper_state* state) {
            for (int i = 0; i < whisper_full_n_segments_from_state(state); ++i) {
                segments << QString::fromUtf8(whisper_full_get_segment_text_from_state(state, i));
                for (int t = 0; t < whisper_full_n_tokens_from_state(state, i); ++t) {
                    if (whisper_full_get_token_id_from_state(state, i, t) < whisper_token_eot(context)) {
                        ++engineClock.transcriptTokens;
                    }
                }
            }
        });
        const auto took = std::chrono::steady_clock::now() - started;
        engineClock.add(took);
        engineClock.transcriptionNanoseconds += nanoseconds(took);
        if (!ran) {
            return std::unexpected(ran.error());
        }
        return segments;
    }

private:
    std::shared_ptr<WhisperCppRecognizer> inner_;
    mutable std::mutex mutex_;
    std::vector<float> lastSamples_;
};

// The cleanup model as the app runs it, with its generation stopped after `cleanupTokens`
// tokens and its evaluation and generation timed.
class FixedLengthLanguageModel final : public LocalLanguageModel {
public:
    explicit FixedLengthLanguageModel(std::shared_ptr<LocalLanguageModel> inner)
        : inner_(std::move(inner))
    {
    }

    void setTemperature(float temperature) override { inner_->setTemperature(temperature); }
    void installChatTemplate(const QString& systemPrompt) override { inner_->installChatTemplate(systemPrompt); }
    void clearHistory() override { inner_->clearHistory(); }
    QString renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode mode) override
    {
        return inner_->renderPrompt(userMessage, mode);
    }
    LocalLanguageModelPrompt renderPromptSegments(
        const QString& userMessage, CleanupModelProbeThinkingMode mode) override
    {
        return inner_->renderPromptSegments(userMessage, mode);
    }
    void respond(
        const QString& userMessage, CleanupModelProbeThinkingMode mode, std::stop_token stop, int maxTokens) override
    {
        const auto started = std::chrono::steady_clock::now();
        inner_->respond(userMessage, mode, stop, maxTokens);
        engineClock.add(std::chrono::steady_clock::now() - started);
    }
    QString output() const override { return inner_->output(); }
    void resetReply() override { inner_->resetReply(); }
    void setReply(const QString& reply) override { inner_->setReply(reply); }
    void resetContext() override
    {
        inner_->resetContext();
        std::lock_guard lock(mutex_);
        held_.clear();
    }
    bool truncateContext(int tokens) override
    {
        // (the benchmark's prompts never change while a dictation runs)
        std::lock_guard lock(mutex_);
        held_.clear();
        return inner_->truncateContext(tokens);
    }
    bool prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop) override
    {
        // during the recording: not part of the figure
        const bool prepared = inner_->prepareContext(text, stop);
        if (prepared) {
            std::lock_guard lock(mutex_);
            held_.append(text);
        }
        return prepared;
    }
    int generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode mode, std::stop_token stop,
        const PieceHandler& onPiece, int maxTokens) override
    {
        {
            std::lock_guard lock(mutex_);
            lastPrefilled_ = held_;
            lastRest_ = text;
        }
        std::stop_source enough;
        std::stop_callback forward(stop, [&enough] { enough.request_stop(); });
        int pieces = 0;
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> first;
        const int tokens = inner_->generate(
            text, mode, enough.get_token(),
            [&](const QString& piece) {
                if (!first) {
                    first = std::chrono::steady_clock::now();
                }
                onPiece(piece);
                if (++pieces >= cleanupTokens) {
                    enough.request_stop();
                }
            },
            maxTokens);
        const auto ended = std::chrono::steady_clock::now();
        engineClock.add(ended - started);
        if (first) {
            engineClock.firstPieceNanoseconds += nanoseconds(*first - started);
            engineClock.afterFirstPieceNanoseconds += nanoseconds(ended - *first);
        }
        engineClock.cleanupTokens += tokens;
        return tokens;
    }
    // (no job of its own runs in a dictation)
    int generateApart(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode mode, std::stop_token stop,
        const PieceHandler& onPiece, int maxTokens) override
    {
        return inner_->generateApart(text, mode, stop, onPiece, maxTokens);
    }
    // What the context held when the last generation began, and what that generation added.
    std::pair<LocalLanguageModelPrompt, LocalLanguageModelPrompt> lastPrompt() const
    {
        std::lock_guard lock(mutex_);
        return { lastPrefilled_, lastRest_ };
    }
    int contextTokenCount() const override { return inner_->contextTokenCount(); }

private:
    std::shared_ptr<LocalLanguageModel> inner_;
    mutable std::mutex mutex_;
    LocalLanguageModelPrompt held_;
    LocalLanguageModelPrompt lastPrefilled_;
    LocalLanguageModelPrompt lastRest_;
};

QString sha256OfFile(const QString& path)
{
    return ModelFileVerifier::sha256Hex(path, QString()).value_or(QString());
}

// The app object over the real-size models in a throw-away home, ready to dictate with cleanup.
struct RealSizeApp {
    QTemporaryDir home;
    std::shared_ptr<QuietHotkeyMonitor> monitor = std::make_shared<QuietHotkeyMonitor>();
    std::optional<std::chrono::steady_clock::time_point> keystroke;
    std::unique_ptr<AppState> app;
    // the engines as the app got them
    std::shared_ptr<FixedLengthWhisper> whisper;
    std::shared_ptr<FixedLengthLanguageModel> languageModel;
    QString cleanupModelPath;
    QString error;

    // `releaseDelay`: how long the speech engine keeps its decoding state once nothing holds it.
    explicit RealSizeApp(std::chrono::milliseconds releaseDelay = WhisperCppRecognizer::defaultReleaseDelay)
    {
        application();
        const auto cleanupModel = realSizeCleanupModelFile();
        const QString speechModel = realSizeSpeechModelFile();
        cleanupModelPath = cleanupModel.value_or(QString());
        const std::vector<float> clip = tenSecondsOfSpeech();
        if (!cleanupModel || !QFileInfo::exists(speechModel) || clip.size() < speechSamples) {
            error = cleanupModel ? QStringLiteral("no real-size speech model or clip (run scripts/benchmark)")
                                 : cleanupModel.error();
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
        QJsonObject overrides { { rawValue(kind),
                                    QJsonObject { { QStringLiteral("sha256"), sha256OfFile(*cleanupModel) },
                                        { QStringLiteral("byteCount"), double(QFileInfo(*cleanupModel).size()) },
                                        { QStringLiteral("contextSize"), 4096 } } },
            { SpeechModelCatalog::defaultModelID(),
                QJsonObject { { QStringLiteral("sha256"), sha256OfFile(speechModel) },
                    { QStringLiteral("byteCount"), double(QFileInfo(speechModel).size()) } } } };
        QFile catalogFile(catalog);
        catalogFile.open(QIODevice::WriteOnly);
        catalogFile.write(QJsonDocument(overrides).toJson());
        catalogFile.close();
        const ModelHubEndpoint hub { QStringLiteral("http://127.0.0.1:9"), catalog };

        ModelManager::Environment speech = ModelManager::standardEnvironment();
        speech.hub = hub;
        speech.whisperModelsDirectory = home.filePath(QStringLiteral("whisper"));
        speech.toolkitModelsDirectory = home.filePath(QStringLiteral("toolkit"));
        speech.makeWhisperRecognizer
            = [this, releaseDelay](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
            auto loaded = WhisperCppRecognizer::load(path, releaseDelay);
            if (!loaded) {
                return std::unexpected(loaded.error());
            }
            whisper = std::make_shared<FixedLengthWhisper>(*loaded);
            return whisper;
        };
        const auto descriptor = SpeechModelCatalog::model(SpeechModelCatalog::defaultModelID());
        const auto speechPath = ModelManager::modelFilePath(*descriptor, speech);
        QDir().mkpath(QFileInfo(*speechPath).absolutePath());
        QFile::link(speechModel, *speechPath);

        TextCleanupManager::Environment cleanup { .modelsDirectory = home.filePath(QStringLiteral("models")),
            .hub = hub,
            .engine = LlamaLanguageModel::engine(),
            .probeTimeLimit = std::chrono::seconds(300),
            .promptStateDirectory = QString() };
        const auto inner = cleanup.engine.create;
        cleanup.engine.create = [this, inner](const QString& path, const LocalLanguageModelSettings& settings)
            -> std::expected<std::shared_ptr<LocalLanguageModel>, QString> {
            auto model = inner(path, settings);
            if (!model) {
                languageModel = nullptr;
                return std::unexpected(model.error());
            }
            languageModel = std::make_shared<FixedLengthLanguageModel>(*model);
            return languageModel;
        };
        QDir().mkpath(cleanup.modelsDirectory);
        QFile::link(*cleanupModel,
            cleanup.modelsDirectory + QLatin1Char('/') + TextCleanupManager::cleanupModels()[qsizetype(kind)].fileName);

        AppState::Dependencies deps;
        deps.hotkeyMonitor = monitor;
        deps.chordBindingStore = std::make_shared<ChordBindingStore>(standard);
        deps.cleanupSettingsDefaults = standard;
        deps.modelManager
            = std::make_shared<ModelManager>(SpeechModelCatalog::defaultModelID(), ModelManager::ModelLoadOverride {},
                ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, speech);
        deps.textCleanupManager
            = std::make_shared<TextCleanupManager>(standard, kind, QHash<LocalCleanupModelKind, bool> {},
                TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, cleanup);
        deps.frontmostWindowOCRService = std::make_shared<FrontmostWindowOCRService>(
            [] { return false; }, nullptr, FrontmostWindowOCRService::RecognizeText {});
        deps.audioRecorder
            = std::make_shared<AudioRecorder>([clip] { return std::make_unique<BenchmarkMicrophone>(clip); });
        TextPaster::Options paste;
        paste.pasteboard = std::make_shared<FakePasteboard>();
        paste.canPasteIntoFocusedElement = [](std::function<void(bool)> answer) { answer(true); };
        paste.frontmostAppHasPasteMenuItem = [](std::function<void(bool)> answer) { answer(true); };
        paste.prepareCommandV
            = [this] { return std::function<void()>([this] { keystroke = std::chrono::steady_clock::now(); }); };
        paste.pasteSessionProvider
            = [](const QString&, const QDateTime&, std::function<void(std::optional<PasteSession>)> answer) {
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
        auto load = app->speechModel().loadSpeechModel(app->settings().speechModel());
        spin([&] { return load.isFinished(); }, 300000);
        auto cleanupReady = app->refreshCleanupModelState();
        spin([&] { return cleanupReady.isFinished(); }, 300000);
        app->chords().startHotkeyMonitor();
        if (app->status() != AppStatus::ready || !app->textCleanupManager().isReady()) {
            error = QStringLiteral("the app did not get ready: ") + app->errorMessage().value_or(QString());
        }
    }
    ~RealSizeApp()
    {
        app.reset();
        UserDefaults::setStandard(nullptr);
    }

    // The press → keystroke time of the last dictation.
    double pressToPaste = 0;

    // One dictation of the clip; the release → keystroke time, or none.
    std::optional<double> dictate()
    {
        keystroke.reset();
        const int prefills = app->textCleanupManager().finishedPromptPrefills();
        const auto pressed = std::chrono::steady_clock::now();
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
        pressToPaste = seconds(*keystroke - pressed);
        spin([&] {
            return app->status() == AppStatus::ready && !app->pipelineOwner()
                && !app->dictation().activePerformanceTrace();
        });
        return took;
    }
};

// The engines called directly: a whisper state of its own on a speech context, and a llama.cpp
// model and context of their own with the app's model and context settings and sampler chain.
struct BareEngines {
    whisper_context* speech = nullptr; // not owned
    bool multilingual = false;
    whisper_state* state = nullptr;
    llama_model* model = nullptr;
    llama_context* context = nullptr;
    llama_sampler* chain = nullptr;
    const llama_vocab* vocab = nullptr;

    double modelLoadSeconds = 0; // llama_model_load_from_file

    // `adjust` changes the app's context settings, `adjustModel` the model's (to compare others).
    BareEngines(whisper_context* speechContext, const QString& cleanupModel,
        const std::function<void(llama_context_params&)>& adjust = {},
        const std::function<void(llama_model_params&)>& adjustModel = {})
        : speech(speechContext)
        , multilingual(whisper_is_multilingual(speechContext) != 0)
    {
        state = whisper_init_state(speech);
        if (!LlamaLanguageModel::ensureBackendInitialized()) {
            return; // (no model: the benchmark reports it)
        }
        llama_model_params modelParams = LlamaLanguageModel::modelParameters();
        if (adjustModel) {
            adjustModel(modelParams);
        }
        const auto loading = std::chrono::steady_clock::now();
        model = llama_model_load_from_file(QFile::encodeName(cleanupModel).constData(), modelParams);
        modelLoadSeconds = seconds(std::chrono::steady_clock::now() - loading);
        if (model == nullptr) {
            return;
        }
        vocab = llama_model_get_vocab(model);
        const LocalLanguageModelSettings settings;
        llama_context_params params = LlamaLanguageModel::contextParameters(settings);
        if (adjust) {
            adjust(params);
        }
        context = llama_init_from_model(model, params);
        chain = LlamaLanguageModel::samplerChain(settings, vocab);
    }
    ~BareEngines()
    {
        if (chain != nullptr) {
            llama_sampler_free(chain);
        }
        if (context != nullptr) {
            llama_free(context);
        }
        for (const auto& [key, pool] : pools) {
            ggml_threadpool_free(pool);
        }
        if (model != nullptr) {
            llama_model_free(model);
        }
        if (state != nullptr) {
            whisper_free_state(state);
        }
    }
    bool ready() const { return state != nullptr && context != nullptr; }

    // Seconds of one whisper_full call with the app's parameters (its thread rule unless given).
    double transcribe(const std::vector<float>& samples, std::optional<int> threads = std::nullopt)
    {
        std::string language;
        whisper_full_params params
            = fixedLengthParams(WhisperDecodingOptions::forBatch(std::nullopt), multilingual, language);
        if (threads) {
            params.n_threads = *threads;
        }
        const auto started = std::chrono::steady_clock::now();
        whisper_full_with_state(speech, state, params, samples.data(), int(samples.size()));
        return seconds(std::chrono::steady_clock::now() - started);
    }

    void setThreads(int threads) { llama_set_n_threads(context, threads, threads); }

    // The cleanup's computations on a thread pool of `threads` with the polling level `poll`
    // (kept for the next use), or with none of their own (poll < 0: ggml makes one per computation).
    void usePool(int threads, int poll)
    {
        if (poll < 0) {
            llama_detach_threadpool(context);
            return;
        }
        ggml_threadpool*& pool = pools[{ threads, poll }];
        if (pool == nullptr) {
            ggml_threadpool_params params = ggml_threadpool_params_default(threads);
            params.poll = std::uint32_t(poll);
            pool = ggml_threadpool_new(&params);
        }
        llama_attach_threadpool(context, pool, pool);
    }
    std::map<std::pair<int, int>, ggml_threadpool*> pools;

    // The segments' tokens as the app's model makes them (markup may become control tokens,
    // the start token before the first segment of an empty context).
    std::vector<llama_token> tokens(const LocalLanguageModelPrompt& prompt, bool emptyContext) const
    {
        std::vector<llama_token> all;
        bool first = emptyContext;
        for (const auto& segment : prompt) {
            if (segment.text.isEmpty()) {
                continue;
            }
            const QByteArray utf8 = segment.text.toUtf8();
            std::vector<llama_token> part(size_t(utf8.size()) + 8);
            const int n = llama_tokenize(
                vocab, utf8.constData(), int(utf8.size()), part.data(), int(part.size()), first, segment.markup);
            part.resize(size_t(std::max(n, 0)));
            all.insert(all.end(), part.begin(), part.end());
            first = false;
        }
        return all;
    }

    struct Generation {
        double firstTokenSeconds = 0; // evaluation of the timed part and the first token
        double afterFirstSeconds = 0; // the tokens after the first
        int tokens = 0;
        double seconds() const { return firstTokenSeconds + afterFirstSeconds; }
        double tokensPerSecond() const { return afterFirstSeconds > 0 ? double(tokens - 1) / afterFirstSeconds : 0; }
    };

    // Evaluates `untimed` from an empty context, then times the evaluation of `timed` and a
    // plain sampling loop of `count` tokens.
    Generation generate(const LocalLanguageModelPrompt& untimed, const LocalLanguageModelPrompt& timed, int count)
    {
        count = std::max(count, 1);
        llama_memory_clear(llama_get_memory(context), true);
        std::vector<llama_token> before = tokens(untimed, true);
        if (!before.empty()) {
            llama_decode(context, llama_batch_get_one(before.data(), int(before.size())));
        }
        std::vector<llama_token> rest = tokens(timed, before.empty());
        llama_sampler_reset(chain);
        Generation generation;
        const auto started = std::chrono::steady_clock::now();
        llama_decode(context, llama_batch_get_one(rest.data(), int(rest.size())));
        std::optional<std::chrono::steady_clock::time_point> first;
        char piece[256];
        std::string text;
        for (int i = 0; i < count; ++i) {
            llama_token token = llama_sampler_sample(chain, context, -1);
            const int n = llama_token_to_piece(vocab, token, piece, sizeof piece, 0, true);
            text.append(piece, size_t(std::max(n, 0)));
            ++generation.tokens;
            if (!first) {
                first = std::chrono::steady_clock::now();
            }
            // (the random weights may sample an end token: the loop goes on, as the app's fixed count does)
            llama_decode(context, llama_batch_get_one(&token, 1));
        }
        const auto ended = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(text);
        generation.firstTokenSeconds = seconds(*first - started);
        generation.afterFirstSeconds = seconds(ended - *first);
        return generation;
    }
};

// Threads that keep a core each busy while they live: a competing load.
class BusyThreads {
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) {
                    x = x * 6364136223846793005ull + 1442695040888963407ull;
                }
                benchmark::DoNotOptimize(x);
            });
        }
    }
    ~BusyThreads()
    {
        stop_ = true;
        for (auto& thread : threads_) {
            thread.join();
        }
    }

private:
    std::atomic<bool> stop_ { false };
    std::vector<std::thread> threads_;
};

// Processes that keep a CPU each busy while they live, on the CPUs of this process (they inherit
// its affinity): one group, in a session of their own or in this process's session.
class BusyProcesses {
public:
    BusyProcesses(int count, bool sessionOfTheirOwn)
    {
        if (count <= 0) {
            return;
        }
        // the busy processes outlive their leader for a moment when killed: they come back here to
        // be waited for
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        leader_ = fork();
        if (leader_ == 0) {
            // (only calls that are safe after a fork of a threaded process; none outlives this
            // process, even killed)
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (sessionOfTheirOwn) {
                setsid();
            } else {
                setpgid(0, 0);
            }
            for (int i = 1; i < count; ++i) {
                if (fork() == 0) {
                    prctl(PR_SET_PDEATHSIG, SIGKILL);
                    spinForever();
                }
            }
            spinForever();
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;
    ~BusyProcesses()
    {
        if (leader_ <= 0) {
            return;
        }
        // (the group exists once the leader made it; before that the leader has no followers)
        kill(-leader_, SIGKILL);
        kill(leader_, SIGKILL);
        while (waitpid(-leader_, nullptr, 0) > 0 || errno == EINTR) { }
        waitpid(leader_, nullptr, 0);
    }

private:
    [[noreturn]] static void spinForever()
    {
        volatile std::uint64_t x = 1;
        for (;;) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
        }
    }

    pid_t leader_ = -1;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The bare engines beside the rig's app; none (the benchmark skipped with the reason) when
// either did not get ready.
std::unique_ptr<BareEngines> bareEnginesBeside(const RealSizeApp& rig, benchmark::State& state)
{
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return nullptr;
    }
    auto bare = std::make_unique<BareEngines>(rig.whisper->inner()->context(), rig.cleanupModelPath);
    if (!bare->ready()) {
        state.SkipWithError("the bare engines did not load");
        return nullptr;
    }
    return bare;
}

// What a comparison on the bare engine works with: the prompt of one dictation in the rig's app
// as the engines got it (the prefilled part, the rest, and both as one), the rig's speech
// context and the cleanup model's file; the app itself is closed.
struct DictationPrompt {
    LocalLanguageModelPrompt prefilled;
    LocalLanguageModelPrompt rest;
    LocalLanguageModelPrompt whole;
    whisper_context* speech = nullptr;
    QString cleanupModel;
};

// None (the benchmark skipped with the reason) when the dictation did not reach the cleanup.
std::optional<DictationPrompt> dictationPromptAlone(RealSizeApp& rig, benchmark::State& state)
{
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return std::nullopt;
    }
    rig.dictate();
    DictationPrompt prompt;
    std::tie(prompt.prefilled, prompt.rest) = rig.languageModel->lastPrompt();
    if (prompt.rest.isEmpty()) {
        state.SkipWithError("the app's dictation did not reach the cleanup");
        return std::nullopt;
    }
    prompt.whole = prompt.prefilled;
    prompt.whole.append(prompt.rest);
    prompt.speech = rig.whisper->inner()->context();
    prompt.cleanupModel = rig.cleanupModelPath;
    rig.app.reset();
    return prompt;
}

// The thread tables' set-up: the app's prompt from one dictation (the app closed afterwards), the
// bare engines beside it and the clip, whisper warmed up.
struct ThreadTable {
    RealSizeApp rig;
    std::optional<DictationPrompt> prompt;
    std::unique_ptr<BareEngines> bare;
    std::vector<float> clip = tenSecondsOfSpeech();

    explicit ThreadTable(benchmark::State& state)
    {
        prompt = dictationPromptAlone(rig, state);
        if (!prompt) {
            return;
        }
        bare = std::make_unique<BareEngines>(prompt->speech, prompt->cleanupModel);
        if (!bare->ready()) {
            state.SkipWithError("the bare engines did not load");
            bare.reset();
            return;
        }
        bare->transcribe(clip, 4);
    }
    bool ready() const { return bare && prompt; }
};

} // namespace

static void BM_RealSizeDictationReleaseToPaste(benchmark::State& state)
{
    RealSizeApp rig;
    const auto bareEngines = bareEnginesBeside(rig, state);
    if (!bareEngines) {
        return;
    }
    BareEngines& bare = *bareEngines;
    const std::vector<float> clip = tenSecondsOfSpeech();
    rig.dictate(); // warm-up: first-use allocations of both engines
    bare.transcribe(clip);
    std::vector<double> totals, engines, overheads, transcriptions, bareTranscriptions, bareTotals, firstPieces,
        wholePrompts, tokensPerSecond, bareTokensPerSecond, loads;
    int transcript = 0;
    int cleanup = 0;
    for (auto _ : state) {
        loads.push_back(loadAverage());
        const auto took = rig.dictate();
        if (!took) {
            state.SkipWithError("no paste keystroke");
            return;
        }
        state.SetIterationTime(*took);
        const double engine = double(engineClock.nanoseconds.load()) / 1e9;
        totals.push_back(*took);
        engines.push_back(engine);
        overheads.push_back(*took - engine);
        transcriptions.push_back(double(engineClock.transcriptionNanoseconds.load()) / 1e9);
        firstPieces.push_back(double(engineClock.firstPieceNanoseconds.load()) / 1e9);
        transcript = engineClock.transcriptTokens;
        cleanup = engineClock.cleanupTokens;
        const double afterFirst = double(engineClock.afterFirstPieceNanoseconds.load()) / 1e9;
        tokensPerSecond.push_back(afterFirst > 0 ? double(cleanup - 1) / afterFirst : 0);

        // the same work on the bare engines, right after
        const auto [prefilled, rest] = rig.languageModel->lastPrompt();
        const double bareTranscription = bare.transcribe(rig.whisper->lastSamples());
        const BareEngines::Generation afterRelease = bare.generate(prefilled, rest, cleanup);
        LocalLanguageModelPrompt whole = prefilled;
        whole.append(rest);
        const BareEngines::Generation wholePrompt = bare.generate({}, whole, 1);
        bareTranscriptions.push_back(bareTranscription);
        bareTotals.push_back(bareTranscription + afterRelease.seconds());
        bareTokensPerSecond.push_back(afterRelease.tokensPerSecond());
        wholePrompts.push_back(wholePrompt.firstTokenSeconds);
    }
    const double total = median(totals);
    state.counters["median_total_s"] = total;
    state.counters["median_engines_s"] = median(engines);
    state.counters["median_app_overhead_ms"] = median(overheads) * 1000;
    state.counters["app_share_percent"] = total > 0 ? 100.0 * median(overheads) / total : 0;
    state.counters["median_bare_engines_s"] = median(bareTotals);
    state.counters["total_minus_bare_ms"] = (total - median(bareTotals)) * 1000;
    state.counters["median_transcription_s"] = median(transcriptions);
    state.counters["median_bare_transcription_s"] = median(bareTranscriptions);
    state.counters["transcription_vs_bare"] = median(transcriptions) / median(bareTranscriptions);
    state.counters["cleanup_tokens_per_s"] = median(tokensPerSecond);
    state.counters["bare_tokens_per_s"] = median(bareTokensPerSecond);
    state.counters["tokens_per_s_vs_bare"] = median(tokensPerSecond) / median(bareTokensPerSecond);
    state.counters["median_first_piece_ms"] = median(firstPieces) * 1000;
    state.counters["median_whole_prompt_ms"] = median(wholePrompts) * 1000;
    state.counters["first_piece_vs_whole_prompt"] = median(firstPieces) / median(wholePrompts);
    state.counters["transcript_tokens"] = transcript;
    state.counters["recorded_s"] = double(rig.whisper->lastSamples().size()) / 16000.0;
    state.counters["cleanup_tokens"] = cleanup;
    state.counters["whisper_threads"] = WhisperCppRecognizer::threadCount();
    state.counters["llama_threads"] = LlamaLanguageModel::threadCount();
    state.counters["median_load_1min"] = median(loads);
}
BENCHMARK(BM_RealSizeDictationReleaseToPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The engines' release → paste work at each thread count, idle and beside 4 busy threads. Every
// round measures every configuration once (interleaved); the counters are medians over rounds,
// named <threads>t_<idle|busy>_<whisper|cleanup|total>_s.
static void BM_RealSizeEngineThreads(benchmark::State& state)
{
    ThreadTable table(state);
    if (!table.ready()) {
        return;
    }
    BareEngines& bare = *table.bare;
    const LocalLanguageModelPrompt& prefilled = table.prompt->prefilled;
    const LocalLanguageModelPrompt& rest = table.prompt->rest;
    const std::vector<float>& clip = table.clip;
    const std::vector<int> threadCounts { 2, 4, 6, 8 };
    std::map<std::string, std::vector<double>> figures;
    std::vector<double> loads;
    for (auto _ : state) {
        for (const int busy : { 0, 4 }) {
            loads.push_back(loadAverage());
            std::optional<BusyThreads> load;
            if (busy > 0) {
                load.emplace(busy);
            }
            for (const int threads : threadCounts) {
                const std::string name = std::to_string(threads) + (busy > 0 ? "t_busy_" : "t_idle_");
                const double whisper = bare.transcribe(clip, threads);
                bare.setThreads(threads);
                const double cleanup = bare.generate(prefilled, rest, cleanupTokens).seconds();
                figures[name + "whisper_s"].push_back(whisper);
                figures[name + "cleanup_s"].push_back(cleanup);
                figures[name + "total_s"].push_back(whisper + cleanup);
            }
        }
    }
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
    state.counters["median_load_1min"] = median(loads);
    state.counters["omp_wait_policy_passive"]
        = qEnvironmentVariable("OMP_WAIT_POLICY") == QLatin1String("PASSIVE") ? 1 : 0;
    state.counters["gomp_spincount"] = qEnvironmentVariable("GOMP_SPINCOUNT").toDouble();
}
BENCHMARK(BM_RealSizeEngineThreads)->Unit(benchmark::kSecond)->Iterations(2);

static void BM_RealSizeDictationBesideBusyProcesses(benchmark::State& state)
{
    const bool sessionOfTheirOwn = state.range(0) != 0;
    RealSizeApp rig;
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    rig.dictate(); // warm-up: first-use allocations of both engines
    const int cpus = UsableCpus::count();
    const std::vector<std::pair<int, std::string>> loadsPerCpu { { 0, "idle" }, { 1, "n_busy" }, { 2, "2n_busy" } };
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        for (const auto& [perCpu, name] : loadsPerCpu) {
            std::optional<double> took;
            {
                BusyProcesses busy(perCpu * cpus, sessionOfTheirOwn);
                took = rig.dictate();
                figures[name + "_load_1min"].push_back(loadAverage());
            }
            if (!took) {
                state.SkipWithError("no paste keystroke");
                return;
            }
            figures[name + "_s"].push_back(*took);
            figures[name + "_whisper_s"].push_back(double(engineClock.transcriptionNanoseconds.load()) / 1e9);
            // (each dictation as it ends: on a busy machine a round can take many minutes)
            std::fprintf(stderr, "beside busy processes: %s %.2f s (whisper %.2f s), load %.2f\n", name.c_str(), *took,
                figures[name + "_whisper_s"].back(), figures[name + "_load_1min"].back());
        }
    }
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
    const double idle = median(figures["idle_s"]);
    state.counters["n_busy_vs_idle"] = idle > 0 ? median(figures["n_busy_s"]) / idle : 0;
    state.counters["2n_busy_vs_idle"] = idle > 0 ? median(figures["2n_busy_s"]) / idle : 0;
    state.counters["cpus"] = cpus;
    state.counters["whisper_threads"] = WhisperCppRecognizer::threadCount();
    state.counters["llama_threads"] = LlamaLanguageModel::threadCount();
    state.counters["omp_wait_policy_passive"]
        = qEnvironmentVariable("OMP_WAIT_POLICY") == QLatin1String("PASSIVE") ? 1 : 0;
    state.counters["gomp_spincount"] = qEnvironmentVariable("GOMP_SPINCOUNT").toDouble();
}
BENCHMARK(BM_RealSizeDictationBesideBusyProcesses)
    ->ArgName("own_session")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

namespace {

struct EngineCell {
    int threads;
    bool throttled; // EngineSpinThrottle
    int poll = -1; // the cleanup on a thread pool of its own with this polling level (BareEngines::usePool)
    // the spin throttled as the app's rule decides from the CPUs other work kept busy in the
    // second before the cell (`throttled` is then ignored)
    bool asTheApp = false;
};

// The bare engines' release → paste work in each cell beside 0, N and 2N busy processes (N the
// CPUs of the affinity mask), interleaved round by round; counters <threads>t_<spin|throttled>_<load>_total_s.
void engineTableBesideBusyProcesses(benchmark::State& state, const std::vector<EngineCell>& idleCells,
    const std::vector<EngineCell>& busyCells, bool sessionOfTheirOwn)
{
    ThreadTable table(state);
    if (!table.ready()) {
        return;
    }
    BareEngines& bare = *table.bare;
    const LocalLanguageModelPrompt& prefilled = table.prompt->prefilled;
    const LocalLanguageModelPrompt& rest = table.prompt->rest;
    const int cpus = UsableCpus::count();
    const bool openMp = ggmlUsesOpenMp();
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        for (const int perCpu : { 0, 1, 2 }) {
            BusyProcesses busy(perCpu * cpus, sessionOfTheirOwn);
            const std::string load = perCpu == 0 ? "idle" : perCpu == 1 ? "n_busy" : "2n_busy";
            for (const EngineCell& cell : perCpu == 0 ? idleCells : busyCells) {
                bool throttled = cell.throttled;
                if (cell.asTheApp) {
                    UsableCpus::Watch watch;
                    watch.busyElsewhere();
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    throttled = EngineThreads::throttles(cpus, cell.threads, watch.busyElsewhere());
                }
                EngineSpinThrottle::set(throttled);
                const std::string wait = cell.poll >= 0 ? "poll" + std::to_string(cell.poll) + "_"
                    : !openMp                           ? "graphpool_"
                    : cell.asTheApp                     ? "app_"
                    : throttled                         ? "throttled_"
                                                        : "spin_";
                const std::string name = std::to_string(cell.threads) + "t_" + wait + load;
                const double whisper = bare.transcribe(table.clip, cell.threads);
                bare.setThreads(cell.threads);
                bare.usePool(cell.threads, cell.poll);
                const double cleanup = bare.generate(prefilled, rest, cleanupTokens).seconds();
                figures[name + "_total_s"].push_back(whisper + cleanup);
                // (each cell as it ends: beside busy processes one can take minutes)
                if (cell.asTheApp) {
                    figures[name + "_throttled"].push_back(throttled ? 1 : 0);
                }
                std::fprintf(stderr, "engines beside busy processes: %s %.2f s (whisper %.2f s)%s, load %.2f\n",
                    name.c_str(), whisper + cleanup, whisper, throttled ? ", throttled" : "", loadAverage());
            }
            figures[load + "_load_1min"].push_back(loadAverage());
        }
    }
    EngineSpinThrottle::set(false);
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
    state.counters["cpus"] = cpus;
    state.counters["omp_wait_policy_passive"]
        = qEnvironmentVariable("OMP_WAIT_POLICY") == QLatin1String("PASSIVE") ? 1 : 0;
    state.counters["gomp_spincount"] = qEnvironmentVariable("GOMP_SPINCOUNT").toDouble();
    state.counters["ggml_openmp"] = openMp ? 1 : 0;
}

} // namespace

static void BM_RealSizeEngineThreadsBesideBusyProcesses(benchmark::State& state)
{
    const bool throttleWhenBusy = state.range(0) != 0;
    std::vector<EngineCell> idle;
    std::vector<EngineCell> busy;
    for (const int threads : { 1, 2, 3, 4 }) {
        idle.push_back({ threads, false });
        busy.push_back({ threads, throttleWhenBusy && threads > 1 });
    }
    engineTableBesideBusyProcesses(state, idle, busy, state.range(1) != 0);
}
BENCHMARK(BM_RealSizeEngineThreadsBesideBusyProcesses)
    ->ArgNames({ "throttle_when_busy", "own_session" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// 4, 6 and 8 threads (8 = every CPU of an 8-CPU mask) beside the same loads, the spin throttled
// as the app's rule decides it (from how busy the CPUs were in the second before each cell; a
// shared machine's "idle" is seldom idle): whether more threads than the rule's win a larger share
// of the CPUs from the scheduler than they lose at the engines' barriers.
static void BM_RealSizeMoreEngineThreadsBesideBusyProcesses(benchmark::State& state)
{
    std::vector<EngineCell> idle;
    std::vector<EngineCell> busy;
    for (const int threads : { 4, 6, 8 }) {
        idle.push_back({ .threads = threads, .throttled = false, .asTheApp = true });
        busy.push_back({ .threads = threads, .throttled = true, .asTheApp = true });
    }
    engineTableBesideBusyProcesses(state, idle, busy, state.range(0) != 0);
}
BENCHMARK(BM_RealSizeMoreEngineThreadsBesideBusyProcesses)
    ->ArgName("own_session")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

// The spin throttled or not, beside the same loads: the table behind the rule (4 threads with the
// spin beside busy processes takes many times the others: left out there).
static void BM_RealSizeEngineWaitingBesideBusyProcesses(benchmark::State& state)
{
    engineTableBesideBusyProcesses(state, { { 1, false }, { 2, true }, { 4, true }, { 4, false } },
        { { 1, false }, { 2, true }, { 4, true } }, state.range(0) != 0);
}
BENCHMARK(BM_RealSizeEngineWaitingBesideBusyProcesses)
    ->ArgName("own_session")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

static void BM_RealSizeEnginePoolBesideBusyProcesses(benchmark::State& state)
{
    const int threads = int(state.range(0));
    std::vector<EngineCell> idle;
    std::vector<EngineCell> busy;
    if (ggmlUsesOpenMp()) {
        idle.push_back({ threads, false });
        busy.push_back({ threads, true });
    } else {
        for (const int poll : { -1, 0, 50 }) {
            idle.push_back({ threads, false, poll });
            busy.push_back({ threads, false, poll });
        }
    }
    engineTableBesideBusyProcesses(state, idle, busy, state.range(1) != 0);
}
BENCHMARK(BM_RealSizeEnginePoolBesideBusyProcesses)
    ->ArgNames({ "threads", "own_session" })
    ->ArgsProduct({ { 4, 8 }, { 0, 1 } })
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

static void BM_RealSizeIdleCpuAfterDictation(benchmark::State& state)
{
    RealSizeApp rig;
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    const auto cpuNow = [] {
        timespec t {};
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
    state.counters["resident_mb"] = residentMegabytes();
    // at rest: once the speech engine's decoding state is gone (the engine counts it gone once it
    // is freed and the allocator's heaps trimmed), and its release was due: a release delay
    // longer than the 10 s above is waited for
    const auto whisper = rig.whisper->inner();
    QElapsedTimer resting;
    resting.start();
    const bool rested = spin([&] { return whisper->heldStateCount() == 0; }, 120000);
    state.counters["rest_after_paste_s"] = 10 + double(resting.elapsed()) / 1000;
    state.counters["resident_mb_at_rest"] = rested ? residentMegabytes() : 0;
    state.counters["release_delay_ms"] = double(WhisperCppRecognizer::defaultReleaseDelay.count());
    state.counters["omp_wait_policy_passive"]
        = qEnvironmentVariable("OMP_WAIT_POLICY") == QLatin1String("PASSIVE") ? 1 : 0;
    state.counters["gomp_spincount"] = qEnvironmentVariable("GOMP_SPINCOUNT").toDouble();
}
BENCHMARK(BM_RealSizeIdleCpuAfterDictation)->Unit(benchmark::kSecond)->Iterations(2);

// The cleanup's key-value cache in f16 against q8_0 (both with flash attention, which llama.cpp
// needs for a quantised V cache), interleaved round by round on the bare engine: the whole
// prompt's evaluation to its first token, the rest after the prefill and its tokens per second.
static void BM_RealSizeCleanupCacheTypes(benchmark::State& state)
{
    RealSizeApp rig;
    const auto prompt = dictationPromptAlone(rig, state);
    if (!prompt) {
        return;
    }
    const auto cache = [](ggml_type type) {
        return [type](llama_context_params& params) {
            params.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
            params.type_k = type;
            params.type_v = type;
        };
    };
    std::map<std::string, std::unique_ptr<BareEngines>> engines;
    engines["f16"] = std::make_unique<BareEngines>(prompt->speech, prompt->cleanupModel, cache(GGML_TYPE_F16));
    engines["q8_0"] = std::make_unique<BareEngines>(prompt->speech, prompt->cleanupModel, cache(GGML_TYPE_Q8_0));
    if (!engines["f16"]->ready() || !engines["q8_0"]->ready()) {
        state.SkipWithError("a context did not load");
        return;
    }
    std::map<std::string, std::vector<double>> figures;
    std::vector<double> loads;
    for (auto _ : state) {
        loads.push_back(loadAverage());
        for (const auto& [name, bare] : engines) {
            const auto afterRelease = bare->generate(prompt->prefilled, prompt->rest, cleanupTokens);
            figures[name + "_first_piece_ms"].push_back(afterRelease.firstTokenSeconds * 1000);
            figures[name + "_tokens_per_s"].push_back(afterRelease.tokensPerSecond());
            figures[name + "_whole_prompt_ms"].push_back(bare->generate({}, prompt->whole, 1).firstTokenSeconds * 1000);
        }
    }
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
    state.counters["median_load_1min"] = median(loads);
}
BENCHMARK(BM_RealSizeCleanupCacheTypes)->Unit(benchmark::kSecond)->Iterations(3);

// The cleanup model's weights repacked for this CPU at load (llama.cpp's extra buffer types,
// its default and the app's) against kept as they are in the file: the model's load, then the
// dictation's cleanup work after the release (the rest of the prompt after the prefill and its
// tokens, as BM_RealSizeDictationReleaseToPaste's bare engines do) and the whole prompt's
// evaluation. Rounds interleave the two, each loading its model anew.
static void BM_RealSizeCleanupWeightRepacking(benchmark::State& state)
{
    RealSizeApp rig;
    const auto prompt = dictationPromptAlone(rig, state);
    if (!prompt) {
        return;
    }
    const std::vector<std::pair<std::string, bool>> variants { { "repacked", true }, { "as_stored", false } };
    std::map<std::string, std::vector<double>> figures;
    std::vector<double> loads;
    for (auto _ : state) {
        loads.push_back(loadAverage());
        for (const auto& [name, repack] : variants) {
            BareEngines bare(prompt->speech, prompt->cleanupModel, {},
                [repack](llama_model_params& params) { params.use_extra_bufts = repack; });
            if (!bare.ready()) {
                state.SkipWithError("the cleanup model did not load");
                return;
            }
            figures[name + "_load_ms"].push_back(bare.modelLoadSeconds * 1000);
            const auto afterRelease = bare.generate(prompt->prefilled, prompt->rest, cleanupTokens);
            figures[name + "_first_piece_ms"].push_back(afterRelease.firstTokenSeconds * 1000);
            figures[name + "_tokens_per_s"].push_back(afterRelease.tokensPerSecond());
            figures[name + "_after_release_ms"].push_back(afterRelease.seconds() * 1000);
            figures[name + "_whole_prompt_ms"].push_back(bare.generate({}, prompt->whole, 1).firstTokenSeconds * 1000);
        }
    }
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
    state.counters["median_load_1min"] = median(loads);
}
BENCHMARK(BM_RealSizeCleanupWeightRepacking)->Unit(benchmark::kSecond)->Iterations(3);

// The cleanup's work after the release in the app's engine (LlamaLanguageModel with the app's
// settings: the prompt's prefilled part held, then the rest evaluated and the tokens written)
// against a plain llama.cpp loop with the library's defaults (model and context parameters, its
// weights repacked for this CPU, its thread count; the window the app's catalog gives the model)
// over the same prompt and as many tokens, and the app's settings on a plain loop with llama.cpp's
// sampler chain over the whole vocabulary (the app's sampling before), interleaved round by round.
// Goal: the app's time ≤ the defaults'.
static void BM_RealSizeCleanupAgainstLibraryDefaults(benchmark::State& state)
{
    RealSizeApp rig;
    const auto prompt = dictationPromptAlone(rig, state);
    if (!prompt) {
        return;
    }
    BareEngines defaults(
        prompt->speech, prompt->cleanupModel,
        [](llama_context_params& params) {
            params = llama_context_default_params();
            params.n_ctx = 4096;
        },
        [](llama_model_params& params) { params = llama_model_default_params(); });
    // the app's model and context settings with llama.cpp's whole-vocabulary sampler chain, as
    // the app's loop sampled before its candidates were picked from the logits in place
    BareEngines wholeVocabulary(prompt->speech, prompt->cleanupModel);
    LocalLanguageModelSettings settings;
    settings.contextSize = 4096;
    settings.seed = 1234;
    auto app = LlamaLanguageModel::create(prompt->cleanupModel, settings);
    if (!defaults.ready() || !wholeVocabulary.ready() || !app) {
        state.SkipWithError("a cleanup model did not load");
        return;
    }
    app->setTemperature(0.1f);
    std::map<std::string, std::vector<double>> figures;
    std::vector<double> loads;
    for (auto _ : state) {
        loads.push_back(loadAverage());
        app->resetContext();
        app->prepareContext(prompt->prefilled); // while the user speaks
        std::optional<std::chrono::steady_clock::time_point> first;
        const auto started = std::chrono::steady_clock::now();
        const int tokens = app->generate(
            prompt->rest, CleanupModelProbeThinkingMode::none, {},
            [&first](const QString&) {
                if (!first) {
                    first = std::chrono::steady_clock::now();
                }
            },
            cleanupTokens);
        const auto ended = std::chrono::steady_clock::now();
        figures["app_s"].push_back(seconds(ended - started));
        if (first) {
            figures["app_tokens_per_s"].push_back(double(tokens - 1) / std::max(seconds(ended - *first), 1e-9));
        }
        const auto bare = defaults.generate(prompt->prefilled, prompt->rest, tokens);
        figures["defaults_s"].push_back(bare.seconds());
        figures["defaults_tokens_per_s"].push_back(bare.tokensPerSecond());
        const auto whole = wholeVocabulary.generate(prompt->prefilled, prompt->rest, tokens);
        figures["whole_vocabulary_chain_s"].push_back(whole.seconds());
        figures["whole_vocabulary_chain_tokens_per_s"].push_back(whole.tokensPerSecond());
        figures["tokens"].push_back(tokens);
        std::fprintf(stderr,
            "cleanup against the library's defaults: app %.3f s, defaults %.3f s, whole-vocabulary chain %.3f s (%d "
            "tokens), load %.2f\n",
            figures["app_s"].back(), figures["defaults_s"].back(), figures["whole_vocabulary_chain_s"].back(), tokens,
            loads.back());
    }
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
    state.counters["app_vs_defaults"] = median(figures["app_s"]) / median(figures["defaults_s"]);
    state.counters["app_vs_whole_vocabulary_chain"]
        = median(figures["app_s"]) / median(figures["whole_vocabulary_chain_s"]);
    state.counters["median_load_1min"] = median(loads);
}
BENCHMARK(BM_RealSizeCleanupAgainstLibraryDefaults)->Unit(benchmark::kSecond)->Iterations(5);

namespace {

// The speech engine's buffers of a decoding state, in MB, from the lines whisper.cpp logs as it
// makes one ("kv self size", "compute buffer (encode)", …), by name.
struct SpeechStateBuffers {
    std::mutex mutex;
    std::map<std::string, double> megabytes;

    static void listen()
    {
        whisper_log_set(
            [](ggml_log_level, const char* line, void*) {
                static const QRegularExpression size(QStringLiteral("^\\S+:\\s*(.+?)\\s*=\\s*([0-9.]+)\\s*MB"));
                const auto match = size.match(QString::fromUtf8(line).trimmed());
                if (match.hasMatch()) {
                    std::lock_guard lock(instance().mutex);
                    instance().megabytes[match.captured(1).toStdString()] = match.captured(2).toDouble();
                }
            },
            nullptr);
    }
    static SpeechStateBuffers& instance()
    {
        static SpeechStateBuffers buffers;
        return buffers;
    }
};

} // namespace

// The app's resident memory around its first dictations with both real-size models, split by
// mapping (smaps): before the first dictation, right after it (the app ready again; the speech
// engine frees its decoding state meanwhile, or keeps it for the release delay), once the state
// is gone (and how long after the dictation's end that was), the same for the second, and at
// rest; beside them the speech state's buffers as whisper.cpp reports them, and what the first,
// the second and one at rest took from release to paste. Goal: ≤ 1.2 GB resident throughout.
// Run it in a process of its own (memory that earlier benchmarks freed stays in the allocator's
// heaps).
static void BM_RealSizeResidentAroundDictation(benchmark::State& state)
{
    RealSizeApp rig(std::chrono::milliseconds(state.range(0)));
    if (!rig.error.isEmpty()) {
        state.SkipWithError(rig.error.toStdString().c_str());
        return;
    }
    SpeechStateBuffers::listen();
    const auto report = [&state](const std::string& when, const ResidentBreakdown& figures) {
        state.counters[when + "_mb"] = figures.total;
        state.counters[when + "_model_files_mb"] = figures.weights;
        state.counters[when + "_heap_mb"] = figures.heap;
        state.counters[when + "_other_anonymous_mb"] = figures.anonymous - figures.heap;
        state.counters[when + "_libraries_mb"] = figures.total - figures.weights - figures.anonymous;
        std::fprintf(stderr,
            "resident %s: %.0f MB (model files %.0f, heap %.0f, other anonymous %.0f, libraries %.0f), load %.2f\n",
            when.c_str(), figures.total, figures.weights, figures.heap, figures.anonymous - figures.heap,
            figures.total - figures.weights - figures.anonymous, loadAverage());
    };
    // the mappings that hold 4 MB or more, as smaps lists them (neighbouring anonymous mappings
    // of the same access show as one)
    const auto listLargeMappings = [](const char* when) {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        if (!smaps.open(QIODevice::ReadOnly)) {
            return;
        }
        QByteArray mapping;
        double size = 0;
        for (const QByteArray& line : smaps.readAll().split('\n')) {
            if (line.startsWith("Size:")) {
                size = line.mid(5).trimmed().split(' ').front().toDouble() / 1024;
            } else if (line.startsWith("Rss:")) {
                const double rss = line.mid(4).trimmed().split(' ').front().toDouble() / 1024;
                if (rss >= 4) {
                    std::fprintf(stderr, "  %s: %6.0f MB resident of %6.0f MB  %s\n", when, rss, size,
                        mapping.simplified().constData());
                }
            } else if (!line.isEmpty() && std::isxdigit(uchar(line[0])) != 0 && line.contains('-')) {
                mapping = line;
            }
        }
    };
    // the time from `ended` (a dictation's end: the app ready again) until the speech state is
    // gone (the engine counts it gone once it is freed and the allocator's heaps trimmed), in ms
    const auto rest = [&rig](std::chrono::steady_clock::time_point ended) {
        const auto whisper = rig.whisper->inner();
        spin([&] { return whisper->heldStateCount() == 0; }, 120000);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ended).count();
    };
    for (auto _ : state) {
        report("before_first", residentBreakdown());
        listLargeMappings("before the first");
        const auto first = rig.dictate();
        const auto firstEnded = std::chrono::steady_clock::now();
        report("after_first", residentBreakdown());
        listLargeMappings("after the first");
        state.counters["state_gone_after_first_ms"] = rest(firstEnded);
        report("after_first_state_gone", residentBreakdown());
        const auto second = rig.dictate();
        const auto secondEnded = std::chrono::steady_clock::now();
        report("after_second", residentBreakdown());
        state.counters["state_gone_after_second_ms"] = rest(secondEnded);
        report("after_second_state_gone", residentBreakdown());
        // (a few seconds on: nothing else lets memory go meanwhile)
        QElapsedTimer resting;
        resting.start();
        spin([&] { return resting.elapsed() >= 3000; });
        report("at_rest", residentBreakdown());
        listLargeMappings("at rest");
        const auto fromRest = rig.dictate();
        if (!first || !second || !fromRest) {
            state.SkipWithError("no paste keystroke");
            return;
        }
        std::fprintf(stderr, "release to paste: first %.2f s, second %.2f s, from rest %.2f s, load %.2f\n", *first,
            *second, *fromRest, loadAverage());
        state.counters["first_release_to_paste_s"] = *first;
        state.counters["second_release_to_paste_s"] = *second;
        state.counters["from_rest_release_to_paste_s"] = *fromRest;
    }
    std::lock_guard lock(SpeechStateBuffers::instance().mutex);
    double total = 0;
    for (const auto& [name, megabytes] : SpeechStateBuffers::instance().megabytes) {
        std::string key = "speech_state_" + name + "_mb";
        std::ranges::replace_if(
            key, [](char c) { return std::isalnum(uchar(c)) == 0 && c != '_'; }, '_');
        state.counters[key] = megabytes;
        total += megabytes;
    }
    state.counters["speech_state_buffers_mb"] = total;
    state.counters["load_1min"] = loadAverage();
}
// (release_delay_ms: how long the speech engine keeps its state once nothing holds it; 10000 is
// what it kept before it let the state go at once)
BENCHMARK(BM_RealSizeResidentAroundDictation)
    ->ArgName("release_delay_ms")
    ->Arg(WhisperCppRecognizer::defaultReleaseDelay.count())
    ->Arg(10000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// A dictation a second after another, with the speech state kept from the first (released 10 s
// after the dictation) and freed at its end (the app's default: the second's press makes its
// state while the user speaks): release → paste and press → paste of the second, the two
// set-ups alternated round by round, each in an app of its own.
static void BM_RealSizeDictationRightAfterAnother(benchmark::State& state)
{
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> setUps {
        { std::chrono::milliseconds(10000), "kept" }, { WhisperCppRecognizer::defaultReleaseDelay, "freed" }
    };
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        for (const auto& [releaseDelay, name] : setUps) {
            RealSizeApp rig(releaseDelay);
            if (!rig.error.isEmpty()) {
                state.SkipWithError(rig.error.toStdString().c_str());
                return;
            }
            const auto first = rig.dictate();
            // the user presses again a second later (a press before the engine let the state go
            // would keep it)
            QElapsedTimer pause;
            pause.start();
            spin([&] { return pause.elapsed() >= 1000; });
            const int statesBefore = rig.whisper->inner()->madeStateCount();
            figures[name + "_states_held_at_press"].push_back(rig.whisper->inner()->heldStateCount());
            const auto second = rig.dictate();
            if (!first || !second) {
                state.SkipWithError("no paste keystroke");
                return;
            }
            figures[name + "_release_to_paste_s"].push_back(*second);
            figures[name + "_press_to_paste_s"].push_back(rig.pressToPaste);
            figures[name + "_states_made"].push_back(rig.whisper->inner()->madeStateCount() - statesBefore);
            figures[name + "_load_1min"].push_back(loadAverage());
            std::fprintf(stderr,
                "right after another, state %s: release to paste %.2f s, press to paste %.2f s, load %.2f\n",
                name.c_str(), *second, rig.pressToPaste, loadAverage());
        }
    }
    for (const auto& [name, values] : figures) {
        state.counters[name] = median(values);
    }
}
BENCHMARK(BM_RealSizeDictationRightAfterAnother)->Unit(benchmark::kSecond)->Iterations(3);
