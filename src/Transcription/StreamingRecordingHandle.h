#pragma once
#include <QString>

#include <expected>
#include <functional>
#include <vector>

// The four operations a live session uses of a running streaming recognizer. Each blocks; the
// session calls them from its own worker thread, one at a time.
struct StreamingRecordingHandle {
    // Streams one chunk into the recognizer.
    std::function<void(const std::vector<float>& samples)> appendAudioChunk;
    // Ends the stream: the recognizer's final text, or why it failed.
    std::function<std::expected<QString, QString>()> finishTranscription;
    // Abandons the stream.
    std::function<void()> cancel;
    // Releases the recognizer's resources.
    std::function<void()> cleanup;
};
