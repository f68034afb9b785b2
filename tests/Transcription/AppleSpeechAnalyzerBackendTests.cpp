/*
 * Checks a speech backend that reports itself unavailable here, and the texts of its errors. One
 * test follows the refusal from isAvailable() through prepare(); the other goes through the
 * remaining kinds of error.
 */
#include "Transcription/AppleSpeechAnalyzerBackend.h"

#include <gtest/gtest.h>

TEST(AppleSpeechAnalyzerBackend, ReportsItselfUnavailableOnThisSystem)
{
    EXPECT_FALSE(AppleSpeechAnalyzerBackend::isAvailable());
    int progressCalls = 0;
    auto prepared = AppleSpeechAnalyzerBackend::prepare(
        QStringLiteral("en"), QLocale::system(), {}, [&](std::optional<double>) { ++progressCalls; });
    // error() may be read only when there is no value, so the test stops here if prepare()
    // succeeded.
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind, AppleSpeechAnalyzerError::Case::unavailable);
    EXPECT_EQ(prepared.error().description(), QStringLiteral("Apple SpeechAnalyzer is unavailable on this Mac."));
    // The refusal comes before any progress is reported, not after a start.
    EXPECT_EQ(progressCalls, 0);
}

TEST(AppleSpeechAnalyzerBackend, ErrorMessages)
{
    using Case = AppleSpeechAnalyzerError::Case;
    // The second member of an error is a detail put into the message. The first four kinds use it,
    // the locale in mid-sentence and the others after a colon; the last four have a fixed text and
    // leave it empty.
    const std::pair<AppleSpeechAnalyzerError, const char*> cases[] = {
        { { Case::unsupportedLocale, "tlh_US" }, "Apple SpeechAnalyzer does not support the tlh_US locale." },
        { { Case::audioConversionFailed, "bad rate" },
            "Vornt Saffel could not convert audio for Apple SpeechAnalyzer: bad rate" },
        { { Case::assetInstallationFailed, "offline" },
            "Apple SpeechAnalyzer could not install its language assets: offline" },
        { { Case::analysisFailed, "boom" }, "Apple SpeechAnalyzer could not transcribe the recording: boom" },
        { { Case::emptyAudio, {} }, "Apple SpeechAnalyzer received an empty audio buffer." },
        { { Case::missingAudioFormat, {} }, "Apple SpeechAnalyzer did not provide a compatible audio format." },
        { { Case::audioBufferCreationFailed, {} },
            "Vornt Saffel could not create an audio buffer for Apple SpeechAnalyzer." },
        { { Case::audioConverterCreationFailed, {} },
            "Vornt Saffel could not create an audio converter for Apple SpeechAnalyzer." },
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.description(), QString::fromUtf8(message));
    }
}
