#pragma once
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

// Converts interleaved 32-bit float audio of one or two channels at any rate to the recording
// format: one channel (the average of the source's channels), 16,000 Hz.
//
// Resampling is a Kaiser-windowed sinc filter whose state carries from one call to the next, so a
// recording converted buffer by buffer equals one converted whole. The filter holds back about
// half its length (under 3 ms) until more input arrives; output sample k is the input at time
// k / 16,000 s, with no added delay. At 16,000 Hz the samples pass through unchanged.
class AudioFormatConverter {
public:
    static constexpr double targetSampleRate = 16000.0;

    // Absent when the source format cannot be converted (no rate, no channels, more than two).
    static std::unique_ptr<AudioFormatConverter> make(double sourceSampleRate, std::uint32_t sourceChannelCount);

    // Converts `frames` frames; the error text when the input does not fit the converter.
    std::expected<std::vector<float>, QString> convert(const float* interleaved, std::size_t frames);

    double sourceSampleRate() const { return sourceRate_; }
    std::uint32_t sourceChannelCount() const { return channels_; }
    // Frames of output that one call for `frames` input frames has room for.
    static std::size_t outputCapacity(double sourceSampleRate, std::size_t frames);

private:
    AudioFormatConverter(double sourceRate, std::uint32_t channels);

    double sourceRate_;
    std::uint32_t channels_;
    bool passthrough_;
    double step_ = 1.0; // input samples per output sample
    double halfWidth_ = 0; // kernel half width in input samples
    int halfTaps_ = 0;
    std::vector<float> kernel_; // the kernel at x = i / resolution, i >= 0
    std::vector<float> history_; // mono input not yet fully used
    double position_ = 0; // where the next output sample lies in history_
};
