/*
 * Names the microphone recorder's start failures and gives each a fixed English message; a value
 * outside the enumerators gives an empty string.
 */
#pragma once
#include <QString>

// Why the microphone recorder could not start.
enum class AudioRecorderError {
    noInputAvailable,
    converterCreationFailed,
};

inline QString localizedDescription(AudioRecorderError error)
{
    switch (error) {
    case AudioRecorderError::noInputAvailable:
        return QStringLiteral("No audio input device available.");
    case AudioRecorderError::converterCreationFailed:
        return QStringLiteral("Failed to create audio format converter.");
    }
    return {};
}
