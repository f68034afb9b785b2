/*
 * Keeps a meeting's audio on disk while it records, so that it can be read back after a crash.
 * Callers append samples to two in-memory buffers, and one writer thread takes them out at
 * intervals, or sooner when asked, and appends them to a file per stream. The mutex guards the
 * buffers, the flags and the pass counter, and is released during disk work so that appending does
 * not wait for the disk. A lock file marks the folder as in use and a JSON record describes the
 * meeting. Destroying the object leaves the folder in place, while finish() deletes it.
 */
#include "Meeting/MeetingAudioSpool.h"

#include "Support/AppPaths.h"
#include "Support/GuardedFileWrite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int spoolStreamIndex(AudioStreamSource source)
{
    return source == AudioStreamSource::mic ? 0 : 1;
}

} // namespace

QString MeetingAudioSpool::rootDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/meetings-in-progress");
}

QString MeetingAudioSpool::folder(const QString& root, const QUuid& sessionID)
{
    return root + QLatin1Char('/') + sessionID.toString(QUuid::WithoutBraces).toUpper();
}

QString MeetingAudioSpool::audioFileName(AudioStreamSource source)
{
    return source == AudioStreamSource::mic ? QStringLiteral("mic.pcm") : QStringLiteral("system.pcm");
}

// Sets things up in a fixed order: folder, lock, record, then the writer thread. The lock comes
// before the record so that a folder in use by another spool is not overwritten.
std::expected<std::unique_ptr<MeetingAudioSpool>, QString> MeetingAudioSpool::begin(
    const QString& root, const Record& record, WriteFailure onWriteFailure)
{
    const QString path = folder(root, record.sessionID);
    if (!QDir().mkpath(path)) {
        return std::unexpected(QStringLiteral("Could not create the folder \"%1\".").arg(path));
    }
    std::unique_ptr<MeetingAudioSpool> spool(new MeetingAudioSpool(path, record, std::move(onWriteFailure)));
    spool->lock_ = std::make_unique<QLockFile>(path + QLatin1Char('/') + lockFileName());
    spool->lock_->setStaleLockTime(0);
    if (!spool->lock_->tryLock(0)) {
        return std::unexpected(QStringLiteral("The meeting's audio folder \"%1\" is in use.").arg(path));
    }
    if (!spool->writeRecord()) {
        spool->lock_->unlock();
        return std::unexpected(
            QStringLiteral("Could not write \"%1\".").arg(path + QLatin1Char('/') + recordFileName()));
    }
    // The thread uses a raw pointer to the spool, so both finish() and the destructor join it
    // before the members go away.
    spool->writer_ = std::thread([raw = spool.get()] { raw->run(); });
    return spool;
}

MeetingAudioSpool::MeetingAudioSpool(QString folder, Record record, WriteFailure onWriteFailure)
    : folder_(std::move(folder))
    , record_(std::move(record))
    , onWriteFailure_(std::move(onWriteFailure))
{
}

MeetingAudioSpool::~MeetingAudioSpool()
{
    {
        std::lock_guard lock(mutex_);
        // The writer makes one last pass after seeing this, so audio still in the buffers is
        // offered to the disk before the join returns.
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (lock_) {
        lock_->unlock();
    }
}

void MeetingAudioSpool::append(AudioStreamSource source, const std::vector<float>& samples)
{
    if (samples.empty()) {
        return;
    }
    // Converted before the mutex is taken, to keep the time under it short.
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    char* out = bytes.data();
    for (const float sample : samples) {
        // Clamped first because a louder sample would overflow 16 bits: 1.0 and 1.5 both give
        // 32767, stored low byte first as ff 7f.
        const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        *out++ = char(value & 0xff);
        *out++ = char((value >> 8) & 0xff);
    }
    std::lock_guard lock(mutex_);
    QByteArray& pending = pending_[spoolStreamIndex(source)];
    // while the disk refuses, the newest audio beyond the limit is dropped
    if (pending.size() + bytes.size() > qsizetype(maximumPendingSeconds) * sampleRate * 2) {
        return;
    }
    pending += bytes;
}

void MeetingAudioSpool::flush()
{
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) {
        return;
    }
    const quint64 target = flushesDone_ + 1;
    flushRequested_ = true;
    wake_.notify_all();
    // With 4 passes done it waits for the fifth. The counter is watched rather than the request
    // flag, which the writer clears before it has written anything.
    flushed_.wait(lock, [&] { return flushesDone_ >= target || stopping_; });
}

void MeetingAudioSpool::update(const QString& meetingName, const std::optional<QString>& noteFile)
{
    // The record is read and changed without the mutex, since the writer thread does not use it;
    // calls to update() must therefore not overlap.
    if (record_.meetingName == meetingName && record_.noteFile == noteFile) {
        return;
    }
    record_.meetingName = meetingName;
    record_.noteFile = noteFile;
    writeRecord();
}

void MeetingAudioSpool::finish()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // The audio is no longer wanted, so the writer's last pass gets nothing more to write.
        pending_[0].clear();
        pending_[1].clear();
    }
    wake_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    // Only after the join, since a write still under way could put a file back into the folder.
    // The lock is held until the removal is over.
    QDir(folder_).removeRecursively();
    if (lock_) {
        lock_->unlock();
    }
}

bool MeetingAudioSpool::writeRecord()
{
    QJsonObject object { { QStringLiteral("sessionID"), record_.sessionID.toString(QUuid::WithoutBraces) },
        { QStringLiteral("meetingName"), record_.meetingName },
        { QStringLiteral("startDate"), record_.startDate.toUTC().toString(Qt::ISODateWithMs) },
        { QStringLiteral("saveDirectory"), record_.saveDirectory } };
    if (record_.noteFile) {
        object.insert(QStringLiteral("noteFile"), *record_.noteFile);
    }
    // a record the disk did not take leaves the earlier one, which the recovery still reads
    return GuardedFileWrite::write(
        folder_ + QLatin1Char('/') + recordFileName(), QJsonDocument(object).toJson(), AtomicFile::Access::ownerOnly)
        .has_value();
}

std::optional<MeetingAudioSpool::Record> MeetingAudioSpool::readRecord(const QString& folder)
{
    QFile file(folder + QLatin1Char('/') + recordFileName());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const QUuid id(object.value(QStringLiteral("sessionID")).toString());
    const QDateTime start
        = QDateTime::fromString(object.value(QStringLiteral("startDate")).toString(), Qt::ISODateWithMs);
    // The ID and the start date are required. A file that is not valid JSON gives an empty object
    // and is turned away here too.
    if (id.isNull() || !start.isValid()) {
        return std::nullopt;
    }
    Record record { id, object.value(QStringLiteral("meetingName")).toString(), start,
        object.value(QStringLiteral("saveDirectory")).toString(), std::nullopt };
    if (const QString note = object.value(QStringLiteral("noteFile")).toString(); !note.isEmpty()) {
        record.noteFile = note;
    }
    return record;
}

std::vector<float> MeetingAudioSpool::readAudio(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = in.readAll();
    // An odd last byte is half a sample and is left out: 5 bytes give 2 samples.
    std::vector<float> samples(std::size_t(bytes.size() / 2));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The low byte comes first, as append() stores it: 00 80 is -32768 and becomes -1.0.
        const auto value = qint16(quint16(data[2 * i]) | quint16(data[2 * i + 1]) << 8);
        samples[i] = float(value) / 32768.0f;
    }
    return samples;
}

void MeetingAudioSpool::run()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait_for(lock, flushInterval, [this] { return stopping_ || flushRequested_; });
        // Read under the same lock as the buffers below. A stop that arrives during the write is
        // seen in the next round, which then takes what was appended meanwhile.
        const bool last = stopping_;
        flushRequested_ = false;
        QByteArray taken[2] = { std::exchange(pending_[0], {}), std::exchange(pending_[1], {}) };
        lock.unlock();
        std::optional<QString> failure;
        for (int index = 0; index < 2; ++index) {
            if (taken[index].isEmpty()) {
                continue;
            }
            const auto source = index == 0 ? AudioStreamSource::mic : AudioStreamSource::system;
            if (auto error = write(source, taken[index])) {
                failure = error;
            } else {
                taken[index].clear();
            }
        }
        lock.lock();
        // what could not be written waits, in order, for the next flush
        for (int index = 0; index < 2; ++index) {
            if (!taken[index].isEmpty()) {
                // Put in front, because newer audio may have been appended while the lock was
                // released.
                pending_[index].prepend(taken[index]);
            }
        }
        // Reported once when writing starts to fail, not at each retry; a pass without failure
        // arms the report again.
        const bool report = failure && !failing_;
        failing_ = failure.has_value();
        ++flushesDone_;
        flushed_.notify_all();
        if (report && onWriteFailure_) {
            // The callback runs on the writer thread without the mutex, so it may call append().
            // Calling flush() or finish() from it would wait for this same thread.
            lock.unlock();
            onWriteFailure_(*failure);
            lock.lock();
        }
        if (last) {
            return;
        }
    }
}

// Takes all the bytes or none: the caller retries the whole block after an error, so a part left
// in the file would appear twice.
std::optional<QString> MeetingAudioSpool::write(AudioStreamSource source, const QByteArray& bytes)
{
    const QByteArray path = QFile::encodeName(folder_ + QLatin1Char('/') + audioFileName(source));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    struct stat before { };
    ::fstat(fd, &before);
    // a file cut short by an earlier crash keeps its samples whole
    const off_t whole = before.st_size - before.st_size % 2;
    // A file of 4801 bytes is cut to 4800; with the odd byte left in, all samples appended later
    // would be read one byte off.
    if (whole != before.st_size && ::ftruncate(fd, whole) != 0) {
        const int error = errno;
        ::close(fd);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        done += n;
    }
    // The caller drops its copy once this returns without an error, so the data is pushed to the
    // disk first.
    if (error == 0 && ::fdatasync(fd) != 0) {
        error = errno;
    }
    if (error != 0) {
        // what was on disk before stays; the part of this write that got there goes
        ::ftruncate(fd, whole);
        ::close(fd);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    ::close(fd);
    return std::nullopt;
}
