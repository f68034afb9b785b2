// libFuzzer target for the stored-audio reader: any bytes either read as samples or are rejected,
// and never make it read outside the input (AddressSanitizer watches).
#include "Audio/WavByteReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A private copy of exactly `size` bytes, so that any read past the end is caught.
    auto* copy = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) {
        std::memcpy(copy, data, size);
    }
    const auto samples = WavByteReader::readArchived(copy, size);
    if (samples) {
        const bool isWAV = size >= 4 && std::memcmp(copy, "RIFF", 4) == 0;
        // Never more samples than the input has bytes for.
        if (samples->size() > (isWAV ? size / 2 : size / 4)) {
            std::abort();
        }
        if (isWAV) {
            for (float x : *samples) {
                if (!(x >= -1.0001f && x <= 1.0f)) {
                    std::abort();
                }
            }
        }
    }
    std::free(copy);
    return 0;
}
