#pragma once
#include "Transcription/SpeakerDiarizationEngine.h"

#include <QList>
#include <QString>

#include <expected>
#include <memory>
#include <mutex>
#include <vector>

// The diarizer of one recording: it keeps the chunks in the order they come, and at the end runs
// the engine over the whole recording and numbers the speakers 0, 1, 2 … by their first
// appearance. The same chunks give the same segments. Any thread, one call at a time.
class SpeakerDiarizer {
public:
    explicit SpeakerDiarizer(std::shared_ptr<SpeakerDiarizationEngine> engine);

    // Keeps the chunk. A chunk holding a sample that is not a number is refused, and the
    // recording goes on without it.
    std::expected<void, QString> processAudioChunk(const std::vector<float>& chunk);
    // Diarizes everything kept so far: the segments speaker by speaker, each speaker's in time
    // order.
    std::expected<QList<SpeakerDiarizationSegment>, QString> finalizeTimeline();
    // Lets go of the kept audio.
    void cleanup();

    qsizetype sampleCount() const;

private:
    std::shared_ptr<SpeakerDiarizationEngine> engine_;
    mutable std::mutex mutex_;
    std::vector<float> samples_;
};
