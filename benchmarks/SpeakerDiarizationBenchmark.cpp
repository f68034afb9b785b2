/*
 * Measures two stages of speech processing: voice detection over a minute of audio, and the wait
 * between the end of a recording and its speaker spans. For the second, a
 * RecordingSessionCoordinator is fed one-second chunks and then finished, and its callbacks drive
 * a SpeakerDiarizer whose engine is wrapped in TimedEngine. Subtracting the engine's time from the
 * whole leaves the cost of the surrounding code. Both benchmarks skip with an error when their
 * models or the speech clip cannot be loaded.
 */
#include "BenchmarkApplication.h"
#include "Transcription/ModelManager.h"
#include "Transcription/RecordingSessionCoordinator.h"
#include "Transcription/SherpaSpeakerDiarizationEngine.h"
#include "Transcription/SileroVoiceActivityDetector.h"
#include "Transcription/SpeakerDiarizer.h"
#include "Transcription/SpeakerTestSupport.h"
#include "Transcription/ToolkitSpeechSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>

#include <benchmark/benchmark.h>

namespace {

// Times the engine's own calls, so the rest is ours.
class TimedEngine : public SpeakerDiarizationEngine {
public:
    explicit TimedEngine(std::shared_ptr<SpeakerDiarizationEngine> engine)
        : engine_(std::move(engine))
    {
    }
    // Adds the duration of each call to a running total and passes the result on unchanged, errors
    // included.
    std::expected<QList<SpeakerDiarizationSegment>, QString> diarize(const std::vector<float>& samples) override
    {
        QElapsedTimer timer;
        timer.start();
        auto result = engine_->diarize(samples);
        engineNanoseconds += timer.nsecsElapsed();
        return result;
    }
    // A plain integer without locking: the benchmark reads it only after waitForFinished() has
    // returned.
    qint64 engineNanoseconds = 0;

private:
    std::shared_ptr<SpeakerDiarizationEngine> engine_;
};

// The coordinator's queue needs an application object for its event loop.
void ensureApplication()
{
    benchmarkApplication();
}

} // namespace

// The Silero detector over 60 s of real speech (the 11 s clip repeated), on one thread: its
// real-time factor (goal under 0.02).
static void BM_SileroVoiceActivityRealTimeFactor(benchmark::State& state)
{
    const std::vector<float> clip = speakertest::speechClip();
    auto detector = SileroVoiceActivityDetector::load(speakertest::sileroModel());
    // The empty check must come before the loop below, which would never end if it kept inserting
    // an empty clip.
    if (clip.empty() || !detector) {
        state.SkipWithError("the Silero model or the speech clip is missing");
        return;
    }
    std::vector<float> minute;
    while (minute.size() < 60u * 16000u) {
        minute.insert(minute.end(), clip.begin(), clip.end());
    }
    // Whole clips overshoot the minute: six of 11 s make 66 s, cut here to exactly 960,000
    // samples, so that the division by 60 below holds.
    minute.resize(60u * 16000u);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize((*detector)->speechSegments(minute));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Processing time per iteration over audio length: 1.8 s summed over 3 iterations is 0.6 s
    // each, a factor of 0.01.
    state.counters["realTimeFactor"] = seconds / double(state.iterations()) / 60.0;
}
BENCHMARK(BM_SileroVoiceActivityRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the end of a 30 s dictation to the spans, through the coordinator, with the tiny graphs:
// all of it, sherpa-onnx's own diarization, and our share (goal under 20 ms).
static void BM_SpansAfterA30SecondDictation(benchmark::State& state)
{
    auto loaded = SherpaSpeakerDiarizationEngine::load(
        speakertest::tinyModel("tiny-segmentation.onnx"), speakertest::tinyModel("tiny-embedding.onnx"));
    const std::vector<float> clip = speakertest::speechClip();
    if (!loaded || clip.empty()) {
        state.SkipWithError("the tiny speaker models or the speech clip are missing");
        return;
    }
    ensureApplication();
    std::shared_ptr<SpeakerDiarizationEngine> sherpa = std::move(*loaded);
    double totalMs = 0;
    double engineMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new wrapper for each iteration starts its total at zero, while the loaded sherpa
        // engine is shared so that its models are not loaded again.
        auto engine = std::make_shared<TimedEngine>(sherpa);
        auto diarizer = std::make_shared<SpeakerDiarizer>(engine);
        // The transcription callback answers at once with no text, so speech recognition adds
        // nothing to the measured time.
        auto session = std::make_shared<ToolkitSpeechSession>(16000, 0.5, 1.25, 0.75, 0.05,
            [](std::vector<float>) { return QtFuture::makeReadyFuture(std::optional<QString>()); });
        // Written by the callback below through a reference, so it has to be declared before the
        // coordinator and outlive it.
        std::chrono::steady_clock::time_point spansReady;
        RecordingSessionCoordinator coordinator(
            session, [diarizer](const std::vector<float>& chunk) { (void)diarizer->processAudioChunk(chunk); },
            [diarizer, &spansReady] {
                // Without a timeline the spans are built from an empty list, and the time is still
                // stamped.
                auto spans = ModelManager::diarizationSpans(
                    diarizer->finalizeTimeline().value_or(QList<SpeakerDiarizationSegment>()));
                // Stamped inside the callback, so whatever the coordinator does after receiving
                // the spans is left out of totalMs.
                spansReady = std::chrono::steady_clock::now();
                return spans;
            },
            [diarizer] { diarizer->cleanup(); });
        for (int second = 0; second < 30; ++second) {
            // Wraps round after 11 seconds of clip: second 12 gives offset 16,000 and sends
            // samples 16,000 to 31,999. The clip must hold at least 176,000 samples for the last
            // offset to stay in range.
            const std::size_t offset = std::size_t(second % 11) * 16000u;
            coordinator.appendAudioChunk(
                std::vector<float>(clip.begin() + qsizetype(offset), clip.begin() + qsizetype(offset + 16000)));
        }
        state.ResumeTiming();
        // The clock starts after all 30 chunks are appended, just before the finish is requested.
        const auto end = std::chrono::steady_clock::now();
        coordinator.finishResult().waitForFinished();
        totalMs += std::chrono::duration<double, std::milli>(spansReady - end).count();
        engineMs += double(engine->engineNanoseconds) / 1e6;
    }
    const double iterations = double(state.iterations());
    state.counters["totalMs"] = totalMs / iterations;
    state.counters["sherpaMs"] = engineMs / iterations;
    // Total less engine, per iteration: sums of 1,350 ms and 1,320 ms over 3 iterations leave 10
    // ms.
    state.counters["ownMs"] = (totalMs - engineMs) / iterations;
}
BENCHMARK(BM_SpansAfterA30SecondDictation)->Unit(benchmark::kMillisecond)->Iterations(3);
