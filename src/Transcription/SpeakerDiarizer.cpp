/*
 * Collects a recording's samples and turns the engine's segments into a stable numbering of
 * speakers. Chunks are appended under the mutex, and finalizeTimeline works on a copy of them: it
 * runs the engine, sorts by time, renumbers, then groups by speaker. The first sort must come
 * before the renumbering, which depends on time order.
 */
#include "Transcription/SpeakerDiarizer.h"

#include <QHash>

#include <algorithm>
#include <cmath>

SpeakerDiarizer::SpeakerDiarizer(std::shared_ptr<SpeakerDiarizationEngine> engine)
    : engine_(std::move(engine))
{
}

std::expected<void, QString> SpeakerDiarizer::processAudioChunk(const std::vector<float>& chunk)
{
    // One infinite or NaN sample refuses the whole chunk, before anything is appended.
    if (!std::all_of(chunk.begin(), chunk.end(), [](float sample) { return std::isfinite(sample); })) {
        return std::unexpected(QStringLiteral("The audio chunk holds samples that are not numbers."));
    }
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    return {};
}

std::expected<QList<SpeakerDiarizationSegment>, QString> SpeakerDiarizer::finalizeTimeline()
{
    std::vector<float> samples;
    {
        std::lock_guard lock(mutex_);
        // A copy, so the engine runs without the lock and the kept audio stays until cleanup().
        samples = samples_;
    }
    if (!engine_) {
        return std::unexpected(QStringLiteral("No speaker diarization engine."));
    }
    auto found = engine_->diarize(samples);
    if (!found) {
        return std::unexpected(found.error());
    }
    std::stable_sort(found->begin(), found->end(), [](const auto& lhs, const auto& rhs) {
        return lhs.startFrame != rhs.startFrame ? lhs.startFrame < rhs.startFrame : lhs.endFrame < rhs.endFrame;
    });
    QHash<int, int> numberByEngineIndex;
    for (SpeakerDiarizationSegment& segment : *found) {
        const auto number = numberByEngineIndex.constFind(segment.speakerIndex);
        // The size is read before the insertion, so it equals the count of speakers already seen:
        // engine indexes 5, 2, 5 in time order become 0, 1, 0.
        segment.speakerIndex = number != numberByEngineIndex.cend()
            ? *number
            : *numberByEngineIndex.insert(segment.speakerIndex, int(numberByEngineIndex.size()));
    }
    // Must be stable: it keeps the time order of the first sort within each speaker.
    std::stable_sort(found->begin(), found->end(),
        [](const auto& lhs, const auto& rhs) { return lhs.speakerIndex < rhs.speakerIndex; });
    return found;
}

void SpeakerDiarizer::cleanup()
{
    std::lock_guard lock(mutex_);
    samples_ = {};
}

qsizetype SpeakerDiarizer::sampleCount() const
{
    std::lock_guard lock(mutex_);
    return qsizetype(samples_.size());
}
