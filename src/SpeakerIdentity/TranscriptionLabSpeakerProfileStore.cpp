/*
 * Keeps each recording's speaker profiles as a JSON array in a file of its own and reads the files
 * again on every call. An upsert loads the recording's list, drops the entry of the same speaker,
 * appends the new one and writes the whole array back. Errors from reading are passed on
 * unchanged, and each load sorts its result before returning it.
 */
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"

#include "SpeakerIdentity/ProfileArrayFile.h"
#include "Support/MainThread.h"
#include "Support/UuidString.h"

#include <QDir>
#include <QFileInfo>

QString TranscriptionLabSpeakerProfileStore::profilesPath(const QUuid& entryID) const
{
    return directoryPath_ + QLatin1Char('/') + UuidString::from(entryID) + QStringLiteral(".json");
}

std::expected<QList<TranscriptionLabSpeakerProfile>, QString> TranscriptionLabSpeakerProfileStore::loadProfiles(
    const QUuid& entryID) const
{
    MainThread::assertCurrent();
    auto profiles = ProfileArrayFile::read<TranscriptionLabSpeakerProfile>(profilesPath(entryID));
    if (profiles) {
        TranscriptionLabSpeakerProfile::sortBySpeaker(*profiles);
    }
    return profiles;
}

std::expected<QList<TranscriptionLabSpeakerProfile>, QString>
TranscriptionLabSpeakerProfileStore::loadAllProfiles() const
{
    MainThread::assertCurrent();
    const QDir folder(directoryPath_);
    if (!folder.exists()) {
        return QList<TranscriptionLabSpeakerProfile>();
    }
    // An unreadable folder would list as empty and pass for one without profiles, so it is
    // reported as an error first.
    if (!QFileInfo(directoryPath_).isReadable()) {
        return std::unexpected(QStringLiteral("Could not list %1").arg(directoryPath_));
    }
    QList<TranscriptionLabSpeakerProfile> all;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // The suffix is the text after the last dot, compared with case: "a.json.tmp" and "a.JSON"
        // are both skipped.
        if (entry.suffix() != QLatin1String("json")) {
            continue;
        }
        auto profiles = ProfileArrayFile::read<TranscriptionLabSpeakerProfile>(entry.filePath());
        if (!profiles) {
            return std::unexpected(profiles.error());
        }
        all.append(std::move(*profiles));
    }
    TranscriptionLabSpeakerProfile::sortByEntry(all);
    return all;
}

std::expected<void, QString> TranscriptionLabSpeakerProfileStore::upsert(
    const TranscriptionLabSpeakerProfile& profile) const
{
    MainThread::assertCurrent();
    auto profiles = loadProfiles(profile.entryID);
    if (!profiles) {
        return std::unexpected(profiles.error());
    }
    QJsonArray array;
    for (const TranscriptionLabSpeakerProfile& stored : *profiles) {
        // IDs are compared exactly here, unlike in the sort: "Speaker 1" does not replace "speaker
        // 1".
        if (stored.speakerID != profile.speakerID) {
            array.append(stored.toJson());
        }
    }
    array.append(profile.toJson());
    return ProfileArrayFile::write(profilesPath(profile.entryID), array);
}
