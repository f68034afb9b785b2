#include "App/SettingsWindow/SettingsViewModelLab.h"

#include "BenchmarkApplication.h"
#include "Cleanup/TextCleanupManager.h"
#include "Support/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A lab with the 4B model on disk whose service hands out one held stream per run.
struct StreamedLab {
    std::shared_ptr<CleanupCompletionStream> stream;
    std::unique_ptr<SettingsViewModelLab> lab;

    StreamedLab()
    {
        SettingsViewModelLab::Dependencies dependencies;
        dependencies.defaults = std::make_shared<UserDefaults>();
        dependencies.cachedModelKinds
            = [] { return QSet<LocalCleanupModelKind> { LocalCleanupModelKind::qwen35_4b_q4_k_m }; };
        dependencies.streamCompletion
            = [this](const LocalLanguageModelPrompt&, LocalCleanupModelKind, CleanupModelProbeThinkingMode) {
                  stream = std::make_shared<CleanupCompletionStream>();
                  return QtFuture::makeReadyFuture(SettingsViewModelLab::StreamResult(stream));
              };
        lab = std::make_unique<SettingsViewModelLab>(std::move(dependencies));
        lab->setExperimentContext(QStringLiteral("The meeting notes."));
    }
};

} // namespace

// One run of 4,000 streamed pieces (a word each), the visible output recomputed over the whole raw
// output after every piece, and the record stored at the end (goal: under 100 ms in all). With
// range 1 the first 1,000 pieces are inside a thinking span that closes.
static void BM_SettingsViewModelLabStreamedRun(benchmark::State& state)
{
    benchmarkApplication();
    const bool thinking = state.range(0) == 1;
    for (auto _ : state) {
        StreamedLab rig;
        rig.lab->runModelExperiment();
        if (thinking) {
            rig.stream->yield(QStringLiteral("<think>"));
        }
        for (int i = 1; i < 4000; ++i) {
            rig.stream->yield(thinking && i == 1000 ? QStringLiteral("</think>") : QStringLiteral(" word"));
        }
        if (!thinking) {
            rig.stream->yield(QStringLiteral(" end"));
        }
        rig.stream->finish();
        // the record is inserted once the event loop delivers the run's end
        runEventsUntil([&] { return !rig.lab->isRunningExperiment(); }, 5000);
        if (rig.lab->experimentTokenCount() != 4000 || rig.lab->experimentRuns().size() != 1) {
            state.SkipWithError(("the run did not take every piece: " + std::to_string(rig.lab->experimentTokenCount())
                + " pieces, " + std::to_string(rig.lab->experimentRuns().size()) + " runs")
                                    .c_str());
            break;
        }
        benchmark::DoNotOptimize(rig.lab->experimentOutput());
    }
}
BENCHMARK(BM_SettingsViewModelLabStreamedRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
