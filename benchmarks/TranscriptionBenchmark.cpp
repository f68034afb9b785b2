// Batch transcription speed with the tiny random-weight Whisper model on 10 s of audio:
//  - the whole layer (SpeechTranscriber → ModelManager → whisper.cpp on a pooled decoding state);
//  - a direct whisper_full call with identical parameters on the same audio, in the same run.
// Real-time factor = reported time ÷ 10 s; overhead = (layer − direct) ÷ direct from the medians
// (goal: under 5 %). BM_LayerAgainstDirectWhisperFull alternates the two calls pair by pair, so
// that load from other processes on the machine falls on both alike, and reports the medians,
// the overhead and the real-time factor as counters. On random weights the temperature
// fallbacks sample, so the work of a call varies with each decoding state's random stream; the
// variant /0 turns the fallbacks off on both sides (greedy only: the same work every call) and
// gives the meaningful overhead, /1 runs the app's settings unchanged. Set VS_WHISPER_BENCHMARK_MODEL to a real GGML
// model for meaningful figures.
#include "Cleanup/ModelFileVerifier.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechTranscriber.h"
#include "Transcription/WhisperCppRecognizer.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace {

constexpr double audioSeconds = 10.0;

// Whether the engine calls keep the temperature fallbacks (both sides alike).
std::atomic<bool> fallbacks { true };

WhisperDecodingOptions withFallbackSetting(WhisperDecodingOptions options)
{
    if (!fallbacks) {
        options.temperatureIncrementOnFallback = 0.0f;
    }
    return options;
}

// The engine as the manager creates it, with the fallback setting of the running benchmark.
class BenchmarkRecognizer : public WhisperRecognizer {
public:
    explicit BenchmarkRecognizer(std::shared_ptr<WhisperRecognizer> inner)
        : inner_(std::move(inner))
    {
    }
    std::expected<QStringList, QString> transcribe(
        const std::vector<float>& samples, const WhisperDecodingOptions& options) override
    {
        return inner_->transcribe(samples, withFallbackSetting(options));
    }
    std::shared_ptr<void> keepReady() override { return inner_->keepReady(); }

private:
    std::shared_ptr<WhisperRecognizer> inner_;
};

QString modelPath()
{
    const QString custom = qEnvironmentVariable("VS_WHISPER_BENCHMARK_MODEL");
    return custom.isEmpty() ? QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin") : custom;
}

const std::vector<float>& audio()
{
    static const std::vector<float> samples = [] {
        std::vector<float> s(size_t(audioSeconds * 16000));
        unsigned seed = 4242;
        for (size_t i = 0; i < s.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            const double t = double(i) / 16000.0;
            // a vowel-like tone whose pitch drifts, with a little noise
            s[i] = float(0.25 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t) + 0.08 * std::sin(2 * M_PI * 900 * t))
                + 0.02f * (float((seed >> 16) & 0x7fff) / 32768.0f - 0.5f);
        }
        return s;
    }();
    return samples;
}

void spin(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
}

struct Layer {
    Layer()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "vs_benchmarks";
            static char* argv[] = { name, nullptr };
            static QCoreApplication app(argc, argv);
        }
        auto env = ::ModelManager::standardEnvironment();
        env.whisperModelsDirectory = dir.filePath(QStringLiteral("whisper-models"));
        env.toolkitModelsDirectory = dir.filePath(QStringLiteral("speech-toolkit"));
        env.hub = ModelHubEndpoint {};
        env.makeWhisperRecognizer
            = [](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
            auto engine = WhisperCppRecognizer::load(path);
            if (!engine) {
                return std::unexpected(engine.error());
            }
            return std::make_shared<BenchmarkRecognizer>(*engine);
        };
        const auto descriptor = SpeechModelCatalog::model(QStringLiteral("openai_whisper-tiny.en"));
        const QString path = *::ModelManager::modelFilePath(*descriptor, env);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(modelPath(), path);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        ModelFileVerifier::recordDigest(
            path, QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        manager = std::make_unique<::ModelManager>(QStringLiteral("openai_whisper-tiny.en"),
            ::ModelManager::ModelLoadOverride {}, ::ModelManager::LoadRetryDelayOverride {},
            ::ModelManager::SpeechAnalyzerBackendFactory {}, env);
        auto load = manager->loadModel();
        spin([&] { return load.isFinished(); });
        transcriber = std::make_unique<SpeechTranscriber>(manager.get());
    }
    QTemporaryDir dir;
    std::unique_ptr<::ModelManager> manager;
    std::unique_ptr<SpeechTranscriber> transcriber;
};

Layer& layer()
{
    static Layer instance;
    return instance;
}

whisper_context* directContext()
{
    static whisper_context* context = [] {
        auto params = whisper_context_default_params();
        params.use_gpu = false;
        return whisper_init_from_file_with_params(QFile::encodeName(modelPath()).constData(), params);
    }();
    return context;
}

void BM_TranscribeThroughOurLayer(benchmark::State& state)
{
    fallbacks = true;
    Layer& l = layer();
    if (!l.manager->isReady()) {
        state.SkipWithError("the model did not load");
        return;
    }
    for (auto _ : state) {
        auto future = l.transcriber->transcribe(audio(), QStringLiteral("en"));
        // the transcription path needs no event loop: wait without spinning a core
        future.waitForFinished();
        benchmark::DoNotOptimize(future.result());
    }
    state.counters["audioSeconds"] = audioSeconds;
}

void BM_DirectWhisperFull(benchmark::State& state)
{
    whisper_context* context = directContext();
    if (context == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    std::string language;
    const whisper_full_params params = WhisperCppRecognizer::fullParams(
        WhisperDecodingOptions::forBatch(QStringLiteral("en")), whisper_is_multilingual(context) != 0, language);
    for (auto _ : state) {
        const int status = whisper_full(context, params, audio().data(), int(audio().size()));
        QStringList texts;
        for (int i = 0; i < whisper_full_n_segments(context); ++i) {
            texts << QString::fromUtf8(whisper_full_get_segment_text(context, i));
        }
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(texts);
    }
    state.counters["audioSeconds"] = audioSeconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_LayerAgainstDirectWhisperFull(benchmark::State& state)
{
    Layer& l = layer();
    whisper_context* context = directContext();
    if (!l.manager->isReady() || context == nullptr) {
        state.SkipWithError("the model did not load");
        return;
    }
    fallbacks = state.range(0) != 0;
    std::string language;
    const whisper_full_params params
        = WhisperCppRecognizer::fullParams(withFallbackSetting(WhisperDecodingOptions::forBatch(QStringLiteral("en"))),
            whisper_is_multilingual(context) != 0, language);
    using Clock = std::chrono::steady_clock;
    std::vector<double> direct;
    std::vector<double> ours;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(whisper_full(context, params, audio().data(), int(audio().size())));
        QStringList texts;
        for (int i = 0; i < whisper_full_n_segments(context); ++i) {
            texts << QString::fromUtf8(whisper_full_get_segment_text(context, i));
        }
        const auto t1 = Clock::now();
        auto future = l.transcriber->transcribe(audio(), QStringLiteral("en"));
        // the transcription path needs no event loop: wait without spinning a core
        future.waitForFinished();
        benchmark::DoNotOptimize(future.result());
        const auto t2 = Clock::now();
        direct.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        ours.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double directMedian = median(direct);
    const double ourMedian = median(ours);
    state.counters["directMedianMs"] = directMedian;
    state.counters["layerMedianMs"] = ourMedian;
    state.counters["overheadPercent"] = (ourMedian - directMedian) / directMedian * 100.0;
    state.counters["realTimeFactor"] = ourMedian / 1000.0 / audioSeconds;
}

} // namespace

BENCHMARK(BM_LayerAgainstDirectWhisperFull)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(21)
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_DirectWhisperFull)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TranscribeThroughOurLayer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
