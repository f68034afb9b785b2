/*
 * Keeps a bounded archive of dictations as two JSON files and a folder of audio. An insert or
 * delete loads the lists, changes them in memory and writes them back whole, the index before the
 * timings. Loading is not read-only: it drops entries that are too short and renames a file it
 * cannot decode. The public operations that touch the files take one recursive mutex, so they can
 * call each other, and the private helpers rely on their caller holding it. Background inserts go
 * through a serial worker and report back on the main thread.
 */
#include "Lab/TranscriptionLabStore.h"

#include "Support/AppPaths.h"
#include "Support/AtomicFile.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"
#include "Support/UuidString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

// The whole file, or why it could not be read.
std::expected<QByteArray, QString> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll has no error result of its own, so a read that broke off shows only here.
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(file.errorString());
    }
    return bytes;
}

std::expected<QJsonValue, QString> parse(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::unexpected(error.errorString());
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// One bad entry rejects the whole list. The caller then sets the file aside intact, where skipping
// the entry would lose it at the next write.
std::expected<QList<TranscriptionLabEntry>, QString> decodeEntries(const QByteArray& bytes)
{
    const auto json = parse(bytes);
    if (!json || !json->isArray()) {
        return std::unexpected(json ? QStringLiteral("not a JSON array") : json.error());
    }
    QList<TranscriptionLabEntry> entries;
    for (const QJsonValue& value : json->toArray()) {
        if (!value.isObject()) {
            return std::unexpected(QStringLiteral("an entry is not an object"));
        }
        auto entry = TranscriptionLabEntry::fromJson(value.toObject());
        if (!entry) {
            return std::unexpected(entry.error());
        }
        entries.append(std::move(*entry));
    }
    return entries;
}

// Every value must be a timings record; keys that are not UUID text are then skipped, and of two
// keys naming one id the upper-case one wins.
std::expected<TranscriptionLabStore::StageTimingsByID, QString> decodeStageTimings(const QByteArray& bytes)
{
    const auto json = parse(bytes);
    if (!json || !json->isObject()) {
        return std::unexpected(json ? QStringLiteral("not a JSON object") : json.error());
    }
    const QJsonObject object = json->toObject();
    TranscriptionLabStore::StageTimingsByID timings;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject()) {
            return std::unexpected(QStringLiteral("the timings of \"%1\" are not an object").arg(it.key()));
        }
        const auto record = TranscriptionLabStageTimings::fromJson(it.value().toObject());
        if (!record) {
            return std::unexpected(record.error());
        }
        const auto id = UuidString::parse(it.key());
        // A key spelled as the store writes it overwrites, while another spelling only fills a
        // gap, so the order of the keys does not matter: of "AB..." and "ab..." for one id, the
        // "AB..." record stays whichever comes first.
        if (id && (UuidString::from(*id) == it.key() || !timings.contains(*id))) {
            timings.insert(*id, *record);
        }
    }
    return timings;
}

// Descends through arrays and objects and stops at the first infinite or NaN number; strings,
// booleans and nulls pass.
bool holdsOnlyFiniteNumbers(const QJsonValue& value)
{
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return holdsOnlyFiniteNumbers(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return holdsOnlyFiniteNumbers(v); });
    }
    return true;
}

// Compact JSON, written atomically for the owner only (parent folders made 0700). A number JSON
// cannot carry (infinite, not a number) fails to encode instead of turning into null.
std::expected<void, QString> writeDocument(const QString& path, const QJsonDocument& document, const QString& what)
{
    const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    // Checked before the write, so a refused document leaves the existing file as it was.
    if (!holdsOnlyFiniteNumbers(root)) {
        return std::unexpected(
            QStringLiteral("Could not encode the transcription lab %1: a number is not finite").arg(what));
    }
    if (auto written = AtomicFile::write(path, document.toJson(QJsonDocument::Compact), AtomicFile::Access::ownerOnly);
        !written) {
        return std::unexpected(
            QStringLiteral("Could not write the transcription lab %1: %2").arg(what, written.error()));
    }
    return {};
}

// The sort is stable, so entries with equal times keep their order. An insert appends its entry
// before sorting, which puts it behind stored entries of the same time.
void sortNewestFirst(QList<TranscriptionLabEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const TranscriptionLabEntry& a, const TranscriptionLabEntry& b) { return a.createdAt > b.createdAt; });
}

} // namespace

QString TranscriptionLabStore::defaultDirectoryPath()
{
    return AppPaths::applicationSupport() + QStringLiteral("/transcription-lab");
}

// Keeps a name inside the audio folder: separators could lead out of it, and the leading dot rule
// also covers "." and "..". "a.wav" passes; "../a.wav" and ".a.wav" do not.
bool TranscriptionLabStore::isBareFileName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

TranscriptionLabStore::TranscriptionLabStore(QString directoryPath, int maxEntries, DebugLogger debugLogger)
    : directoryPath_(directoryPath.isEmpty() ? defaultDirectoryPath() : std::move(directoryPath))
    , maxEntries_(maxEntries)
    , debugLogger_(std::move(debugLogger))
{
}

// Defined here because the header only declares SerialQueue, and destroying the unique_ptr needs
// the complete type.
TranscriptionLabStore::~TranscriptionLabStore() = default;

std::function<void()>& TranscriptionLabStore::Testing::beforeInsert()
{
    static std::function<void()> hook;
    return hook;
}

void TranscriptionLabStore::insertInBackground(TranscriptionLabEntry entry, QByteArray audioData,
    TranscriptionLabStageTimings stageTimings, std::function<void(std::expected<void, QString>)> done)
{
    // No lock guards this creation, so background inserts must be asked for from one thread at a
    // time.
    if (!worker_) {
        worker_ = std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.TranscriptionLabStore.inserts"));
    }
    // Counted before queuing, so hasQueuedInserts is true as soon as this call returns, unless the
    // insert has already finished. The count drops before the result is posted, so `done` no
    // longer finds its own insert counted.
    ++queuedInserts_;
    worker_->async([this, entry = std::move(entry), audioData = std::move(audioData),
                       stageTimings = std::move(stageTimings), done = std::move(done)]() mutable {
        auto inserted = insert(entry, audioData, stageTimings);
        --queuedInserts_;
        // Captures the callback and the result but not the store, because this may run after the
        // store is destroyed.
        MainThread::post([done = std::move(done), inserted = std::move(inserted)] {
            if (done) {
                done(inserted);
            }
        });
    });
}

// Only builds the path; it does not check that the file exists.
std::optional<QString> TranscriptionLabStore::audioURL(const QString& audioFileName) const
{
    if (!isBareFileName(audioFileName)) {
        return std::nullopt;
    }
    return audioDirectoryPath() + QLatin1Char('/') + audioFileName;
}

std::expected<void, QString> TranscriptionLabStore::insert(
    const TranscriptionLabEntry& entry, const QByteArray& audioData, const TranscriptionLabStageTimings& stageTimings)
{
    std::lock_guard lock(mutex_);
    // Runs with the lock held, so a hook that blocks also holds up the other locked operations on
    // this store.
    if (const auto& hook = Testing::beforeInsert()) {
        hook();
    }
    // Resolved before anything is written, so a refused name leaves the disk untouched.
    const auto audioPath = audioURL(entry.audioFileName);
    if (!audioPath) {
        return std::unexpected(QStringLiteral("The lab entry has no usable audio file name."));
    }
    if (!AtomicFile::makeDirectories(audioDirectoryPath(), AtomicFile::Access::ownerOnly)) {
        return std::unexpected(
            QStringLiteral("Could not create the transcription lab audio folder %1.").arg(audioDirectoryPath()));
    }
    // The audio goes before the index, so the index never gains this entry before its audio file
    // has been written.
    if (auto written = AtomicFile::write(*audioPath, audioData, AtomicFile::Access::ownerOnly); !written) {
        return std::unexpected(QStringLiteral("Could not write the transcription lab audio file: ") + written.error());
    }

    // An unreadable index that could be set aside comes back as an empty list, and the insert goes
    // on from there. The length of the new entry is not checked here: a too-short one is stored
    // and then dropped by the next load.
    auto loaded = loadEntries();
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    QList<TranscriptionLabEntry> entries = std::move(*loaded);
    // Removing first makes a repeated id a replacement and keeps ids unique.
    entries.removeIf([&](const TranscriptionLabEntry& stored) { return stored.id == entry.id; });
    entries.append(entry);
    sortNewestFirst(entries);

    // Loaded before the trim below, so if this fails no older entry has lost its audio to the
    // limit.
    auto timings = loadStageTimings();
    if (!timings) {
        return std::unexpected(timings.error());
    }
    timings->insert(entry.id, stageTimings);

    // With a limit of 50, 51 entries keep 50 and drop the last, while 10 entries clamp to 10 and
    // drop none. A negative limit counts as 0. The new entry can itself be the one dropped when it
    // is the oldest, and then its audio and timings go as well.
    const qsizetype kept = std::clamp<qsizetype>(maxEntries_, 0, entries.size());
    const QList<TranscriptionLabEntry> dropped = entries.mid(kept);
    entries.resize(kept);
    QSet<QString> removedFiles;
    for (const TranscriptionLabEntry& gone : dropped) {
        if (!removedFiles.contains(gone.audioFileName)) {
            removedFiles.insert(gone.audioFileName);
            removeAudioFile(gone.audioFileName);
        }
        timings->remove(gone.id);
    }

    if (auto written = writeEntries(entries); !written) {
        return written;
    }
    return writeStageTimings(*timings);
}

std::expected<QList<TranscriptionLabEntry>, QString> TranscriptionLabStore::loadEntries()
{
    std::lock_guard lock(mutex_);
    // No index yet means an empty archive, not an error.
    if (!QFileInfo::exists(indexPath())) {
        return QList<TranscriptionLabEntry>();
    }
    const auto bytes = readFile(indexPath());
    // A failed read and a failed decode are treated alike: either one sends the file aside.
    auto entries = bytes ? decodeEntries(*bytes) : std::unexpected(bytes.error());
    if (!entries) {
        if (auto aside = keepUnreadableAside(indexPath(), QStringLiteral("index")); !aside) {
            return std::unexpected(aside.error());
        }
        return QList<TranscriptionLabEntry>();
    }
    // Pruning may rewrite the index, and does so in file order; the sort affects only the returned
    // list.
    QList<TranscriptionLabEntry> displayable = pruneUndisplayableEntries(std::move(*entries));
    sortNewestFirst(displayable);
    return displayable;
}

std::expected<TranscriptionLabStore::StageTimingsByID, QString> TranscriptionLabStore::loadStageTimings()
{
    std::lock_guard lock(mutex_);
    if (!QFileInfo::exists(timingsPath())) {
        return StageTimingsByID();
    }
    const auto bytes = readFile(timingsPath());
    // Records are not compared with the index, so one whose id has no entry is returned too.
    auto timings = bytes ? decodeStageTimings(*bytes) : std::unexpected(bytes.error());
    if (!timings) {
        if (auto aside = keepUnreadableAside(timingsPath(), QStringLiteral("timings")); !aside) {
            return std::unexpected(aside.error());
        }
        return StageTimingsByID();
    }
    return timings;
}

std::expected<void, QString> TranscriptionLabStore::deleteEntry(const QUuid& id)
{
    std::lock_guard lock(mutex_);
    auto entries = loadEntries();
    if (!entries) {
        return std::unexpected(entries.error());
    }
    const auto found
        = std::find_if(entries->begin(), entries->end(), [&](const TranscriptionLabEntry& e) { return e.id == id; });
    // An unknown id returns before this method removes or writes anything, though the load above
    // may already have pruned short entries.
    if (found == entries->end()) {
        return {};
    }
    // Must come before removeIf, which invalidates the iterator.
    removeAudioFile(found->audioFileName);
    entries->removeIf([&](const TranscriptionLabEntry& e) { return e.id == id; });
    auto timings = loadStageTimings();
    if (!timings) {
        return std::unexpected(timings.error());
    }
    timings->remove(id);
    if (auto written = writeEntries(*entries); !written) {
        return written;
    }
    return writeStageTimings(*timings);
}

void TranscriptionLabStore::deleteAllEntries()
{
    // Inserts still queued are not cancelled: one that gets the lock after this starts a new
    // archive.
    std::lock_guard lock(mutex_);
    resetStoredArchive();
}

QList<TranscriptionLabEntry> TranscriptionLabStore::pruneUndisplayableEntries(QList<TranscriptionLabEntry> entries)
{
    QList<TranscriptionLabEntry> displayable;
    QList<QUuid> undisplayable;
    for (TranscriptionLabEntry& entry : entries) {
        // The limit itself is kept: 0.05 s stays, 0.04 s goes. The entry is moved from only in
        // this branch, so the other can still read its file name and id.
        if (entry.audioDuration >= minimumAudioDuration) {
            displayable.append(std::move(entry));
        } else {
            removeAudioFile(entry.audioFileName);
            undisplayable.append(entry.id);
        }
    }
    // The usual load ends here without writing to disk.
    if (undisplayable.isEmpty()) {
        return displayable;
    }
    // a failed write leaves the short entries to the next load
    (void)writeEntries(displayable);
    removeStageTimings(undisplayable);
    return displayable;
}

void TranscriptionLabStore::resetStoredArchive()
{
    QFile::remove(indexPath());
    QFile::remove(timingsPath());
    // Takes everything in the folder, including audio that no entry names.
    QDir(audioDirectoryPath()).removeRecursively();
    // the copies kept aside hold transcriptions too
    QFile::remove(indexPath() + unreadableSuffix);
    QFile::remove(timingsPath() + unreadableSuffix);
}

// Writes the list in the order given. An empty list is written as an empty array; the file is not
// removed.
std::expected<void, QString> TranscriptionLabStore::writeEntries(const QList<TranscriptionLabEntry>& entries)
{
    QJsonArray array;
    for (const TranscriptionLabEntry& entry : entries) {
        array.append(entry.toJson());
    }
    return writeDocument(indexPath(), QJsonDocument(array), QStringLiteral("index"));
}

// Rebuilds the object from the map, so ids read in another spelling are written back in the
// standard one, and keys skipped while loading disappear from the file.
std::expected<void, QString> TranscriptionLabStore::writeStageTimings(const StageTimingsByID& timings)
{
    QJsonObject object;
    for (auto it = timings.begin(); it != timings.end(); ++it) {
        object.insert(UuidString::from(it.key()), it.value().toJson());
    }
    return writeDocument(timingsPath(), QJsonDocument(object), QStringLiteral("timings"));
}

void TranscriptionLabStore::removeStageTimings(const QList<QUuid>& ids)
{
    // Without a timings file there is nothing to remove, and an empty one should not appear just
    // because entries were listed.
    if (!QFileInfo::exists(timingsPath())) {
        return;
    }
    // Reads the file directly and not through loadStageTimings, which would move an unreadable
    // file aside as a side effect of loading entries.
    const auto bytes = readFile(timingsPath());
    auto timings = bytes ? decodeStageTimings(*bytes) : std::unexpected(bytes.error());
    if (!timings) {
        return; // left as it is; the next load keeps it aside
    }
    for (const QUuid& id : ids) {
        timings->remove(id);
    }
    (void)writeStageTimings(*timings);
}

// The result of the removal is ignored, so a file already gone does not stop a delete or a trim.
void TranscriptionLabStore::removeAudioFile(const QString& audioFileName) const
{
    if (const auto path = audioURL(audioFileName)) {
        QFile::remove(*path);
    }
}

std::expected<void, QString> TranscriptionLabStore::keepUnreadableAside(const QString& path, const QString& what)
{
    const QString aside = path + unreadableSuffix;
    std::error_code error;
    // This rename replaces an older copy, which QFile::rename would refuse to do. The error_code
    // overload returns a failure instead of throwing.
    std::filesystem::rename(QFile::encodeName(path).toStdString(), QFile::encodeName(aside).toStdString(), error);
    // Callers pass this error on and stop, so a file that could not be moved is not overwritten by
    // the next write.
    if (error) {
        return std::unexpected(QStringLiteral("The transcription lab %1 could not be read nor kept aside: %2")
                                   .arg(what, QString::fromStdString(error.message())));
    }
    // Logs the file name without its folder or contents.
    if (debugLogger_) {
        debugLogger_(DebugLogCategory::model,
            QStringLiteral("Transcription lab %1 could not be read; kept as %2.")
                .arg(what, QFileInfo(aside).fileName()));
    }
    return {};
}
