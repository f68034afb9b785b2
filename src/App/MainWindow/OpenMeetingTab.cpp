/*
 * Keeps a meeting document's state in step with signals from its transcript and, if it has one,
 * its session. The constructor subscribes first and then runs the same handlers once by hand, so
 * the tab starts from the session's present state. After that, transcript changes mark the tab
 * edited, while the session's write reports clear that mark or raise a notice.
 */
#include "App/MainWindow/OpenMeetingTab.h"

#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"

OpenMeetingTab::OpenMeetingTab(std::shared_ptr<MeetingTranscript> transcript, std::optional<QString> fileURL,
    std::shared_ptr<MeetingSession> session, std::function<void()> onRecordingStateChanged, QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
    , transcript_(std::move(transcript))
    , fileURL_(std::move(fileURL))
    , session_(std::move(session))
    , onRecordingStateChanged_(std::move(onRecordingStateChanged))
{
    // Direct delivery sets the mark before the transcript's emitting call returns. A queued one
    // could arrive after a save and mark the tab edited again.
    connect(
        transcript_.get(), &MeetingTranscript::objectWillChange, this, [this] { isEdited_ = true; },
        Qt::DirectConnection);
    if (!session_) {
        return;
    }
    // The tab is the connections' context: they end with it, so they hold it weakly.
    MeetingSession* observed = session_.get();
    // The flag is updated before the callback, so the callback reads the new value from
    // isRecording. It runs on each report, even one that leaves the flag as it was.
    const auto recordingChanged = [this](bool active) {
        setIsRecording(active);
        if (onRecordingStateChanged_) {
            onRecordingStateChanged_();
        }
    };
    const auto fileChanged = [this, observed] {
        if (const auto& file = observed->fileURL()) {
            setFileURL(*file);
        }
    };
    sessionObserver_
        = connect(observed, &MeetingSession::isActiveChanged, this, recordingChanged, Qt::DirectConnection);
    fileURLObserver_ = connect(observed, &MeetingSession::fileURLChanged, this, fileChanged, Qt::DirectConnection);
    // The session wrote the transcript as it is, the tab's edits included.
    noteWrittenObserver_ = connect(
        observed, &MeetingSession::noteWritten, this,
        [this] {
            isEdited_ = false;
            // A good write settles only a failed write; a conflict or gone notice stays up.
            if (fileNotice_ && fileNotice_->kind == FileNotice::Kind::notWritten) {
                setFileNotice(std::nullopt);
            }
        },
        Qt::DirectConnection);
    noteNotWrittenObserver_ = connect(
        observed, &MeetingSession::noteNotWritten, this,
        [this](const QString& message) {
            setFileNotice(
                FileNotice { FileNotice::Kind::notWritten, message, fileURL_.value_or(QString()), std::nullopt });
        },
        Qt::DirectConnection);
    noteConflictObserver_ = connect(
        observed, &MeetingSession::noteConflict, this,
        [this](const QString& original, const QString& copy) {
            setFileNotice(FileNotice { FileNotice::Kind::conflict,
                QStringLiteral("This note was changed in another program. The recording goes on in a copy beside it."),
                original, copy });
        },
        Qt::DirectConnection);
    // Each subscription takes the session's current value at once.
    recordingChanged(observed->isActive());
    fileChanged();
}

// The session is shared and can outlive the tab, so its handlers are cut while the members they
// use still exist. Without a session the connections are empty and disconnecting them does
// nothing.
OpenMeetingTab::~OpenMeetingTab()
{
    disconnect(sessionObserver_);
    disconnect(fileURLObserver_);
    disconnect(noteWrittenObserver_);
    disconnect(noteConflictObserver_);
    disconnect(noteNotWrittenObserver_);
}

std::optional<FileVersion> OpenMeetingTab::diskVersion() const
{
    return session_ ? session_->noteVersion() : diskVersion_;
}

void OpenMeetingTab::setDiskVersion(const std::optional<FileVersion>& value)
{
    // The tab's own copy is stored even with a session, although diskVersion then answers from the
    // session.
    diskVersion_ = value;
    if (session_) {
        session_->setNoteVersion(value);
    }
}

// All fields are compared, so the same kind with a new text signals again, while an identical
// notice stays silent. The value is stored before the signal, so listeners read the new one.
void OpenMeetingTab::setFileNotice(const std::optional<FileNotice>& value)
{
    if (fileNotice_ != value) {
        fileNotice_ = value;
        Q_EMIT fileNoticeChanged();
    }
}

void OpenMeetingTab::setOpening(const std::optional<Opening>& value)
{
    if (opening_ != value) {
        opening_ = value;
        Q_EMIT openingChanged();
    }
}

void OpenMeetingTab::setFileURL(const std::optional<QString>& value)
{
    if (fileURL_ != value) {
        fileURL_ = value;
        Q_EMIT fileURLChanged();
    }
}

void OpenMeetingTab::setIsRecording(bool value)
{
    if (isRecording_ != value) {
        isRecording_ = value;
        Q_EMIT isRecordingChanged(value);
    }
}
