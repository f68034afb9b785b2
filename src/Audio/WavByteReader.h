#pragma once
#include <cstddef>
#include <optional>
#include <vector>

// The byte-level readers behind WavFile, free of the error types so that the fuzz target can
// build them alone. Absent means the bytes are rejected.
struct WavByteReader {
    // A 16-bit mono PCM WAV file (any sample rate). Chunk bounds are computed in 64 bits; a chunk
    // that runs past the end rejects the file.
    static std::optional<std::vector<float>> readWAV(const unsigned char* bytes, std::size_t size);
    // Little-endian 32-bit floats; a length that is not a multiple of 4 is rejected.
    static std::optional<std::vector<float>> readRawFloats(const unsigned char* bytes, std::size_t size);
    // WAV when the bytes begin with "RIFF", raw floats otherwise.
    static std::optional<std::vector<float>> readArchived(const unsigned char* bytes, std::size_t size);
};
