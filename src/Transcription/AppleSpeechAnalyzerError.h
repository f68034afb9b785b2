#pragma once
#include <QString>

// Why the system speech analyzer could not prepare or transcribe.
struct AppleSpeechAnalyzerError {
    enum class Case {
        unsupportedLocale,
        audioConversionFailed,
        assetInstallationFailed,
        analysisFailed,
        unavailable,
        emptyAudio,
        missingAudioFormat,
        audioBufferCreationFailed,
        audioConverterCreationFailed,
    };

    Case kind = Case::unavailable;
    // the locale identifier (unsupportedLocale) or the underlying error's message
    QString detail;

    // The user-facing message.
    QString description() const;
};
