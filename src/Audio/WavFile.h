#pragma once
#include "Audio/AudioRecorderPersistenceError.h"

#include <QByteArray>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// Recorded audio on disk: a playable 16-bit PCM WAV file at 16,000 Hz mono (the only form
// written), read back from that form or from a bare run of little-endian 32-bit floats.
//
// The 44-byte header is always the canonical one ("RIFF", size, "WAVE", a 16-byte "fmt " chunk,
// "data", size) and nothing follows the samples. A float x is written as 32767 when x >= 1 or
// x is not a number, else as round(max(x, -1) * 32767) with halves away from zero; a stored
// value v reads back as v / 32767.
struct WavFile {
    // Samples that fit: 36 + 2n must stay below 2^32.
    static constexpr std::uint64_t maximumSampleCount = 2'147'483'629;

    // The bytes of the WAV file; audioBufferTooLong beyond maximumSampleCount.
    static std::expected<QByteArray, AudioRecorderPersistenceError> serializePlayableArchiveAudioBuffer(
        std::span<const float> samples);

    // WAV when the data begins with "RIFF", raw floats otherwise. The reader callers use.
    static std::expected<std::vector<float>, AudioRecorderPersistenceError> deserializeArchivedAudioBuffer(
        const QByteArray& data);

    // Raw little-endian 32-bit floats; a length that is not a multiple of 4 is rejected.
    static std::expected<std::vector<float>, AudioRecorderPersistenceError> deserializeAudioBuffer(
        const QByteArray& data);

    // The 16-bit sample a float is written as.
    static std::int16_t pcmSample(float x);

private:
    // Accepts only PCM (format 1), one channel, 16 bits; walks the chunks with 64-bit bounds, so a
    // chunk size that runs past the end rejects the file instead of reading beyond it.
    static std::expected<std::vector<float>, AudioRecorderPersistenceError> deserializeWAVAudioBuffer(
        const QByteArray& data);
};
