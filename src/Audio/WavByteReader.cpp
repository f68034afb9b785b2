/*
 * Turns stored audio bytes into float samples and answers malformed input with an absent result.
 * readArchived picks the reader by the first four bytes. Both readers build their numbers through
 * byte shifts, so neither the host's byte order nor the buffer's alignment matters. No state is
 * kept between calls.
 */
#include "Audio/WavByteReader.h"

#include <cstdint>
#include <cstring>

namespace {

std::uint32_t readLE(const unsigned char* p, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Lowest byte first: the bytes 34 12 (hex) with width 2 give 0x1234.
        value |= std::uint32_t(p[i]) << (8 * i);
    }
    return value;
}

} // namespace

std::optional<std::vector<float>> WavByteReader::readArchived(const unsigned char* bytes, std::size_t size)
{
    if (size >= 4 && std::memcmp(bytes, "RIFF", 4) == 0) {
        return readWAV(bytes, size);
    }
    return readRawFloats(bytes, size);
}

std::optional<std::vector<float>> WavByteReader::readRawFloats(const unsigned char* bytes, std::size_t size)
{
    if (size % 4 != 0) {
        return std::nullopt;
    }
    std::vector<float> samples(size / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint32_t bits = readLE(bytes + 4 * i, 4);
        std::memcpy(&samples[i], &bits, 4);
    }
    return samples;
}

std::optional<std::vector<float>> WavByteReader::readWAV(const unsigned char* bytes, std::size_t byteCount)
{
    const std::uint64_t size = byteCount;
    // 44 bytes are a canonical header without samples. The check also keeps the fixed reads of the
    // first 12 bytes in bounds.
    if (size <= 43) {
        return std::nullopt;
    }
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> audioFormat;
    std::optional<std::uint32_t> channels;
    std::optional<std::uint32_t> bitsPerSample;
    std::uint64_t payloadOffset = 0;
    std::uint64_t payloadSize = 0;

    // Offsets and sizes in 64 bits: a 32-bit chunk size can never wrap the walk around.
    std::uint64_t offset = 12;
    while (offset + 8 <= size) {
        const unsigned char* id = bytes + offset;
        const std::uint64_t chunkSize = readLE(bytes + offset + 4, 4);
        const std::uint64_t start = offset + 8;
        // The loop condition makes start at most size, so this subtraction cannot wrap below zero.
        if (chunkSize > size - start) {
            return std::nullopt;
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (chunkSize < 16) {
                return std::nullopt;
            }
            audioFormat = readLE(bytes + start, 2);
            channels = readLE(bytes + start + 2, 2);
            bitsPerSample = readLE(bytes + start + 14, 2);
        } else if (std::memcmp(id, "data", 4) == 0) {
            payloadOffset = start;
            payloadSize = chunkSize;
        }
        // Chunks are padded to an even length: 5 bytes starting at 20 put the next header at 26,
        // not 25.
        offset = start + chunkSize + (chunkSize % 2);
    }
    // A file without a "fmt " chunk is rejected here too, since an absent optional does not equal
    // a number.
    if (audioFormat != 1u || channels != 1u || bitsPerSample != 16u) {
        return std::nullopt;
    }
    if (payloadSize % 2 != 0) {
        return std::nullopt;
    }
    std::vector<float> samples(std::size_t(payloadSize / 2));
    const unsigned char* p = bytes + payloadOffset;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // FF FF becomes 0xFFFF and, through the signed cast, -1. The divisor matches the writer's
        // factor, so -32768 reads back slightly below -1.
        const auto v = std::int16_t(std::uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        samples[i] = float(v) / 32767.0f;
    }
    return samples;
}
