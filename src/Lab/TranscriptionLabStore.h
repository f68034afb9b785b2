#pragma once
#include "Lab/TranscriptionLabEntry.h"
#include "Lab/TranscriptionLabStageTimings.h"
#include "Support/AppPaths.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <expected>

// The store of archived dictations: given no folder it uses "transcription-lab" in the
// application's data folder, and it keeps at most `maxEntries` entries. Each entry's audio lies
// beside "entries.json", which lists the entries with their stage timings, newest first. The lab
// itself (its views and reruns) comes with the transcription lab. Main thread.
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

    // Stores the audio under the entry's audioFileName and the entry with its timings in
    // "entries.json", both readable by the owner only; beyond `maxEntries` the oldest entries and
    // their audio go. An audio file name that is empty, hidden or holds a folder is refused. On
    // failure the list is unchanged and the new audio file is gone again.
    std::expected<void, QString> insert(const TranscriptionLabEntry& entry, const QByteArray& audioData,
                                        const TranscriptionLabStageTimings& stageTimings);
    // The stored records ({"entry": …, "stageTimings": …}), newest first.
    QJsonArray storedEntries() const;

private:
    QString entriesPath() const { return directoryPath_ + QStringLiteral("/entries.json"); }

    QString directoryPath_;
    int maxEntries_;
};
