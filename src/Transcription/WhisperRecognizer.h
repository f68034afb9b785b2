#pragma once
#include "Transcription/WhisperDecodingOptions.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <vector>

// A loaded Whisper model. transcribe() blocks (never call it on the main thread) and may be
// called from several threads at once.
class WhisperRecognizer {
public:
    virtual ~WhisperRecognizer() = default;
    // The texts of the recognized segments, in order; an error text when the engine failed.
    virtual std::expected<QStringList, QString> transcribe(
        const std::vector<float>& samples, const WhisperDecodingOptions& options)
        = 0;
    // A transcription is coming (a recording has begun): the engine gets its working memory
    // ready in the background and keeps it while the returned hold lives. None for an engine
    // that keeps nothing between calls. Any thread; never blocks.
    virtual std::shared_ptr<void> keepReady() { return nullptr; }
    // The app is ending: calls running now stop at the engine's next check and fail, and so do
    // later ones. Any thread; for good.
    virtual void abortCalls() { }
};
