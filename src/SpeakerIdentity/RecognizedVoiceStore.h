#pragma once
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "Support/AppPaths.h"

#include <QList>
#include <QString>

#include <expected>

// Every recognized voice, in one file "recognized-voices.json" of its folder (given none:
// "recognized-voices" in the application's data folder). Nothing is cached: each call reads the
// file anew. Main thread only, since an upsert is a read-modify-write of the whole file.
class RecognizedVoiceStore {
public:
    explicit RecognizedVoiceStore(QString directoryPath = {})
        : directoryPath_(directoryPath.isEmpty() ? AppPaths::applicationSupport() + QStringLiteral("/recognized-voices")
                                                 : std::move(directoryPath))
    {
    }
    const QString& directoryPath() const { return directoryPath_; }
    QString indexPath() const { return directoryPath_ + QStringLiteral("/recognized-voices.json"); }

    // Every voice in voice order (newest update first); a missing file gives none.
    std::expected<QList<RecognizedVoiceProfile>, QString> loadProfiles() const;
    // Replaces any voice with the same id; the file then holds the others in voice order and
    // this one last. A broken file, or a voice JSON cannot carry, fails and writes nothing.
    std::expected<void, QString> upsert(const RecognizedVoiceProfile& profile) const;

private:
    QString directoryPath_;
};
