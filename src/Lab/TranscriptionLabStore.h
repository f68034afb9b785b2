#pragma once
#include "Debug/DebugLogger.h"
#include "Lab/TranscriptionLabEntry.h"
#include "Lab/TranscriptionLabStageTimings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;

// The transcription lab's archive on disk: the most recent archived dictations with one audio
// file each and the stage timings measured while each ran. Under its folder:
//   "transcription-lab-index.json"    a compact JSON array of entries, newest first
//   "transcription-lab-timings.json"  a JSON object: upper-case entry id -> stage timings
//   "audio/<audioFileName>"           the bytes handed to insert
// Files are written whole and atomically, readable by the owner only (folders 0700). It holds
// nothing in memory: every operation reads the files afresh. At most one entry per id; an
// insert keeps the newest `maxEntries` and an entry's audio file and timings go with it; loads
// drop entries shorter than 0.05 s. Lists are newest first by `createdAt`, equal times in file
// order.
//
// A file it cannot read is never deleted: it is kept aside as "<name>.unreadable" (replacing an
// older one), a line goes to the debug log and the load answers an empty list or map; the other
// files stay, and the next insert starts that file afresh. Only deleteAllEntries removes the
// archive. An audio file name that is not a bare file name (empty, hidden, holding "/", "\" or
// NUL) names no file: such an entry's audio is never touched.
//
// One store per folder. Its operations take the store's lock, so each reads and writes the files
// as a whole; insertInBackground runs an insert on the store's own worker, in the order asked
// for, and the destructor waits for those still queued. The rest runs on the caller's thread.
class TranscriptionLabStore {
public:
    static constexpr int defaultMaxEntries = 50;
    // Shorter entries are not listed.
    static constexpr double minimumAudioDuration = 0.05;
    static inline const QString indexFileName = QStringLiteral("transcription-lab-index.json");
    static inline const QString timingsFileName = QStringLiteral("transcription-lab-timings.json");
    static inline const QString audioFolderName = QStringLiteral("audio");
    static inline const QString unreadableSuffix = QStringLiteral(".unreadable");

    using StageTimingsByID = QHash<QUuid, TranscriptionLabStageTimings>;

    // ~/.local/share/VorntSaffel/transcription-lab
    static QString defaultDirectoryPath();
    static bool isBareFileName(const QString& name);

    // Nothing is read or created yet. An empty folder means the default one.
    explicit TranscriptionLabStore(
        QString directoryPath = {}, int maxEntries = defaultMaxEntries, DebugLogger debugLogger = {});
    ~TranscriptionLabStore();
    TranscriptionLabStore(const TranscriptionLabStore&) = delete;
    TranscriptionLabStore& operator=(const TranscriptionLabStore&) = delete;

    const QString& directoryPath() const { return directoryPath_; }
    int maxEntries() const { return maxEntries_; }
    QString indexPath() const { return directoryPath_ + QLatin1Char('/') + indexFileName; }
    QString timingsPath() const { return directoryPath_ + QLatin1Char('/') + timingsFileName; }
    QString audioDirectoryPath() const { return directoryPath_ + QLatin1Char('/') + audioFolderName; }

    // Writes the audio, then the index with the entry in place of any with its id, and its
    // timings (`{}` when neither was measured); beyond `maxEntries` the oldest entries go with
    // their audio and timings. Refuses an audio file name that is not a bare file name. On an
    // error the files not yet written keep their contents.
    std::expected<void, QString> insert(const TranscriptionLabEntry& entry, const QByteArray& audioData,
        const TranscriptionLabStageTimings& stageTimings);
    // The same insert off the caller's thread, behind the inserts asked for before; `done` gets
    // its result on the main thread.
    void insertInBackground(TranscriptionLabEntry entry, QByteArray audioData,
        TranscriptionLabStageTimings stageTimings, std::function<void(std::expected<void, QString>)> done);
    // Whether a background insert has not finished writing yet.
    bool hasQueuedInserts() const { return queuedInserts_.load() > 0; }
    // The entries, newest first, without the too-short ones (which are removed on the way). An
    // error only when an unreadable index cannot be kept aside.
    std::expected<QList<TranscriptionLabEntry>, QString> loadEntries();
    // Keys that are not UUID text are skipped; of two keys naming one id, the upper-case one
    // wins. An error only when an unreadable timings file cannot be kept aside.
    std::expected<StageTimingsByID, QString> loadStageTimings();
    // Removes the entry with its audio and timings; an unknown id changes nothing.
    std::expected<void, QString> deleteEntry(const QUuid& id);
    // Removes the index, the timings, the audio folder and the copies kept aside; every failure
    // is ignored. Nothing else in the folder is touched.
    void deleteAllEntries();
    // The audio file's path in the audio folder; none for a name that is not a bare file name.
    std::optional<QString> audioURL(const QString& audioFileName) const;

private:
    QList<TranscriptionLabEntry> pruneUndisplayableEntries(QList<TranscriptionLabEntry> entries);
    void resetStoredArchive();
    std::expected<void, QString> writeEntries(const QList<TranscriptionLabEntry>& entries);
    std::expected<void, QString> writeStageTimings(const StageTimingsByID& timings);
    void removeStageTimings(const QList<QUuid>& ids);
    void removeAudioFile(const QString& audioFileName) const;
    // Moves an unreadable file to "<path>.unreadable" and logs it.
    std::expected<void, QString> keepUnreadableAside(const QString& path, const QString& what);

    QString directoryPath_;
    int maxEntries_;
    DebugLogger debugLogger_;
    // every public operation holds it (an insert loads the lists under it)
    mutable std::recursive_mutex mutex_;
    std::atomic<int> queuedInserts_ { 0 };
    // last: made at the first background insert; its end runs what is still queued
    std::unique_ptr<SerialQueue> worker_;

public:
    struct Testing {
        // Called on the inserting thread before an insert writes; empty by default.
        static std::function<void()>& beforeInsert();
    };
};
