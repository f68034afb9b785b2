#pragma once
#include <cstddef>

// What a finished dictation that produced no text tells the user: from half a second of audio
// (8,000 samples at 16 kHz) it warns that no sound was heard; a shorter one was a tap and is
// dropped quietly.
enum class EmptyTranscriptionDisposition {
    noSoundDetected,
    shortRecording,
};

struct DictationThresholds {
    // 0.5 s at 16 kHz
    static constexpr std::size_t noSoundDetectedMinimumSamples = 8000;
    // 0.05 s at 16 kHz: shorter dictations are never archived for the transcription lab
    static constexpr std::size_t labArchiveMinimumSamples = 800;

    static constexpr EmptyTranscriptionDisposition emptyTranscriptionDisposition(std::size_t audioSampleCount)
    {
        return audioSampleCount >= noSoundDetectedMinimumSamples ? EmptyTranscriptionDisposition::noSoundDetected
                                                                 : EmptyTranscriptionDisposition::shortRecording;
    }

    static constexpr bool shouldArchiveForLab(bool transcriptionLabEnabled, std::size_t audioSampleCount)
    {
        return transcriptionLabEnabled && audioSampleCount >= labArchiveMinimumSamples;
    }
};
