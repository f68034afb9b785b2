#pragma once
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <semaphore>
#include <vector>

class ModelManager;
class SerialQueue;

// The shared batch transcriber: whoever calls, one engine call runs at a time, in the order the
// calls arrived. Callable from any thread; the waiting happens on its own queue.
class SpeechTranscriber {
public:
    // The manager must outlive the transcriber. Construction does no work beyond the queue.
    explicit SpeechTranscriber(ModelManager* modelManager);
    ~SpeechTranscriber();

    // The manager's text for the buffer (none for an empty buffer, at once).
    QFuture<std::optional<QString>> transcribe(
        std::vector<float> audioBuffer, std::optional<QString> language = std::nullopt);

    // The loaded speech engine kept ready for the calls to come while the result lives (see
    // ModelManager::keepReadyForTranscription()): taken where a recording begins, let go once its
    // transcription has answered. None without a loaded engine that keeps state.
    std::shared_ptr<void> keepReady() const;

    // Removes every occurrence of the markers Whisper models emit for non-speech, then trims.
    static QString removeArtifacts(const QString& text);

private:
    ModelManager* modelManager_;
    std::shared_ptr<std::binary_semaphore> semaphore_;
    // last: drains and joins first
    std::unique_ptr<SerialQueue> serialQueue_;
};
