/*
 * Answers each request without a speech analyzer: prepare() yields an error instead of an
 * instance, and transcribe() succeeds for an empty buffer alone.
 */
#include "Transcription/AppleSpeechAnalyzerBackend.h"

std::expected<std::shared_ptr<AppleSpeechAnalyzerBackend>, AppleSpeechAnalyzerError>
AppleSpeechAnalyzerBackend::prepare(const std::optional<QString>&, const QLocale&, LocaleResolver, ProgressHandler)
{
    return std::unexpected(AppleSpeechAnalyzerError { AppleSpeechAnalyzerError::Case::unavailable, {} });
}

std::expected<std::optional<QString>, AppleSpeechAnalyzerError> AppleSpeechAnalyzerBackend::transcribe(
    const std::vector<float>& audioBuffer)
{
    // No audio means no text, which is a success holding an empty optional, not an error.
    if (audioBuffer.empty()) {
        return std::optional<QString>();
    }
    return std::unexpected(AppleSpeechAnalyzerError { AppleSpeechAnalyzerError::Case::unavailable, {} });
}
