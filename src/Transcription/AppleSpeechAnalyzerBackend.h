#pragma once
#include "Transcription/SpeechAnalyzerTranscribing.h"

#include <QLocale>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

// The system's on-device speech analyzer. This system has none: prepare() reports it
// unavailable, so the analyzer row is never offered and a load of it fails with that error.
class AppleSpeechAnalyzerBackend : public SpeechAnalyzerTranscribing {
public:
    using LocaleResolver = std::function<std::optional<QLocale>(const QLocale&)>;
    using ProgressHandler = std::function<void(std::optional<double>)>;

    static bool isAvailable() { return false; }

    // Resolves the language to a supported locale and installs its assets; here always
    // `unavailable` (the progress handler is never called).
    static std::expected<std::shared_ptr<AppleSpeechAnalyzerBackend>, AppleSpeechAnalyzerError> prepare(
        const std::optional<QString>& languageCode, const QLocale& currentLocale,
        LocaleResolver supportedLocaleResolver = {}, ProgressHandler progressHandler = {});

    const QLocale& locale() const { return locale_; }
    std::expected<std::optional<QString>, AppleSpeechAnalyzerError> transcribe(
        const std::vector<float>& audioBuffer) override;

private:
    explicit AppleSpeechAnalyzerBackend(QLocale locale)
        : locale_(std::move(locale))
    {
    }
    QLocale locale_;
};
