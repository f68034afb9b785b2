#pragma once
#include "Platform/Linux/PulseAudioConnection.h"
#include "Platform/SystemAudioCapture.h"

#include <memory>
#include <mutex>
#include <vector>

// System audio through PulseAudio: a record stream on the monitor of the default sink, resampled
// by the server to 16,000 Hz but kept in the sink's own channel map (the recorder averages the
// channels, so none is left out), in fragments of about 20 ms. The stream follows the default
// output when the server moves it.
class PulseAudioSystemAudioCapture final : public SystemAudioCapture {
public:
    // `server` empty: the default server.
    explicit PulseAudioSystemAudioCapture(QString server = {});
    ~PulseAudioSystemAudioCapture() override;

    std::expected<void, Failure> start(SampleHandler onSamples, StopHandler onStopped) override;
    void stop() override;

private:
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamRead(pa_stream* stream, std::size_t bytes, void* userdata);

    QString server_;
    std::unique_ptr<PulseAudioConnection> connection_;
    pa_stream* stream_ = nullptr; // guarded by the main loop's lock
    bool ready_ = false;
    std::uint32_t channels_ = 1;
    SampleHandler onSamples_;
    StopHandler onStopped_;
    std::vector<float> scratch_;
};
