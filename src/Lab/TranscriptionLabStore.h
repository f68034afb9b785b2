#pragma once
#include "Support/AppPaths.h"

#include <QString>

// The store of archived dictations. Only its place and size are settled here: given no folder
// it uses "transcription-lab" in the application's data folder, and it keeps at most
// `maxEntries` entries. Archiving entries comes with the transcription lab.
class TranscriptionLabStore {
public:
    static constexpr int defaultMaxEntries = 50;

    explicit TranscriptionLabStore(QString directoryPath = {}, int maxEntries = defaultMaxEntries)
        : directoryPath_(directoryPath.isEmpty() ? AppPaths::applicationSupport() + QStringLiteral("/transcription-lab")
                                                 : std::move(directoryPath))
        , maxEntries_(maxEntries)
    {
    }
    const QString& directoryPath() const { return directoryPath_; }
    int maxEntries() const { return maxEntries_; }

private:
    QString directoryPath_;
    int maxEntries_;
};
