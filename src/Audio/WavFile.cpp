#include "Audio/WavFile.h"

#include <cmath>
#include <cstring>

namespace {

void appendLE(QByteArray& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.append(char((value >> (8 * i)) & 0xFF));
    }
}

std::uint32_t readLE(const unsigned char* p, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        value |= std::uint32_t(p[i]) << (8 * i);
    }
    return value;
}

} // namespace

std::int16_t WavFile::pcmSample(float x)
{
    if (std::isnan(x) || x >= 1.0f) {
        return 32767;
    }
    const double clamped = std::max(double(x), -1.0);
    // std::round rounds halves away from zero.
    return std::int16_t(std::round(clamped * 32767.0));
}

std::expected<QByteArray, AudioRecorderPersistenceError>
WavFile::serializePlayableArchiveAudioBuffer(std::span<const float> samples)
{
    const std::uint64_t n = samples.size();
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
    appendLE(out, 16000, 4);
    appendLE(out, 32000, 4);
    appendLE(out, 2, 2);
    appendLE(out, 16, 2);
    out.append("data", 4);
    appendLE(out, dataSize, 4);
    const qsizetype header = out.size();
    out.resize(qsizetype(header + dataSize));
    auto* p = reinterpret_cast<unsigned char*>(out.data()) + header;
    for (float x : samples) {
        const auto v = std::uint16_t(pcmSample(x));
        *p++ = (unsigned char)(v & 0xFF);
        *p++ = (unsigned char)(v >> 8);
    }
    return out;
}

std::expected<std::vector<float>, AudioRecorderPersistenceError>
WavFile::deserializeArchivedAudioBuffer(const QByteArray& data)
{
    if (data.startsWith("RIFF")) {
        return deserializeWAVAudioBuffer(data);
    }
    return deserializeAudioBuffer(data);
}

std::expected<std::vector<float>, AudioRecorderPersistenceError> WavFile::deserializeAudioBuffer(const QByteArray& data)
{
    if (data.size() % 4 != 0) {
        return std::unexpected(AudioRecorderPersistenceError::invalidSerializedAudioData);
    }
    std::vector<float> samples(std::size_t(data.size() / 4));
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint32_t bits = readLE(p + 4 * i, 4);
        std::memcpy(&samples[i], &bits, 4);
    }
    return samples;
}

std::expected<std::vector<float>, AudioRecorderPersistenceError>
WavFile::deserializeWAVAudioBuffer(const QByteArray& data)
{
    const auto invalid = std::unexpected(AudioRecorderPersistenceError::invalidSerializedAudioData);
    const std::uint64_t size = std::uint64_t(data.size());
    if (size <= 43) {
        return invalid;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return invalid;
    }
    std::optional<std::uint32_t> audioFormat;
    std::optional<std::uint32_t> channels;
    std::optional<std::uint32_t> bitsPerSample;
    std::uint64_t payloadOffset = 0;
    std::uint64_t payloadSize = 0;

    std::uint64_t offset = 12;
    while (offset + 8 <= size) {
        const unsigned char* id = bytes + offset;
        const std::uint64_t chunkSize = readLE(bytes + offset + 4, 4);
        const std::uint64_t start = offset + 8;
        if (chunkSize > size - start) {
            return invalid;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (chunkSize < 16) {
                return invalid;
            }
            audioFormat = readLE(bytes + start, 2);
            channels = readLE(bytes + start + 2, 2);
            bitsPerSample = readLE(bytes + start + 14, 2);
        } else if (std::memcmp(id, "data", 4) == 0) {
            payloadOffset = start;
            payloadSize = chunkSize;
        }
        offset = start + chunkSize + (chunkSize % 2);
    }
    if (audioFormat != 1u || channels != 1u || bitsPerSample != 16u) {
        return invalid;
    }
    if (payloadSize % 2 != 0) {
        return invalid;
    }
    std::vector<float> samples(std::size_t(payloadSize / 2));
    const unsigned char* p = bytes + payloadOffset;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto v = std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        samples[i] = float(v) / 32767.0f;
    }
    return samples;
}
