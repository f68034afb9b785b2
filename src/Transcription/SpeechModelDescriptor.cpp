/*
 * Joins a descriptor's title, variant and size into display text, with the wording of the status
 * name chosen by the backend.
 */
#include "Transcription/SpeechModelDescriptor.h"

QString SpeechModelDescriptor::statusName() const
{
    switch (backend) {
    case SpeechBackendKind::whisperEngine:
        return QStringLiteral("Whisper ") + variantName + QStringLiteral(" (") + pickerTitle.toLower()
            + QStringLiteral(")");
    case SpeechBackendKind::speechToolkit:
        return pickerTitle + QStringLiteral(" (") + variantName.toLower() + QStringLiteral(")");
    case SpeechBackendKind::speechAnalyzer:
        // The system analyzer's variant is left out, so its title stands alone.
        break;
    }
    return pickerTitle;
}

QString SpeechModelDescriptor::pickerLabel() const
{
    return pickerTitle + QStringLiteral(" (") + variantName + QStringLiteral(" \u2014 ") + sizeDescription
        + QStringLiteral(")");
}
