#pragma once
#include "Audio/AudioStreamSource.h"

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A meeting's audio kept on disk while it is recorded, so that an app that ends without stopping
// the meeting (a crash, kill -9, a power cut) loses at most `flushInterval` of it. One folder per
// meeting under the spool root: "meeting.json" (the meeting's name, start, archive folder and
// note file), "mic.pcm" and "system.pcm" (16-bit little-endian PCM at 16 kHz, mono, appended to
// as the audio comes) and "recording.lock", held by the recording process. A folder whose lock
// no live process holds is an interrupted meeting (see InterruptedMeetingRecovery).
//
// `append` takes samples on the capture threads; a writer thread of the spool appends them to
// the files and syncs them every `flushInterval`. Files are only ever appended to: a failed write
// (a full disk) is cut back to what was whole before it, reported once through `onWriteFailure`
// (until a write succeeds again), and retried at the next flush, keeping at most
// `maximumPendingSeconds` of audio in memory meanwhile. `finish()` is for a meeting whose note is
// complete: it removes the folder. Destroying the spool without `finish()` keeps the folder.
class MeetingAudioSpool {
public:
    struct Record {
        QUuid sessionID;
        QString meetingName;
        QDateTime startDate;
        // the archive folder the note goes to
        QString saveDirectory;
        // the note once it was written
        std::optional<QString> noteFile;
    };
    using WriteFailure = std::function<void(const QString& message)>;

    static constexpr std::chrono::milliseconds flushInterval { 1000 };
    static constexpr int maximumPendingSeconds = 120;
    static constexpr int sampleRate = 16000;

    // ~/.local/share/VorntSaffel/meetings-in-progress
    static QString rootDirectory();
    static QString folder(const QString& root, const QUuid& sessionID);
    // "mic.pcm" or "system.pcm"
    static QString audioFileName(AudioStreamSource source);
    static QString recordFileName() { return QStringLiteral("meeting.json"); }
    static QString lockFileName() { return QStringLiteral("recording.lock"); }

    // Makes the meeting's folder, takes its lock and writes its record. The error says why not.
    static std::expected<std::unique_ptr<MeetingAudioSpool>, QString> begin(
        const QString& root, const Record& record, WriteFailure onWriteFailure = {});
    ~MeetingAudioSpool();
    MeetingAudioSpool(const MeetingAudioSpool&) = delete;
    MeetingAudioSpool& operator=(const MeetingAudioSpool&) = delete;

    // Any thread.
    void append(AudioStreamSource source, const std::vector<float>& samples);
    // Writes what is pending now and waits for it (tests, the end of a meeting).
    void flush();
    // Rewrites the record with this name and note (main thread).
    void update(const QString& meetingName, const std::optional<QString>& noteFile);
    // The note is complete: the writer stops and the folder goes.
    void finish();

    const QString& path() const { return folder_; }

    // The record of a spool folder; none when it is missing or unreadable.
    static std::optional<Record> readRecord(const QString& folder);
    // The samples of a spool audio file (an odd last byte is ignored).
    static std::vector<float> readAudio(const QString& file);

private:
    MeetingAudioSpool(QString folder, Record record, WriteFailure onWriteFailure);
    bool writeRecord();
    void run();
    // Appends `bytes` to the source's file; the error text when it failed.
    std::optional<QString> write(AudioStreamSource source, const QByteArray& bytes);

    QString folder_;
    Record record_;
    WriteFailure onWriteFailure_;
    std::unique_ptr<QLockFile> lock_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    QByteArray pending_[2];
    bool stopping_ = false;
    bool flushRequested_ = false;
    quint64 flushesDone_ = 0;
    bool failing_ = false;
    std::thread writer_;
};
