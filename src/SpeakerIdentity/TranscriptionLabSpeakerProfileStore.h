#pragma once
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"
#include "Support/AppPaths.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <expected>

// The speaker profiles of every recording, one file per recording named by its upper-case UUID
// and ".json", in its folder (given none: "transcription-lab-speaker-profiles" in the
// application's data folder). Nothing is cached. Main thread only, since an upsert is a
// read-modify-write of a whole file.
class TranscriptionLabSpeakerProfileStore {
public:
    explicit TranscriptionLabSpeakerProfileStore(QString directoryPath = {})
        : directoryPath_(directoryPath.isEmpty()
                ? AppPaths::applicationSupport() + QStringLiteral("/transcription-lab-speaker-profiles")
                : std::move(directoryPath))
    {
    }
    const QString& directoryPath() const { return directoryPath_; }
    QString profilesPath(const QUuid& entryID) const;

    // One recording's profiles in speaker order; a missing file gives none.
    std::expected<QList<TranscriptionLabSpeakerProfile>, QString> loadProfiles(const QUuid& entryID) const;
    // Every recording's profiles in entry order, from every file named exactly "….json" (hidden
    // ones too); a missing folder gives none, one broken file fails the whole call.
    std::expected<QList<TranscriptionLabSpeakerProfile>, QString> loadAllProfiles() const;
    // Replaces any profile of the same speaker in its recording's file; the file then holds the
    // others in speaker order and this one last. A broken file fails and writes nothing.
    std::expected<void, QString> upsert(const TranscriptionLabSpeakerProfile& profile) const;

private:
    QString directoryPath_;
};
