#pragma once
#include <QString>

#include <expected>
#include <vector>

// A voice's embedding: a vector of the model's dimension computed from samples of one speaker
// (mono, 16 kHz).
class SpeakerEmbeddingExtractor {
public:
    virtual ~SpeakerEmbeddingExtractor() = default;
    virtual int dimension() const = 0;
    virtual std::expected<std::vector<float>, QString> embedding(const std::vector<float>& samples) = 0;
};
