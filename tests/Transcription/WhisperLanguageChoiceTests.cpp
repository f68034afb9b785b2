// The language whisper.cpp is run with: an English-only model always in English (no detection
// pass), a multilingual one in the requested language or with detection.
#include "Transcription/WhisperCppRecognizer.h"
#include "Transcription/WhisperDecodingOptions.h"

#include <whisper.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The dictation's language for the preferred-language setting: none for "auto".
std::optional<QString> requestedLanguage(const QString& preferred)
{
    return preferred == QLatin1String("auto") ? std::nullopt : std::optional<QString>(preferred);
}

} // namespace

TEST(WhisperLanguageChoice, EnglishOnlyModelsRunInEnglishAndMultilingualOnesFollowThePreference)
{
    struct Case {
        bool multilingual;
        QString preferred;
        const char* language;
    };
    for (const Case& c : { Case { false, QStringLiteral("auto"), "en" }, Case { false, QStringLiteral("de"), "en" },
             Case { false, QStringLiteral("en"), "en" }, Case { true, QStringLiteral("auto"), "auto" },
             Case { true, QStringLiteral("de"), "de" }, Case { true, QStringLiteral("en"), "en" } }) {
        SCOPED_TRACE(std::string(c.multilingual ? "multilingual " : "English-only ") + c.preferred.toStdString());
        std::string storage;
        const whisper_full_params params = WhisperCppRecognizer::fullParams(
            WhisperDecodingOptions::forBatch(requestedLanguage(c.preferred)), c.multilingual, storage);
        EXPECT_STREQ(params.language, c.language);
        // "auto" is whisper.cpp's detection; detect_language alone would stop after detecting
        EXPECT_FALSE(params.detect_language);
    }
}

TEST(WhisperLanguageChoice, TheRecognizerReadsFromTheModelFileWhetherItIsMultilingual)
{
    const auto recognizer = WhisperCppRecognizer::load(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin"));
    ASSERT_TRUE(recognizer) << recognizer.error().toStdString();
    EXPECT_FALSE((*recognizer)->isMultilingual());
}
