#pragma once
#include <QString>

#include <expected>
#include <optional>
#include <vector>

// The speech toolkit's Qwen3-ASR streaming recognizer, as the streaming session uses it. Calls
// block and come from one thread at a time. No engine implements it on this system.
class Qwen3StreamingRecognizer {
public:
    virtual ~Qwen3StreamingRecognizer() = default;
    // Adds audio; none, or the current text of everything heard so far.
    virtual std::expected<std::optional<QString>, QString> addAudio(const std::vector<float>& samples) = 0;
    // The final text.
    virtual std::expected<QString, QString> finish() = 0;
    // Discards the gathered audio and text.
    virtual void reset() = 0;
};
