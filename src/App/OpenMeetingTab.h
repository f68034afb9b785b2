#pragma once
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
// the next save (`markSaved`), so that only edited notes are written. Main thread.
class OpenMeetingTab : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> fileURL READ fileURL WRITE setFileURL NOTIFY fileURLChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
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

Q_SIGNALS:
    void fileURLChanged();
    void isRecordingChanged(bool value);

private:
    void setIsRecording(bool value);

    QUuid id_;
    std::shared_ptr<MeetingTranscript> transcript_;
    std::optional<QString> fileURL_;
    bool isRecording_ = false;
    std::shared_ptr<MeetingSession> session_;
    QMetaObject::Connection sessionObserver_;
    QMetaObject::Connection fileURLObserver_;
    bool isEdited_ = false;
    std::function<void()> onRecordingStateChanged_;
};
