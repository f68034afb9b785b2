#pragma once
#include "Transcription/WhisperDecodingOptions.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <vector>

// A loaded Whisper model. transcribe() blocks (never call it on the main thread) and may be
// called from several threads at once.
class WhisperRecognizer {
public:
    virtual ~WhisperRecognizer() = default;
    // The texts of the recognized segments, in order; an error text when the engine failed.
    virtual std::expected<QStringList, QString> transcribe(const std::vector<float>& samples,
                                                           const WhisperDecodingOptions& options) = 0;
};
