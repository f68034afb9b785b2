#pragma once
#include <QString>

#include <expected>
#include <vector>

// A loaded Parakeet model. transcribe() blocks (never call it on the main thread) and may be
// called from several threads at once.
class ParakeetRecognizer {
public:
    virtual ~ParakeetRecognizer() = default;
    // The text of microphone samples (16 kHz mono); an error text when the engine failed.
    virtual std::expected<QString, QString> transcribe(const std::vector<float>& samples) = 0;
};
