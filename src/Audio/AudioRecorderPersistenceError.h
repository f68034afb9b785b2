#pragma once
#include <QString>

// Why stored audio could not be read, or a buffer could not be written as WAV.
enum class AudioRecorderPersistenceError {
    // The bytes are neither a 16-bit mono PCM WAV file nor a run of 32-bit floats.
    invalidSerializedAudioData,
    // More samples than a WAV file's 32-bit size fields can describe (2,147,483,629 at most).
    audioBufferTooLong,
};

inline QString localizedDescription(AudioRecorderPersistenceError error)
{
    switch (error) {
    case AudioRecorderPersistenceError::invalidSerializedAudioData:
        return QStringLiteral("The audio data is not a readable recording.");
    case AudioRecorderPersistenceError::audioBufferTooLong:
        return QStringLiteral("The recording is too long to be stored as a WAV file.");
    }
    return {};
}
