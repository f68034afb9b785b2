#pragma once
#include <QString>

#include <optional>
#include <vector>

// The decoding settings of a Whisper transcription, by role. `forBatch` gives the settings every
// batch call uses; WhisperCppRecognizer::fullParams says what each becomes in whisper.cpp.
struct WhisperDecodingOptions {
    bool verbose = false;
    // false: transcribe, true: translate
    bool translate = false;
    std::optional<QString> language;
    bool detectLanguage = false;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::vector<int> promptTokens;
    std::vector<int> prefixTokens;
    bool suppressBlank = false;
    std::vector<int> suppressTokens;
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.6f;
    std::optional<int> concurrentWorkerCount;

    // The settings of every batch call: the language when one is given, else detection on.
    static WhisperDecodingOptions forBatch(const std::optional<QString>& language)
    {
        WhisperDecodingOptions options;
        if (language) {
            options.language = language;
        } else {
            options.detectLanguage = true;
        }
        return options;
    }
};
