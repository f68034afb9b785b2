#pragma once
#include "Platform/Linux/PulseAudioConnection.h"
#include "Platform/MicrophoneCapture.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A microphone through PulseAudio: one record stream on a source (the device id is the source
// index), in the source's native rate and channel map as 32-bit floats, with fragments of the
// requested tap size. The system default is the server's default source, and only when it is not
// the monitor of an output (the server falls back to one when no microphone exists). A stream on
// a chosen source is never moved to another one: when its source is removed, or the server goes
// away, the failure handler is told. A connection that died is opened again on the next call.
class PulseAudioMicrophoneCapture final : public MicrophoneCapture {
public:
    // `server` empty: the default server.
    explicit PulseAudioMicrophoneCapture(QString server = {});
    ~PulseAudioMicrophoneCapture() override;

    int setCurrentDevice(std::uint32_t deviceID) override;
    Format inputFormat() override;
    void installTap(std::uint32_t bufferFrames, TapHandler handler) override;
    void removeTap() override;
    void prepare() override;
    std::expected<void, QString> start() override;
    void stop() override;
    void setFailureHandler(FailureHandler handler) override;
    QString inputProblem() const override { return problem_; }

private:
    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamRead(pa_stream* stream, std::size_t bytes, void* userdata);
    PulseAudioConnection* connection();
    void deliver(const void* data, std::size_t bytes);

    QString server_;
    std::unique_ptr<PulseAudioConnection> connection_;
    QString connectionError_;
    std::optional<QString> chosenSource_;
    std::optional<QString> resolvedSource_;
    Format format_;
    QString problem_;
    pa_sample_spec streamSpec_ {};
    pa_channel_map streamMap_ {};
    pa_stream* stream_ = nullptr; // guarded by the main loop's lock
    bool recording_ = false; // guarded by the main loop's lock
    FailureHandler failure_; // set while no stream runs

    std::mutex tapLock_; // held while the tap handler runs
    std::uint32_t tapFrames_ = 0;
    TapHandler tap_;
    std::vector<float> scratch_;
};
