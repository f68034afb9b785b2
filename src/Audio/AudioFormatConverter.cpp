#include "Audio/AudioFormatConverter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kZeroCrossings = 16;
constexpr int kResolution = 256; // kernel table entries per input sample
constexpr double kKaiserBeta = 8.6;
constexpr double kMaximumRate = 768000.0;

double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-12) {
            break;
        }
    }
    return sum;
}

} // namespace

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::make(
    double sourceSampleRate, std::uint32_t sourceChannelCount)
{
    if (!(sourceSampleRate > 0) || sourceSampleRate > kMaximumRate || sourceChannelCount < 1
        || sourceChannelCount > 2) {
        return nullptr;
    }
    return std::unique_ptr<AudioFormatConverter>(new AudioFormatConverter(sourceSampleRate, sourceChannelCount));
}

std::size_t AudioFormatConverter::outputCapacity(double sourceSampleRate, std::size_t frames)
{
    return std::size_t(targetSampleRate / sourceSampleRate * double(frames)) + 1;
}

AudioFormatConverter::AudioFormatConverter(double sourceRate, std::uint32_t channels)
    : sourceRate_(sourceRate)
    , channels_(channels)
    , passthrough_(sourceRate == targetSampleRate)
{
    if (passthrough_) {
        return;
    }
    const double ratio = targetSampleRate / sourceRate; // output samples per input sample
    step_ = 1.0 / ratio;
    // Cut-off relative to the input's Nyquist frequency, a little below the lower of the two.
    const double cutoff = std::min(1.0, ratio) * 0.92;
    halfWidth_ = kZeroCrossings / cutoff;
    halfTaps_ = int(std::ceil(halfWidth_));
    // Entries up to (halfTaps + 1) samples, zero beyond the half width, so that the loop below
    // needs no bounds checks.
    const int entries = (halfTaps_ + 1) * kResolution + 2;
    kernel_.resize(std::size_t(entries));
    const double i0Beta = besselI0(kKaiserBeta);
    for (int i = 0; i < entries; ++i) {
        const double x = double(i) / kResolution;
        if (x >= halfWidth_) {
            kernel_[std::size_t(i)] = 0.0f;
            continue;
        }
        const double t = cutoff * x;
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double r = x / halfWidth_;
        const double window = besselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
        kernel_[std::size_t(i)] = float(cutoff * sinc * window);
    }
    // Zeros before the first sample, so that output 0 lines up with input 0.
    history_.assign(std::size_t(halfTaps_), 0.0f);
    position_ = halfTaps_;
}

std::expected<std::vector<float>, QString> AudioFormatConverter::convert(const float* interleaved, std::size_t frames)
{
    if (frames > 0 && interleaved == nullptr) {
        return std::unexpected(QStringLiteral("no input data"));
    }
    std::vector<float> mono(frames);
    if (channels_ == 1) {
        std::copy(interleaved, interleaved + frames, mono.begin());
    } else {
        for (std::size_t i = 0; i < frames; ++i) {
            mono[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) / 2.0f;
        }
    }
    if (passthrough_) {
        return mono;
    }

    history_.insert(history_.end(), mono.begin(), mono.end());
    std::vector<float> out;
    out.reserve(outputCapacity(sourceRate_, frames));
    const auto available = std::ptrdiff_t(history_.size());
    const float* h = history_.data();
    while (true) {
        const auto center = std::ptrdiff_t(std::floor(position_));
        if (center + halfTaps_ >= available) {
            break;
        }
        // Distances to the taps left of (and at) the centre are frac, frac + 1, ...; to the right
        // 1 - frac, 2 - frac, ... The zeros put before the first sample keep every index >= 0.
        const float frac = float(position_ - double(center));
        float sum = 0.0f;
        const float* k = kernel_.data();
        for (int t = 0; t < halfTaps_; ++t) {
            const float left = (frac + float(t)) * kResolution;
            const auto li = std::size_t(left);
            sum += (k[li] + (k[li + 1] - k[li]) * (left - float(li))) * h[center - t];
            const float right = (float(t + 1) - frac) * kResolution;
            const auto ri = std::size_t(right);
            sum += (k[ri] + (k[ri + 1] - k[ri]) * (right - float(ri))) * h[center + 1 + t];
        }
        out.push_back(sum);
        position_ += step_;
    }
    // Drop the input that no later output sample reaches.
    const auto firstNeeded = std::ptrdiff_t(std::floor(position_)) - halfTaps_;
    if (firstNeeded > 0) {
        const auto drop = std::min(firstNeeded, available);
        history_.erase(history_.begin(), history_.begin() + drop);
        position_ -= double(drop);
    }
    return out;
}
