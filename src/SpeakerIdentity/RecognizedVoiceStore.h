#pragma once
#include "Support/AppPaths.h"

#include <QString>

// The file-backed store of recognized voice profiles. Only its folder is settled here: given
// none it uses "recognized-voices" in the application's data folder. Reading and writing
// profiles come with the speaker-identity work.
class RecognizedVoiceStore {
public:
    explicit RecognizedVoiceStore(QString directoryPath = {})
        : directoryPath_(directoryPath.isEmpty() ? AppPaths::applicationSupport() + QStringLiteral("/recognized-voices")
                                                 : std::move(directoryPath))
    {
    }
    const QString& directoryPath() const { return directoryPath_; }

private:
    QString directoryPath_;
};
