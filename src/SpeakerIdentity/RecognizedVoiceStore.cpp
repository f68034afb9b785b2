/*
 * Lists the stored voices in voice order, and adds or replaces one by rewriting the whole list. An
 * upsert loads through the same sorted read, so a file that cannot be read is never overwritten.
 */
#include "SpeakerIdentity/RecognizedVoiceStore.h"

#include "SpeakerIdentity/ProfileArrayFile.h"
#include "Support/MainThread.h"

std::expected<QList<RecognizedVoiceProfile>, QString> RecognizedVoiceStore::loadProfiles() const
{
    MainThread::assertCurrent();
    auto voices = ProfileArrayFile::read<RecognizedVoiceProfile>(indexPath());
    if (voices) {
        RecognizedVoiceProfile::sort(*voices);
    }
    return voices;
}

std::expected<void, QString> RecognizedVoiceStore::upsert(const RecognizedVoiceProfile& profile) const
{
    MainThread::assertCurrent();
    // Encoded before the file is read, so a voice that JSON cannot carry fails at once.
    const auto stored = profile.toJson();
    if (!stored) {
        return std::unexpected(stored.error());
    }
    auto voices = loadProfiles();
    if (!voices) {
        return std::unexpected(voices.error());
    }
    QJsonArray array;
    for (const RecognizedVoiceProfile& voice : *voices) {
        // Skips every stored voice with this id, so duplicates shrink to one.
        if (voice.id == profile.id) {
            continue;
        }
        const auto object = voice.toJson();
        if (!object) {
            return std::unexpected(object.error());
        }
        array.append(*object);
    }
    array.append(*stored);
    return ProfileArrayFile::write(indexPath(), array);
}
