#pragma once
#include <QString>

// Why the system-audio recorder could not start. The first case means that there is no output
// device whose audio could be captured (the computer plays nowhere); the second is kept for
// platforms that ask the user's permission and is never raised here.
enum class SystemAudioRecorderError {
    noDisplayAvailable,
    screenRecordingPermissionDenied,
};

inline QString localizedDescription(SystemAudioRecorderError error)
{
    switch (error) {
    case SystemAudioRecorderError::noDisplayAvailable:
        return QStringLiteral("No audio output device available for system audio capture.");
    case SystemAudioRecorderError::screenRecordingPermissionDenied:
        return QStringLiteral("The sound server's output monitor is needed to capture system audio.");
    }
    return {};
}
