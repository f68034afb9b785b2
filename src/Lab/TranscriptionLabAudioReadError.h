#pragma once
#include <QString>

// An archived recording's file could not be read (missing, a folder, unreadable). Thrown as
// itself by the lab's audio loader; the rerun's future fails with it unchanged.
struct TranscriptionLabAudioReadError {
    QString path;
    // The file system's own reason.
    QString reason;

    QString description() const
    {
        return QStringLiteral("Could not read the recording at ") + path + QStringLiteral(": ") + reason;
    }
};
