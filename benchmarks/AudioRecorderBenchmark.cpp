#include "Audio/AudioRecorder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

// An engine that hands the recorder's tap whatever the benchmark pushes, on the calling thread.
class PushedMicrophone final : public MicrophoneCapture {
public:
    explicit PushedMicrophone(Format format)
        : format_(std::move(format))
    {
    }
    int setCurrentDevice(std::uint32_t) override { return 0; }
    Format inputFormat() override { return format_; }
    void installTap(std::uint32_t, TapHandler handler) override { tap_ = std::move(handler); }
    void removeTap() override { tap_ = nullptr; }
    void prepare() override { }
    std::expected<void, QString> start() override { return {}; }
    void stop() override { }

    void push(const std::vector<float>& interleaved, std::uint32_t frames)
    {
        tap_(Buffer { interleaved.data(), frames, format_ });
    }

private:
    Format format_;
    TapHandler tap_;
};

} // namespace

// The recorder's work for one second of captured audio: 50 tap buffers of 20 ms converted to
// 16 kHz mono (resampling, downmix, append, chunk callback). Read "CPU time per second of
// captured audio" straight off the CPU column; range(0) = device rate, range(1) = channels.
static void BM_AudioRecorderCpuPerSecondOfAudio(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const auto channels = std::uint32_t(state.range(1));
    PushedMicrophone* engine = nullptr;
    AudioRecorder recorder([&engine, rate, channels] {
        auto made = std::make_unique<PushedMicrophone>(
            MicrophoneCapture::Format { rate, channels, QStringLiteral("<bench>") });
        engine = made.get();
        return made;
    });
    std::size_t delivered = 0;
    recorder.onConvertedAudioChunk = [&delivered](const std::vector<float>& samples) { delivered += samples.size(); };
    const std::uint32_t frames = AudioRecorder::tapBufferFrames(rate);
    const std::uint32_t buffersPerSecond = std::uint32_t(std::lround(rate / frames));
    std::vector<std::vector<float>> second(buffersPerSecond, std::vector<float>(std::size_t(frames) * channels));
    for (std::uint32_t b = 0; b < buffersPerSecond; ++b) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double t = double(b * frames + i) / rate;
            for (std::uint32_t c = 0; c < channels; ++c) {
                second[b][std::size_t(i) * channels + c] = float(0.3 * std::sin(2 * std::numbers::pi * 440.0 * t + c));
            }
        }
    }
    if (!recorder.startRecording()) {
        state.SkipWithError("start failed");
        return;
    }
    for (auto _ : state) {
        for (const auto& buffer : second) {
            engine->push(buffer, frames);
        }
        // Keep memory flat across iterations; a real recording grows by 64 KB a second.
        recorder.resetBuffer();
    }
    state.counters["samples_per_second"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
    state.SetLabel("one iteration = 1 s of captured audio");
}
BENCHMARK(BM_AudioRecorderCpuPerSecondOfAudio)
    ->Args({ 48000, 2 })
    ->Args({ 44100, 2 })
    ->Args({ 48000, 6 })
    ->Args({ 16000, 1 })
    ->Unit(benchmark::kMillisecond);
