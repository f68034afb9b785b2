#include "Transcription/ToolkitSpeechSession.h"

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace {

long peakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Speaker tagging of a one-hour recording with 500 turns and an instant transcription: the cost
// of our own cutting and bookkeeping (goal under 1 s), and how many extra copies of the recording
// it holds at its peak (goal at most one).
static void BM_SpeakerTaggedTranscriptOfAnHour(benchmark::State& state)
{
    constexpr int sampleRate = 16000;
    constexpr int seconds = 3600;
    constexpr int turns = 500;
    ToolkitSpeechSession session(sampleRate, 0.5, 1.25, 0.75, 0.05, [](std::vector<float> samples) {
        benchmark::DoNotOptimize(samples.data());
        return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("words")));
    });
    const std::vector<float> second(sampleRate, 0.01f);
    for (int index = 0; index < seconds; ++index) {
        session.appendAudioChunk(second);
    }
    QList<DiarizationSummary::Span> spans;
    const double turnLength = double(seconds) / turns;
    for (int turn = 0; turn < turns; ++turn) {
        spans.append({ turn % 2 == 0 ? QStringLiteral("A") : QStringLiteral("B"), turn * turnLength,
            (turn + 1) * turnLength - 0.2, false });
    }
    const long before = peakResidentKilobytes();
    for (auto _ : state) {
        const auto transcript = session.speakerTaggedTranscript(spans).result();
        benchmark::DoNotOptimize(transcript);
    }
    const double recordingKilobytes = double(seconds) * sampleRate * sizeof(float) / 1024.0;
    state.counters["extraRecordingCopies"] = double(peakResidentKilobytes() - before) / recordingKilobytes;
}
BENCHMARK(BM_SpeakerTaggedTranscriptOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(3);
