#pragma once
#include "Support/FileVersion.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class MeetingSession;
class MeetingTranscript;

// One open meeting document: a note read from the archive, or a live recording. A recording tab
// follows its session: `isRecording` mirrors the session's `isActive` (then `onRecordingStateChanged`
// is called), and `fileURL` takes every file the session reports, never an absent one, so the
// tab keeps its file once it has one. Both subscriptions are direct connections with the tab as
// context: they run where the session signals and end with the tab. The session stays with the
// tab after the recording ends. Every change its transcript announces marks the tab edited until
// the next save (`markSaved`), so that only edited notes are written; a session's own write of the
// note counts as a save.
//
// The tab keeps what its file held when it was last read or written (`diskVersion`; a recording
// tab's is its session's), so that a save never replaces a change made in another program, and
// a notice (`fileNotice`) when the file was changed, moved or deleted elsewhere, or when its
// recording's note could not be written.
//
// A note that does not open in the editor has an `opening`: it is being read (a large note, on a
// worker), shown read-only (the first part of a large note, or a note in another encoding than
// UTF-8), or could not be opened (why, in words, with an encoding to offer where the file is text).
// Such a tab's transcript holds only the file's name as its title, and it is never written back.
// Main thread.
class OpenMeetingTab : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> fileURL READ fileURL WRITE setFileURL NOTIFY fileURLChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    // What the tab says about its file: a conflict (both the file and the tab changed; the tab's
    // version went to `conflictCopy`), the file gone from its place, or the recording's note not
    // written (until its next good save). `text` is what the tab shows.
    struct FileNotice {
        enum class Kind { conflict, gone, notWritten };
        Kind kind;
        QString text;
        QString file;
        std::optional<QString> conflictCopy;
        friend bool operator==(const FileNotice&, const FileNotice&) = default;
    };

    // How far a note that is not in the editor got.
    struct Opening {
        enum class Kind { loading, readOnly, failed };
        Kind kind = Kind::loading;
        // loading and failed: what the tab says; readOnly: the notice above the text
        QString notice;
        // readOnly: the text shown
        QString text;
        // failed: the encoding the file can be shown in read-only (none: it is not text)
        std::optional<QString> offeredEncoding;
        friend bool operator==(const Opening&, const Opening&) = default;
    };

    // A recording tab's transcript is the session's own; with a session, `onRecordingStateChanged`
    // is called once before the constructor returns.
    OpenMeetingTab(std::shared_ptr<MeetingTranscript> transcript, std::optional<QString> fileURL,
        std::shared_ptr<MeetingSession> session = nullptr, std::function<void()> onRecordingStateChanged = {},
        QObject* parent = nullptr);
    ~OpenMeetingTab() override;

    const QUuid& id() const { return id_; }
    const std::shared_ptr<MeetingTranscript>& transcript() const { return transcript_; }
    const std::optional<QString>& fileURL() const { return fileURL_; }
    void setFileURL(const std::optional<QString>& value);
    bool isRecording() const { return isRecording_; }
    const std::shared_ptr<MeetingSession>& session() const { return session_; }
    const std::function<void()>& onRecordingStateChanged() const { return onRecordingStateChanged_; }
    // Changed since it was opened or last saved.
    bool isEdited() const { return isEdited_; }
    void markSaved() { isEdited_ = false; }
    // What the file held when the tab last read or wrote it; none when not known.
    std::optional<FileVersion> diskVersion() const;
    void setDiskVersion(const std::optional<FileVersion>& value);
    const std::optional<FileNotice>& fileNotice() const { return fileNotice_; }
    void setFileNotice(const std::optional<FileNotice>& value);
    // None for a note in the editor (and a recording).
    const std::optional<Opening>& opening() const { return opening_; }
    void setOpening(const std::optional<Opening>& value);
    // A tab whose note is not in the editor is never saved or renamed over its file.
    bool isWritable() const { return !opening_.has_value(); }

Q_SIGNALS:
    void fileURLChanged();
    void isRecordingChanged(bool value);
    void fileNoticeChanged();
    void openingChanged();

private:
    void setIsRecording(bool value);

    QUuid id_;
    std::shared_ptr<MeetingTranscript> transcript_;
    std::optional<QString> fileURL_;
    bool isRecording_ = false;
    std::shared_ptr<MeetingSession> session_;
    QMetaObject::Connection sessionObserver_;
    QMetaObject::Connection fileURLObserver_;
    QMetaObject::Connection noteWrittenObserver_;
    QMetaObject::Connection noteConflictObserver_;
    QMetaObject::Connection noteNotWrittenObserver_;
    std::optional<FileVersion> diskVersion_;
    std::optional<FileNotice> fileNotice_;
    std::optional<Opening> opening_;
    bool isEdited_ = false;
    std::function<void()> onRecordingStateChanged_;
};
