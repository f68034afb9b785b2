#pragma once
#include <QFuture>
#include <QString>

#include <optional>
#include <vector>

// A live transcription of one dictation: fed chunk by chunk while the user speaks, asked once
// for the raw transcript after the recording stopped. Used for one recording only.
class RecordingTranscriptionSession {
public:
    virtual ~RecordingTranscriptionSession() = default;

    // True: when the session yields no text, the caller may transcribe the whole recording.
    virtual bool allowsBatchFallback() const = 0;
    // True: finishTranscription() may run beside the speaker-filtering coordinator's finish.
    virtual bool supportsConcurrentFinalization() const = 0;
    // Any thread (the recorder's tap thread); returns at once. Empty chunks, and chunks after
    // finishing began or after cancel(), are ignored.
    virtual void appendAudioChunk(const std::vector<float>& samples) = 0;
    // The trimmed transcript, none when empty or cancelled. Waits off the caller's thread.
    virtual QFuture<std::optional<QString>> finishTranscription() = 0;
    // Abandons the session at once; running work is stopped or its result dropped.
    virtual void cancel() = 0;
};
