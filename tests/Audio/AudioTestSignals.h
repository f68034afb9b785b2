#pragma once
#include <QDir>
#include <QFuture>
#include <QTemporaryDir>

#include "support/EventLoop.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

// Test signals and measures shared by the audio tests.
namespace AudioTestSignals {

// A few tones with a slow swell, all well inside 16 kHz audio's band.
inline std::vector<float> toneMix(double sampleRate, double seconds, std::size_t channels = 1)
{
    const auto frames = std::size_t(sampleRate * seconds);
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        const double envelope = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 1.3 * t);
        const double v = envelope
            * (0.3 * std::sin(2 * std::numbers::pi * 330 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1210 * t + 0.5)
                + 0.15 * std::sin(2 * std::numbers::pi * 2950 * t + 1.1));
        for (std::size_t c = 0; c < channels; ++c) {
            out[i * channels + c] = float(v);
        }
    }
    return out;
}

// Normalized correlation of a and b[offset...] over a's length.
inline double correlationAt(const std::vector<float>& a, const std::vector<float>& b, std::ptrdiff_t offset)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::ptrdiff_t j = std::ptrdiff_t(i) + offset;
        const double y = (j >= 0 && j < std::ptrdiff_t(b.size())) ? b[std::size_t(j)] : 0.0;
        ab += a[i] * y;
        aa += double(a[i]) * a[i];
        bb += y * y;
    }
    return (aa == 0 || bb == 0) ? 0.0 : ab / std::sqrt(aa * bb);
}

struct Alignment {
    std::ptrdiff_t offset = 0;
    double correlation = 0;
};

// The offset of `reference` within `recording` that correlates best (searched coarsely on an
// envelope-free stride, then exactly around the best).
inline Alignment bestAlignment(const std::vector<float>& reference, const std::vector<float>& recording,
    std::ptrdiff_t minOffset, std::ptrdiff_t maxOffset)
{
    Alignment best { minOffset, -2 };
    const std::vector<float> probe(
        reference.begin(), reference.begin() + std::min<std::size_t>(reference.size(), 4000));
    for (std::ptrdiff_t o = minOffset; o <= maxOffset; ++o) {
        const double c = correlationAt(probe, recording, o);
        if (c > best.correlation) {
            best = { o, c };
        }
    }
    best.correlation = correlationAt(reference, recording, best.offset);
    return best;
}

// Power of `frequency` relative to the signal's total power (1 for a pure tone).
inline double toneShare(const std::vector<float>& samples, double frequency, double sampleRate)
{
    double re = 0, im = 0, total = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / sampleRate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
        total += double(samples[i]) * samples[i];
    }
    if (total == 0) {
        return 0;
    }
    return 2 * (re * re + im * im) / (double(samples.size()) * total);
}

// A temporary folder for test audio in the session's private runtime folder (mode 0700), not in
// the shared /tmp (QTemporaryDir's folders are 0700 wherever they are).
inline QString privateTemporaryTemplate(const QString& name = QStringLiteral("vs-audio-test"))
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return (runtime.isEmpty() ? QDir::tempPath() : runtime) + u'/' + name + QStringLiteral("-XXXXXX");
}

} // namespace AudioTestSignals
