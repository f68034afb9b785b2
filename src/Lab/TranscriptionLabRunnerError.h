#pragma once

// Why a lab rerun stopped before it had a result. The cases carry no text: the lab controller
// turns each into the message it shows. A rerun's future fails with one of these thrown as
// itself, or with the audio loader's own error unchanged.
enum class TranscriptionLabRunnerError {
    // The shared speech pipeline was held by a dictation, a meeting or another rerun.
    pipelineBusy,
    // The archived audio decoded to no samples.
    missingAudio,
    // The speech model produced no text, or only white space.
    transcriptionFailed,
};
