#pragma once

// The engine that runs a speech model.
enum class SpeechBackendKind {
    // whisper.cpp, with models downloaded into the app's own Whisper folder
    whisperEngine,
    // the speech toolkit (Parakeet through libparakeet; Qwen3-ASR has no engine on this system)
    speechToolkit,
    // the system speech analyzer (none on this system)
    speechAnalyzer,
};
