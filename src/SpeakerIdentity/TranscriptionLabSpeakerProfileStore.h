#pragma once
#include "Support/AppPaths.h"

#include <QString>

// The file-backed store of the transcription lab's speaker profiles. Only its folder is settled
// here: given none it uses "transcription-lab-speaker-profiles" in the application's data
// folder. Reading and writing profiles come with the speaker-identity work.
class TranscriptionLabSpeakerProfileStore {
public:
    explicit TranscriptionLabSpeakerProfileStore(QString directoryPath = {})
        : directoryPath_(directoryPath.isEmpty()
                             ? AppPaths::applicationSupport() + QStringLiteral("/transcription-lab-speaker-profiles")
                             : std::move(directoryPath))
    {
    }
    const QString& directoryPath() const { return directoryPath_; }

private:
    QString directoryPath_;
};
