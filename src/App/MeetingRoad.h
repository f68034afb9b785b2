#pragma once
#include "Meeting/DetectedMeeting.h"
#include "Meeting/MeetingCalendarSource.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/SpeakerTaggedTranscriptionResult.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class AppWindows;
class DebugLogStore;
class FrontmostWindowOCRService;
class LabRoad;
class MeetingAudioCapturing;
class MeetingDetector;
class MeetingReviewRoad;
class MeetingSession;
class MeetingTimerSource;
class MeetingTranscriptWindowController;
class ModelManager;
class QuestionRoad;
class RunningApplicationsService;
class SaffelChatSession;
class SpeechTranscriber;
class TextCleanupManager;
class TranscriptionLabSpeakerProfileStore;
class UsageStatsStore;
class WikiRoad;

// A meeting from its start to its note: the request (with or without the consent dialog), the
// session's creation and start, the one active meeting, its end and the bookkeeping after its last
// save, the far side's speaker tagging handed to every session, the call detector's offers, the
// recovery at launch of meetings whose app ended while they recorded, and the main window's
// controller with the hooks it calls. Owned by the application object, which hands in the
// services below; they must outlive the road. Main thread only.
class MeetingRoad : public QObject {
    Q_OBJECT

public:
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<ModelManager> modelManager;
        std::shared_ptr<TextCleanupManager> textCleanupManager;
        SpeechTranscriber* transcriber = nullptr;
        std::shared_ptr<DebugLogStore> debugLogStore;
        UsageStatsStore* usageStats = nullptr;
        std::shared_ptr<TranscriptionLabSpeakerProfileStore> transcriptionLabSpeakerProfileStore;
        std::shared_ptr<AppWindows> windows;
        std::shared_ptr<MeetingDetector> meetingDetector;
        // The roads the main window's hooks and a meeting's end reach.
        QuestionRoad* question = nullptr;
        WikiRoad* wiki = nullptr;
        LabRoad* lab = nullptr;
        MeetingReviewRoad* meetingReview = nullptr;
        // What each new meeting gets (see AppStateDependencies).
        std::function<std::shared_ptr<MeetingAudioCapturing>()> meetingCaptureFactory;
        std::shared_ptr<MeetingTimerSource> meetingTimers;
        std::shared_ptr<RunningApplicationsService> runningApplications;
        std::function<std::shared_ptr<FrontmostWindowOCRService>()> meetingWindowTextServiceFactory;
        std::optional<MeetingCalendarSource> meetingCalendar;
        // Into the application object: whether a meeting may take the speech engine now, the
        // chat session (the detector's offers), the settings window, a speech model's load, the
        // clock and whether the app is ending.
        std::function<bool()> canStartSpeechAnalyzerConsumer;
        std::function<SaffelChatSession&()> saffelChatSession;
        std::function<void()> showSettings;
        std::function<QFuture<void>(const QString& name)> loadSpeechModel;
        std::function<QDateTime()> clock;
        std::function<bool()> isTerminating;
    };

    explicit MeetingRoad(Services services, QObject* parent = nullptr);
    ~MeetingRoad() override;

    const Services& services() const { return services_; }

    // ---- The active meeting ----------------------------------------------------------------
    MeetingSession* activeMeetingSession() const { return activeMeetingSession_.get(); }
    const std::shared_ptr<MeetingSession>& sharedActiveMeetingSession() const { return activeMeetingSession_; }
    // Holds the speech engine ready while a meeting is the active one.
    void setActiveMeetingSession(std::shared_ptr<MeetingSession> session);
    int pendingMeetingSessionStarts() const { return pendingMeetingSessionStarts_; }
    void setPendingMeetingSessionStarts(int value) { pendingMeetingSessionStarts_ = value; }

    // ---- Starting a meeting (MeetingRoadStart.cpp) --------------------------------------
    // A recording asked for (the call detector's offer): shows the main window with no session,
    // clears its pending request and start error, then starts the recording there at once when
    // `skipConsent` or the "skipConsentDialog" setting is true, else parks the request in the
    // window state and raises the consent dialog. Nothing happens without a window state.
    void startMeetingTranscription(const QString& meetingName, bool skipConsent,
        const std::optional<QString>& sourceURL, const std::optional<DetectedMeeting>& detectedMeeting);
    // Makes a meeting session, makes it the active one and starts it on a later main-thread turn;
    // returns it before it has started. Throws MeetingRecordingStartError (and changes nothing)
    // while the system speech analyzer is selected and not ready, and while another meeting is
    // starting or recording (a draining one does not count). The start counts one pending
    // meeting start until it ends; a start that records logs "Meeting transcription started:
    // <name>" and counts one meetingRecord use; a failed one stops the session, logs "Meeting
    // transcription failed to start: <why>" and clears it from the active slot.
    std::shared_ptr<MeetingSession> createMeetingSession(
        const QString& name, const std::optional<DetectedMeeting>& detectedMeeting);
    // The main window's controller, made and wired on first use; the same one afterwards. Its
    // hooks hold the road weakly.
    std::shared_ptr<MeetingTranscriptWindowController> meetingTranscriptWindowController();
    // The controller once made; none before.
    MeetingTranscriptWindowController* madeMeetingTranscriptWindowController() const
    {
        return meetingTranscriptWindowController_.get();
    }

    // ---- Ending a meeting (MeetingRoad.cpp) --------------------------------------------
    // The menu's Stop Meeting: finishes the active meeting, if any, in a later main-thread turn.
    void stopMeetingTranscription();
    // The one road by which a meeting ends: stops the session, clears it from the active slot
    // (only if it is still there), logs "<prefix>: <name>", posts meetingRecordingStopped with the
    // note's path (none without a note) and starts the index updates for a saved note. Each
    // session is finished once: a second request finishes with the first and does nothing more.
    // A quitting app's stop does none of the bookkeeping.
    QFuture<void> finishMeetingSession(std::shared_ptr<MeetingSession> session, const QString& logPrefix);
    // The tagger every meeting session gets: holds the road weakly.
    std::function<QFuture<std::optional<SpeakerTaggedTranscript>>(const QUuid&, const std::vector<float>&)>
    remoteSpeakerTagger();
    // Diarizes and names the far side of a meeting: the speech-model manager's tagging, the
    // speaker profiles resolved for the meeting, placeholder names replaced by numbered ones; none
    // when the manager gives no tagged transcript.
    QFuture<std::optional<SpeakerTaggedTranscript>> remoteSpeakerTaggedTranscript(
        const QUuid& sessionID, const std::vector<float>& audioBuffer);
    // Profiles whose names are placeholders take the speaker's fallback name (stored; a failed
    // store is ignored); the others stay. Same length and order.
    QList<TranscriptionLabSpeakerProfile> postCallSpeakerProfiles(
        const QList<TranscriptionLabSpeakerProfile>& profiles, const SpeakerTaggedTranscript& tagged);
    // Empty, the speaker identifier itself, or an unnamed voice print ("Recognized Voice …").
    static bool isPlaceholderSpeakerDisplayName(const QString& trimmedName, const QString& speakerID);

    // ---- Hooks of the meeting road (tests set them; empty otherwise) ------------------------
    // Replaces the speech-model manager's speaker tagging of the far side's audio.
    std::function<QFuture<std::optional<SpeakerTaggedTranscriptionResult>>(const std::vector<float>&)>
        speakerTaggingOverride;
    // Starts the call detector when meeting transcripts and their automatic detection are on,
    // with the handler that offers each detection in the chat bubble (none while a meeting
    // records; accepting starts the recording, without the consent dialog for a video); stops it
    // otherwise.
    void setupMeetingDetector();
    // Meetings whose app ended while they recorded (their audio kept by the audio spool under
    // `meetingAudioSpoolRoot`): each is transcribed into its note, one after another, and the
    // user is told in an alert whose "Open Note" shows the note. Runs once the speech model is
    // ready; without it the spool waits for a later launch.
    void recoverInterruptedMeetings();
    // ~/.local/share/VorntSaffel/meetings-in-progress unless a test points elsewhere.
    QString meetingAudioSpoolRoot;
    // Asks the main window's controller, once it exists, to apply "meetingWindowFloatsWhileRecording"
    // to the window at once.
    void refreshMeetingTranscriptWindowPresentation();

Q_SIGNALS:
    // Before the active meeting changes (the application object announces it as its own change).
    void objectWillChange();
    void activeMeetingSessionChanged();

private:
    void log(const QString& message);
    void runMeetingStart(std::shared_ptr<MeetingSession> session, QString name);
    // The active meeting is starting or recording (or waits for its start): no second one.
    bool activeMeetingBlocksNewOne() const;

    Services services_;
    std::shared_ptr<MeetingTranscriptWindowController> meetingTranscriptWindowController_;
    // sessions created whose start has not begun yet
    QList<MeetingSession*> sessionsAwaitingStart_;
    std::shared_ptr<MeetingSession> activeMeetingSession_;
    // The speech engine kept ready while a meeting is the active one.
    std::shared_ptr<void> meetingEngineHold_;
    // the finish of each meeting being ended, so that a second request joins it
    QHash<MeetingSession*, QFuture<void>> meetingFinishes_;
    int pendingMeetingSessionStarts_ = 0;
};
