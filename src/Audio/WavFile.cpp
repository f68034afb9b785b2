/*
 * Writes float samples as a WAV file in memory and reads archived bytes back. Writing emits the
 * header field by field and then sends each sample through pcmSample. Reading leaves the parsing
 * to WavByteReader and only turns an absent result into an error value.
 */
#include "Audio/WavFile.h"

#include "Audio/WavByteReader.h"

#include <cmath>
#include <cstring>

namespace {

void appendLE(QByteArray& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Rejected bytes become the persistence error.
std::expected<std::vector<float>, AudioRecorderPersistenceError> samplesOrError(
    std::optional<std::vector<float>> samples)
{
    if (!samples) {
        return std::unexpected(AudioRecorderPersistenceError::invalidSerializedAudioData);
    }
    return std::move(*samples);
}

} // namespace

std::int16_t WavFile::pcmSample(float x)
{
    // Tested before the clamp, so that no NaN reaches the integer conversion below, where it would
    // have no defined result.
    if (std::isnan(x) || x >= 1.0f) {
        return 32767;
    }
    // 0.5 gives 16383.5 and is stored as 16384; -0.5 gives -16384. The lower bound makes -1 come
    // out as -32767, so -32768 is not written.
    const double clamped = std::max(double(x), -1.0);
    // std::round rounds halves away from zero.
    return std::int16_t(std::round(clamped * 32767.0));
}

std::expected<QByteArray, AudioRecorderPersistenceError> WavFile::serializePlayableArchiveAudioBuffer(
    std::span<const float> samples)
{
    const std::uint64_t n = samples.size();
    // The largest n gives a RIFF size of 36 + 4,294,967,258 = 4,294,967,294; one sample more would
    // reach 2^32 and no longer fit the four-byte field.
    if (n > maximumSampleCount) {
        return std::unexpected(AudioRecorderPersistenceError::audioBufferTooLong);
    }
    const std::uint64_t dataSize = 2 * n;
    const std::uint64_t riffSize = 36 + dataSize;
    QByteArray out;
    out.reserve(qsizetype(44 + dataSize));
    out.append("RIFF", 4);
    appendLE(out, riffSize, 4);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    appendLE(out, 16, 4);
    appendLE(out, 1, 2);
    appendLE(out, 1, 2);
    // The rate, then bytes per second (16000 * 2), bytes per frame and bits per sample; these must
    // change together.
    appendLE(out, 16000, 4);
    appendLE(out, 32000, 4);
    appendLE(out, 2, 2);
    appendLE(out, 16, 2);
    out.append("data", 4);
    appendLE(out, dataSize, 4);
    const qsizetype header = out.size();
    out.resize(qsizetype(header + dataSize));
    // Taken after the resize, which may move the buffer.
    auto* p = reinterpret_cast<unsigned char*>(out.data()) + header;
    for (float x : samples) {
        // Unsigned, so that the bytes split cleanly: -1.0 becomes -32767, then 0x8001, stored as
        // 01 80.
        const auto v = std::uint16_t(pcmSample(x));
        *p++ = (unsigned char)(v & 0xFF);
        *p++ = (unsigned char)(v >> 8);
    }
    return out;
}

std::expected<std::vector<float>, AudioRecorderPersistenceError> WavFile::deserializeArchivedAudioBuffer(
    const QByteArray& data)
{
    // The same dispatch the fuzz target exercises.
    return samplesOrError(WavByteReader::readArchived(bytesOf(data), std::size_t(data.size())));
}

std::expected<std::vector<float>, AudioRecorderPersistenceError> WavFile::deserializeAudioBuffer(const QByteArray& data)
{
    return samplesOrError(WavByteReader::readRawFloats(bytesOf(data), std::size_t(data.size())));
}

std::expected<std::vector<float>, AudioRecorderPersistenceError> WavFile::deserializeWAVAudioBuffer(
    const QByteArray& data)
{
    return samplesOrError(WavByteReader::readWAV(bytesOf(data), std::size_t(data.size())));
}
