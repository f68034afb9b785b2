#pragma once
#include <QString>

#include <expected>

struct SherpaOnnxFunctions;

// What the app requires of the sherpa-onnx library before it hands it a model: the exact release
// whose header the project carries (its structs are passed by layout), and model files whose
// metadata the library's loaders accept. The library ends the process on a missing metadata key
// and crashes on an unknown embedding framework, so every file is checked here first; the errors
// name the file.
struct SherpaOnnxRuntime {
    static constexpr const char* requiredVersion = "1.13.4";
    // Each model runs on one thread, so that the speech engine is never starved.
    static constexpr int threadCount = 1;

    // The library's functions, from the speech-analysis plugin (loaded on the first call), checked
    // to be of the required release; the reason when the plugin is missing, fails to load or
    // carries another release.
    static std::expected<const SherpaOnnxFunctions*, QString> functions();
    // The plugin's file name.
    static QString pluginFileName();
    static std::expected<void, QString> checkVersion();
    // A pyannote-style segmentation model: the seven integer keys, at most two speakers at once.
    static std::expected<void, QString> checkSegmentationModel(const QString& path);
    // A speaker-embedding model of a framework the library knows, with that framework's keys.
    static std::expected<void, QString> checkEmbeddingModel(const QString& path);
    // Any whole ONNX model (the voice-activity model carries no metadata the library reads).
    static std::expected<void, QString> checkVoiceActivityModel(const QString& path);
};
