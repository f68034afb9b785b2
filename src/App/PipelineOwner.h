#pragma once
#include <QHashFunctions>

#include <optional>

// Who holds the one shared speech pipeline.
enum class PipelineOwner {
    // A dictation.
    liveRecording,
    // A transcription-lab rerun of an archived recording.
    transcriptionLab,
};

inline size_t qHash(PipelineOwner owner, size_t seed = 0) noexcept
{
    return qHash(int(owner), seed);
}

// The pipeline's holder: taken only while it is free (not re-entrant, not even for the holder),
// given back only by its holder. Never persisted; a new run starts free. Main thread only.
class PipelineOwnership {
public:
    // Takes the pipeline for `owner` when it is free; false, changing nothing, otherwise.
    bool acquire(PipelineOwner owner)
    {
        if (owner_) {
            return false;
        }
        owner_ = owner;
        return true;
    }

    // Frees the pipeline only when `owner` holds it; anything else does nothing.
    void release(PipelineOwner owner)
    {
        if (owner_ == owner) {
            owner_.reset();
        }
    }

    // Absent while the pipeline is free.
    std::optional<PipelineOwner> owner() const { return owner_; }
    bool isBusy() const { return owner_.has_value(); }

private:
    std::optional<PipelineOwner> owner_;
};
