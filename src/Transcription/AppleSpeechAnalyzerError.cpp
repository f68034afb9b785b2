/*
 * Turns an error kind, with its detail where the message has a place for one, into a sentence for
 * the user.
 */
#include "Transcription/AppleSpeechAnalyzerError.h"

QString AppleSpeechAnalyzerError::description() const
{
    // There is no default label, so compilers that check enum switches can warn when a new kind
    // lacks a message.
    switch (kind) {
    case Case::unsupportedLocale:
        // The detail stands in mid-sentence: "xx_YY" gives "does not support the xx_YY locale."
        return QStringLiteral("Apple SpeechAnalyzer does not support the ") + detail + QStringLiteral(" locale.");
    case Case::audioConversionFailed:
        return QStringLiteral("Vornt Saffel could not convert audio for Apple SpeechAnalyzer: ") + detail;
    case Case::assetInstallationFailed:
        return QStringLiteral("Apple SpeechAnalyzer could not install its language assets: ") + detail;
    case Case::analysisFailed:
        return QStringLiteral("Apple SpeechAnalyzer could not transcribe the recording: ") + detail;
    // Leaves the switch for the closing return, which also covers a value outside the enum and so
    // gives every path a message.
    case Case::unavailable:
        break;
    case Case::emptyAudio:
        return QStringLiteral("Apple SpeechAnalyzer received an empty audio buffer.");
    case Case::missingAudioFormat:
        return QStringLiteral("Apple SpeechAnalyzer did not provide a compatible audio format.");
    case Case::audioBufferCreationFailed:
        return QStringLiteral("Vornt Saffel could not create an audio buffer for Apple SpeechAnalyzer.");
    case Case::audioConverterCreationFailed:
        return QStringLiteral("Vornt Saffel could not create an audio converter for Apple SpeechAnalyzer.");
    }
    return QStringLiteral("Apple SpeechAnalyzer is unavailable on this Mac.");
}
