// What the real-size models hold in memory once loaded as the app loads them, split by kind:
// the weights (the speech model read into memory, the cleanup model's mapped file), the caches
// (the speech state's self- and cross-attention, the cleanup context's keys and values) and the
// compute buffers, as the engines report them when they allocate, beside this process's resident
// memory (smaps) after each step. Then a long job (a 3,000-token prompt, as a meeting summary's)
// in a context of its own: its cache and buffers while it runs, and the resident memory after it
// freed them; beside the same with one context of the model's whole window that every job runs
// in (arg 0, as before the resident context was sized to a dictation). Goal: both models ≤ 1.2 GB resident in the app
// (AppStartupBenchmark has the app's own figure). Run with scripts/benchmark (--benchmark_filter=RealSizeModelMemory).
#include "Cleanup/LlamaLanguageModel.h"
#include "ProcessFigures.h"
#include "RealSizeModels.h"
#include "Transcription/WhisperCppRecognizer.h"
#include "Transcription/WhisperDecodingOptions.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <benchmark/benchmark.h>
#include <llama.h>
#include <whisper.h>

#include <mutex>

namespace {

// The buffer sizes the engines log as they allocate them, in MB, summed by kind.
struct EngineBuffers {
    std::mutex mutex;
    double cacheMegabytes = 0;
    double computeMegabytes = 0;

    void take(const char* line)
    {
        static const QRegularExpression size(QStringLiteral("=\\s*([0-9.]+)\\s*Mi?B"));
        const QString text = QString::fromUtf8(line);
        const auto match = size.match(text);
        if (!match.hasMatch()) {
            return;
        }
        const double megabytes = match.captured(1).toDouble();
        std::lock_guard lock(mutex);
        if (text.contains(QLatin1String("KV buffer size")) || text.contains(QLatin1String("kv self size"))
            || text.contains(QLatin1String("kv cross size")) || text.contains(QLatin1String("kv pad"))) {
            cacheMegabytes += megabytes;
        } else if (text.contains(QLatin1String("compute buffer"))
            || text.contains(QLatin1String("output buffer size"))) {
            computeMegabytes += megabytes;
        }
    }
    void reset()
    {
        std::lock_guard lock(mutex);
        cacheMegabytes = computeMegabytes = 0;
    }
};

EngineBuffers& engineBuffers()
{
    static EngineBuffers buffers;
    return buffers;
}

void listenToEngineLogs()
{
    const auto take = [](ggml_log_level, const char* text, void*) { engineBuffers().take(text); };
    llama_log_set(take, nullptr);
    whisper_log_set(take, nullptr);
}

} // namespace

static void BM_RealSizeModelMemorySplit(benchmark::State& state)
{
    const QString speech = realSizeSpeechModelFile();
    const auto cleanup = realSizeCleanupModelFile();
    if (!QFileInfo::exists(speech) || !cleanup) {
        state.SkipWithError("needs the real-size models (run scripts/benchmark)");
        return;
    }
    // 0: one context of the model's whole window that every job runs in; 1: the resident context
    // of a dictation's size, and a context of its own for a long job
    const bool wholeWindowResident = state.range(0) == 0;
    for (auto _ : state) {
        const double before = residentBreakdown().total;
        // the speech model, and its decoding state as a first dictation makes it
        auto recognizer = WhisperCppRecognizer::load(speech);
        if (!recognizer) {
            state.SkipWithError("the speech model did not load");
            return;
        }
        listenToEngineLogs();
        engineBuffers().reset();
        WhisperDecodingOptions options;
        options.language = QStringLiteral("en");
        // (its time: one 30 s window's encoding and a short decoding, as every dictation's)
        QElapsedTimer transcribing;
        transcribing.start();
        (*recognizer)->transcribe(std::vector<float>(16000, 0.0f), options);
        const double transcribeMs = double(transcribing.nsecsElapsed()) / 1e6;
        // what a decoding state of its own costs to make (the pool keeps one between dictations)
        QElapsedTimer making;
        making.start();
        whisper_state* spare = whisper_init_state((*recognizer)->context());
        const double stateMs = double(making.nsecsElapsed()) / 1e6;
        whisper_free_state(spare);
        const double speechCache = engineBuffers().cacheMegabytes / 2;
        const double speechCompute = engineBuffers().computeMegabytes / 2;
        const ResidentBreakdown withSpeech = residentBreakdown();

        // the cleanup model with the app's settings (its catalog's 4,096-token window)
        if (const auto ready = LlamaLanguageModel::ensureBackendInitialized(); !ready) {
            state.SkipWithError(ready.error().toStdString().c_str());
            return;
        }
        listenToEngineLogs();
        engineBuffers().reset();
        LocalLanguageModelSettings settings;
        settings.contextSize = 4096;
        if (wholeWindowResident) {
            settings.residentContextSize = settings.contextSize;
        }
        auto model = LlamaLanguageModel::create(*cleanup, settings);
        if (!model) {
            state.SkipWithError("the cleanup model did not load");
            return;
        }
        const double cleanupCache = engineBuffers().cacheMegabytes;
        const double cleanupCompute = engineBuffers().computeMegabytes;
        // a cleanup prompt in the resident context, as the app prefills it
        model->prepareContext({ { QStringLiteral("Clean up the dictated text. ").repeated(60), false } });
        const ResidentBreakdown withBoth = residentBreakdown();

        // a long job in a context of its own, and what is left once it is done
        engineBuffers().reset();
        double duringJob = 0;
        int jobSize = 0;
        const LocalLanguageModelPrompt job { { QStringLiteral("<|im_start|>user\n"), true },
            { QStringLiteral("The meeting went on about the plan. ").repeated(375), false },
            { QStringLiteral("<|im_end|>\n<|im_start|>assistant\n"), true } };
        bool measured = false;
        const auto onPiece = [&](const QString&) {
            if (!measured) {
                measured = true;
                duringJob = residentBreakdown().total;
                jobSize = wholeWindowResident ? model->contextSize() : model->jobContextSize();
            }
        };
        if (wholeWindowResident) {
            // as every job ran in it: the prepared prompt goes
            model->resetContext();
            model->generate(job, CleanupModelProbeThinkingMode::none, {}, onPiece, 16);
        } else {
            model->generateApart(job, CleanupModelProbeThinkingMode::none, {}, onPiece, 16);
        }
        const double jobCache = engineBuffers().cacheMegabytes;
        const double jobCompute = engineBuffers().computeMegabytes;
        const double afterJob = residentBreakdown().total;

        state.counters["speech_resident_mb"] = withSpeech.total - before;
        state.counters["speech_cache_mb"] = speechCache;
        state.counters["speech_compute_mb"] = speechCompute;
        state.counters["speech_transcribe_ms"] = transcribeMs;
        state.counters["speech_state_make_ms"] = stateMs;
        state.counters["cleanup_weights_mapped_mb"] = withBoth.weights - withSpeech.weights;
        state.counters["cleanup_resident_context_tokens"] = model->contextSize();
        state.counters["cleanup_cache_mb"] = cleanupCache;
        state.counters["cleanup_compute_mb"] = cleanupCompute;
        state.counters["both_resident_mb"] = withBoth.total;
        state.counters["both_anonymous_mb"] = withBoth.anonymous;
        state.counters["job_context_tokens"] = jobSize;
        state.counters["job_cache_mb"] = jobCache;
        state.counters["job_compute_mb"] = jobCompute;
        state.counters["during_job_resident_mb"] = duringJob;
        state.counters["after_job_resident_mb"] = afterJob;
        state.counters["load_1min"] = loadAverage();
        model.reset();
        recognizer->reset();
    }
}
BENCHMARK(BM_RealSizeModelMemorySplit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
