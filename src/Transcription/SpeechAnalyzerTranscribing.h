#pragma once
#include "Transcription/AppleSpeechAnalyzerError.h"

#include <QString>

#include <expected>
#include <optional>
#include <vector>

// A prepared system speech analyzer. transcribe() blocks (never on the main thread).
class SpeechAnalyzerTranscribing {
public:
    virtual ~SpeechAnalyzerTranscribing() = default;
    virtual std::expected<std::optional<QString>, AppleSpeechAnalyzerError> transcribe(
        const std::vector<float>& audioBuffer)
        = 0;
};
