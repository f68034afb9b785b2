#pragma once
#include "Audio/AudioStartError.h"
#include "Audio/AudioStreamSource.h"
#include "Audio/MeetingAudioCapturing.h"
#include "Calendar/CalendarEvent.h"
#include "Debug/DebugLogger.h"
#include "Meeting/DetectedMeeting.h"
#include "Meeting/MeetingCalendarSource.h"
#include "Meeting/MeetingTimerSource.h"
#include "Meeting/TranscriptSegment.h"
#include "Platform/RunningApplicationsService.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "Support/FileVersion.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <array>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ChunkedTranscriptionPipeline;
class FrontmostWindowOCRService;
class MeetingAudioSpool;
class MeetingTranscript;
class SpeechTranscriber;
struct ChunkedTranscriptResult;

// One recording of one meeting, from its start to its saved note. Joins the meeting capture
// (microphone and system audio) to the 30-second chunk pipeline, turns every transcribed chunk
// into a segment of its transcript (the microphone's as "me", the system audio's as an unnamed
// remote speaker, in arrival order) and writes the transcript as one archive note: once at start,
// after every segment, and once more at stop. The first successful save chooses the note's file;
// every later save rewrites that file, whatever the title has become.
//
// start() and stop() are ordered by the flags and two waiter lists: a stop during a start waits
// for the start; a stop during a drain waits for the drain; a start while starting, recording,
// draining or after an early stop does nothing. Waiters are resumed once each, in the order they
// came. A stop drains the capture and the pipeline, has the far side's speakers tagged from the
// chunk files, stamps the end date, saves, and removes the meeting's chunk folder. A session whose
// capture never started writes no note. A stop whose note cannot be written (a full disk) says so
// (`noteNotWritten`) and keeps the audio spool for the recovery at the next launch.
//
// Threads: the main thread, except the capture's audio handler (capture threads; it appends to
// the locked pipeline and reads an atomic flag) and the pipeline's chunk-saved report (its queue;
// hops to the main thread). Diagnostics are lines on standard output beginning "MeetingSession: ".
// Every callback and timer holds the session weakly and does nothing once it is gone.
class MeetingSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY isStartingChanged)
    Q_PROPERTY(bool isDraining READ isDraining NOTIFY isDrainingChanged)
    Q_PROPERTY(QString fileURL READ fileURLText NOTIFY fileURLChanged)
    Q_PROPERTY(bool noAudioDetected READ noAudioDetected NOTIFY noAudioDetectedChanged)
    Q_PROPERTY(bool isTaggingRemoteSpeakers READ isTaggingRemoteSpeakers NOTIFY isTaggingRemoteSpeakersChanged)

public:
    using StartResult = std::expected<void, AudioStartError>;
    // Awaited instead of the capture's start when set.
    using CaptureStartOverride = std::function<QFuture<StartResult>()>;
    // The far side's speakers of a whole meeting: the meeting's identity and its system audio
    // (16 kHz mono, aligned to the meeting's clock); none when there are no tags.
    using RemoteSpeakerTagger = std::function<QFuture<std::optional<SpeakerTaggedTranscript>>(
        const QUuid& sessionID, const std::vector<float>& samples)>;
    // The chunk pipeline for a folder and chunk length (seconds).
    using PipelineFactory = std::function<std::unique_ptr<ChunkedTranscriptionPipeline>(
        const QString& chunkDirectory, double chunkInterval)>;

    struct Options {
        std::optional<DetectedMeeting> detectedMeeting;
        CaptureStartOverride captureStartOverride;
        RemoteSpeakerTagger remoteSpeakerTagger;
        // Default: a DualStreamCapture.
        std::shared_ptr<MeetingAudioCapturing> capture;
        // Default: a pipeline over the transcriber.
        PipelineFactory pipelineFactory;
        // Default: the main thread's timers.
        std::shared_ptr<MeetingTimerSource> timers;
        // Default: the system clock (the transcript's start and end dates).
        std::function<QDateTime()> clock;
        // Default: the line on standard output.
        std::function<void(const QString& line)> consoleLine;
        // The running applications the end monitor looks at. Default: the installed desktop's.
        std::shared_ptr<RunningApplicationsService> runningApplications;
        // Default: the application's Google calendar.
        std::optional<MeetingCalendarSource> calendar;
        // The text of the frontmost window, line by line, for the attendee capture. Default: none
        // (no attendees are captured).
        std::shared_ptr<FrontmostWindowOCRService> windowTextService;
        // Where lines carrying window text or names read from it go (never standard output).
        DebugLogger sensitiveLogger;
        // Where the meeting's audio is kept on disk while it records (MeetingAudioSpool), so that
        // a crash loses at most a second of it. None: the audio is kept in memory only.
        std::optional<QString> audioSpoolRoot;
    };

    static constexpr double chunkInterval = 30;
    static constexpr int sampleRate = 16000;
    static constexpr float loudnessThreshold = 0.001f;

    MeetingSession(QString meetingName, SpeechTranscriber* transcriber, QString saveDirectory, Options options = {},
        QObject* parent = nullptr);
    ~MeetingSession() override;

    // ---- Published state (main thread) ---------------------------------------------------
    bool isActive() const { return isActive_; }
    bool isStarting() const { return isStarting_; }
    bool isDraining() const { return isDraining_; }
    const std::optional<QString>& fileURL() const { return fileURL_; }
    QString fileURLText() const { return fileURL_.value_or(QString()); }
    // Points later saves at another file (after the note was renamed); none lets the next save
    // choose a file afresh.
    void setFileURL(const std::optional<QString>& value);
    // What the note file held after this session's last write (or after a window's save of the
    // same note, which sets it): a later save replaces the file only while it still holds that.
    // A file changed in another program meanwhile stays as it is; the session's note then goes
    // on in a conflict copy beside it (`fileURL` moves there, `noteConflict` tells).
    const std::optional<FileVersion>& noteVersion() const { return noteVersion_; }
    void setNoteVersion(const std::optional<FileVersion>& value) { noteVersion_ = value; }
    bool noAudioDetected() const { return noAudioDetected_; }
    bool isTaggingRemoteSpeakers() const { return isTaggingRemoteSpeakers_; }
    MeetingTranscript& transcript() const { return *transcript_; }
    const std::shared_ptr<MeetingTranscript>& sharedTranscript() const { return transcript_; }

    const std::optional<QString>& detectedMeetingAppName() const { return detectedMeetingAppName_; }
    const std::optional<QString>& detectedMeetingBundleIdentifier() const { return detectedMeetingBundleIdentifier_; }
    const QString& originalName() const { return originalName_; }
    bool stopRequested() const { return stopRequested_; }
    // The chunk folder of this meeting and the meeting folder that holds it (removed at the end).
    QString chunkDirectory() const;
    QString meetingDirectory() const;

    // Called when the end monitor wants to stop the meeting; set by the application object.
    std::function<void(MeetingSession&)> onAutoStopRequested;
    // Called (main thread) when the meeting's audio cannot be kept on disk (a full disk), once
    // until it can again; the recording goes on.
    std::function<void(MeetingSession&, const QString& message)> onAudioNotSaved;
    // The folder that keeps this meeting's audio while it records; none without a spool.
    std::optional<QString> audioSpoolFolder() const;

    // ---- End of a detected call (MeetingSessionEndDetection.cpp) ----------------------------
    // A call the detector found in Zoom: the application name is exactly "Zoom" and the
    // identifier begins with "us.zoom.". Only such meetings stop by themselves.
    bool supportsAutomaticEndDetection() const;
    // Once the session records: for such a meeting, a check every 5 s (any earlier monitor goes).
    void startMeetingEndMonitorIfNeeded();
    // One check: Zoom gone → stop requested ("Zoom is no longer running"); its first process's
    // window titles inactive at two checks in a row → stop requested ("meeting windows no longer
    // look active"). A check that cannot read the running applications or the titles changes
    // nothing: only what was seen counts. The desktop is read on the thread pool (one read at a
    // time); what it saw is applied back on the main thread.
    void checkForMeetingEnd();
    // Ends the monitor and asks onAutoStopRequested to stop the meeting, or stops itself without
    // it. Only while recording.
    void requestAutomaticStop(const QString& reason);
    int inactiveMeetingPollCount() const { return inactiveMeetingPollCount_; }
    bool isMonitoringMeetingEnd() const { return meetingEndCheckTimer_ != nullptr; }
    static constexpr std::chrono::seconds meetingEndCheckInterval { 5 };

    // ---- Title and attendees (MeetingSessionTitleAndAttendees.cpp) ---------------------------
    // Stand-ins for the detected application when there is none: meeting applications first,
    // then browsers, each in this order.
    static const QStringList nativeMeetingAppBundleIDs;
    static const QStringList browserBundleIDs;
    // Lines of window text that contain one of these (lower case, anywhere) are no names.
    static const QStringList attendeeStopWords;
    // After start: the title and attendee refreshes.
    static const std::array<std::chrono::seconds, 4> titleRefreshDelays;
    // Detect: how long the meeting application has to come to the front, and how long the
    // window text is left before this application comes back.
    static constexpr std::chrono::milliseconds detectActivationWait { 800 };
    static constexpr std::chrono::milliseconds detectReturnWait { 200 };

    bool hasAutoUpdatedTitle() const { return hasAutoUpdatedTitle_; }
    bool skipCalendarAutoMatch() const { return skipCalendarAutoMatch_; }
    // The event the user chose: its attendees (when it has any) replace the transcript's, and
    // neither the calendar nor window titles change the title from now on. The title is the
    // caller's to set.
    void applyCalendarEvent(const CalendarEvent& event);
    // The window's Detect: the title from window titles once more, then the meeting application
    // brought to the front, its window text read for attendees, and this application back.
    void refreshTitleAndAttendees();
    // Person-like names in window text: lines of two to four capitalised words without numbers,
    // addresses or the controls' words, each once, in order of appearance.
    static QStringList extractAttendeeNames(const QString& text);

    // Starts capture and pipeline and writes the first note. Fails with the capture's error
    // (unchanged); a call that finds the session busy, running or refused succeeds without effect.
    QFuture<StartResult> start();
    // Finishes once the session is fully stopped and saved, or at once when there was nothing to
    // stop. Never fails.
    QFuture<void> stop();
    // The stop of a quitting app: the same drain without the speaker tagging; a drain already
    // waiting for its tagger stops waiting and goes on with the live segments.
    QFuture<void> stopWithoutTagging();
    // The quitting app, once its stop has begun (a logout may leave it only seconds): until that
    // stop has written the whole note, the note ends now and says that the rest will follow, and
    // it is written at once with the segments transcribed so far. Nothing for a session that
    // never captured or whose stop has saved already.
    void noteRestWillFollow();
    // The quitting app waits no longer: a stop still draining is given up. The note stays as
    // last written (noteRestWillFollow), the meeting's audio kept on disk is written out and stays
    // for the recovery at the next launch, and nothing later (a chunk transcribed after all)
    // writes the note or removes that audio; the stop's waiters are resumed. Nothing once the
    // stop has saved.
    void abandonDrain();

    // ---- Remote speaker tagging (MeetingSessionTagging.cpp) -------------------------------
    // The index in "chunk-<index>-<stream>.wav"; none for any other name.
    static std::optional<int> chunkIndex(const QString& fileURL);
    // The saved chunks of one stream laid on the meeting's clock (chunk i at sample i × 480,000;
    // gaps as zeros, a longer chunk pushes the next); none without any readable samples.
    std::optional<std::vector<float>> timelineAlignedAudioBuffer(AudioStreamSource source) const;
    // The tagged segments as remote transcript segments: artifacts removed, empty ones dropped,
    // the attribution's usable name or a numbered "Speaker N" label.
    static QList<TranscriptSegment> remoteTranscriptSegments(const SpeakerTaggedTranscript& tagged);
    // The current segments with the tagged ones merged in, ordered by start, then end.
    static QList<TranscriptSegment> transcriptSegments(
        const SpeakerTaggedTranscript& tagged, const QList<TranscriptSegment>& current);
    // Different lengths, speakers, texts, or times more than 0.0001 s apart; ids are not compared.
    static bool segmentsDiffer(const QList<TranscriptSegment>& lhs, const QList<TranscriptSegment>& rhs);
    // A name worth showing: trimmed, not empty, not an unnamed voice print ("Recognized Voice …").
    static std::optional<QString> usableDisplayName(const std::optional<QString>& displayName);

    // Records one chunk file the pipeline reported (main thread); names without an index are ignored.
    void recordSavedChunk(const QString& fileURL, AudioStreamSource source);

    // Root mean square in single precision; 0 for no samples.
    static float rootMeanSquare(const std::vector<float>& samples);
    // Removes the meeting folders under `chunkRoot` ("meeting-…") last changed before `olderThan`:
    // the leftovers of a meeting that never finished. Any thread.
    static void removeStaleMeetingFolders(const QString& chunkRoot, const QDateTime& olderThan);

Q_SIGNALS:
    void isActiveChanged(bool value);
    void isStartingChanged(bool value);
    void isDrainingChanged(bool value);
    void fileURLChanged();
    // The note file now holds the transcript as it is.
    void noteWritten();
    // The note at `original` was changed elsewhere; this session's version went to `copy`.
    void noteConflict(const QString& original, const QString& copy);
    // A save failed and the file holds the last good save (or nothing was made): `message` says
    // so for people ("The disk is full: …"). At the stop it also says that the audio is kept for
    // the recovery at the next launch. The next good save is `noteWritten`.
    void noteNotWritten(const QString& message);
    void noAudioDetectedChanged(bool value);
    void isTaggingRemoteSpeakersChanged(bool value);

private:
    // The capture threads' way to the pipeline: cleared before the pipeline goes.
    struct AudioRoute {
        std::mutex lock;
        ChunkedTranscriptionPipeline* pipeline = nullptr;
        MeetingAudioSpool* spool = nullptr;
    };

    struct SavedChunkRecord {
        QString url;
        AudioStreamSource source;
        int chunkIndex;
    };

    void setIsActive(bool value);
    void setIsStarting(bool value);
    void setIsDraining(bool value);
    void setNoAudioDetected(bool value);
    void setIsTaggingRemoteSpeakers(bool value);

    void finishStart();
    void captureStarted(const std::optional<StartResult>& result, std::shared_ptr<QPromise<StartResult>> promise);
    void handleAudio(const TaggedAudioChunk& chunk);
    void handleSegment(const ChunkedTranscriptResult& result);
    void noAudioCheck();
    // Saves the note; false when the write failed.
    bool autoSave();
    void reportNoteNotWritten();
    void updateAudioSpoolRecord();
    void beginAudioSpool();
    void reportAudioNotSaved(const QString& why);
    QFuture<void> requestStop(bool withTagging);
    void drain(bool withTagging);
    void afterCaptureStop();
    void afterPipelineStop();
    void afterTagging();
    void finishDrain();
    // Resolves the tagging step (once); `tagged` is the tagger's answer.
    void applyRemoteSpeakerTaggingIfAvailable();
    void finishTagging(const std::optional<SpeakerTaggedTranscript>& tagged);
    void abandonTagging();
    void writeConsoleLine(const QString& line) const;
    void writeSensitiveLine(const QString& line) const;

    // Title and attendees.
    struct TitleCandidate {
        RunningApplicationsService::RunningApplication application;
        QString name;
    };
    std::shared_ptr<RunningApplicationsService> runningApplicationsService() const;
    void scheduleTitleRefreshes();
    void populateFromCalendar();
    void applyCurrentCalendarEvent(const std::optional<CalendarEvent>& event);
    void autoUpdateTitleFromDetectedMeetingApp();
    void applyWindowTitle(const std::optional<std::pair<QString, QString>>& titleAndSource);
    void captureAttendees(std::function<void()> done = {});
    void applyWindowText(const std::optional<QString>& text);
    void continueDetect(const std::optional<RunningApplicationsService::RunningApplication>& application);
    void finishDetect();
    static QList<TitleCandidate> titleCandidates(RunningApplicationsService& service,
        const std::optional<QString>& detectedName, const std::optional<QString>& detectedBundleIdentifier);
    static std::optional<RunningApplicationsService::RunningApplication> firstRunning(
        RunningApplicationsService& service, const QString& bundleIdentifier);
    static std::optional<RunningApplicationsService::RunningApplication> detectTarget(
        RunningApplicationsService& service, const std::optional<QString>& detectedBundleIdentifier);

    std::shared_ptr<MeetingTranscript> transcript_;
    std::shared_ptr<MeetingAudioCapturing> capture_;
    std::unique_ptr<ChunkedTranscriptionPipeline> pipeline_;
    std::shared_ptr<AudioRoute> audioRoute_ = std::make_shared<AudioRoute>();
    std::optional<QString> audioSpoolRoot_;
    std::unique_ptr<MeetingAudioSpool> audioSpool_;
    SpeechTranscriber* transcriber_;
    QString saveDirectory_;
    std::optional<QString> detectedMeetingAppName_;
    std::optional<QString> detectedMeetingBundleIdentifier_;
    RemoteSpeakerTagger remoteSpeakerTagger_;
    CaptureStartOverride captureStartOverride_;
    PipelineFactory pipelineFactory_;
    std::shared_ptr<MeetingTimerSource> timers_;
    std::function<QDateTime()> clock_;
    std::function<void(const QString&)> consoleLine_;
    std::shared_ptr<RunningApplicationsService> runningApplications_;
    MeetingCalendarSource calendar_;
    std::shared_ptr<FrontmostWindowOCRService> windowTextService_;
    DebugLogger sensitiveLogger_;
    bool hasAutoUpdatedTitle_ = false;
    bool skipCalendarAutoMatch_ = false;
    std::shared_ptr<MeetingTimerSource::Timer> silenceCheckTimer_;
    std::shared_ptr<MeetingTimerSource::Timer> meetingEndCheckTimer_;
    QList<SavedChunkRecord> savedChunkRecords_;
    // read on the capture threads, written on the main thread
    std::shared_ptr<std::atomic<bool>> hasReceivedAudio_ = std::make_shared<std::atomic<bool>>(false);
    QString originalName_;
    int inactiveMeetingPollCount_ = 0;
    // What one end check saw of the meeting's application.
    enum class MeetingEndReading { unreadable, gone, active, inactive };
    static MeetingEndReading readMeetingEnd(
        RunningApplicationsService& service, const QString& bundleIdentifier, const QString& appName);
    void applyMeetingEndReading(MeetingEndReading reading);
    bool meetingEndReadRunning_ = false;
    QList<std::function<void()>> startWaiters_;
    QList<std::function<void()>> stopWaiters_;
    bool stopRequested_ = false;

    bool isActive_ = false;
    bool isStarting_ = false;
    bool isDraining_ = false;
    std::optional<QString> fileURL_;
    std::optional<FileVersion> noteVersion_;
    // Why the last save failed, for people ("The disk is full: “x.md” was not saved").
    QString lastSaveError_;
    bool noAudioDetected_ = false;
    bool isTaggingRemoteSpeakers_ = false;

    // the capture started at some point: only then is there a note to write at the end
    bool captureHasStarted_ = false;
    // the running drain tags the far side's speakers
    bool drainTags_ = true;
    // the running drain's tagging step is still open
    bool taggingPending_ = false;
    // counts tagging steps, so an abandoned tagger's late answer is ignored
    int taggingGeneration_ = 0;
    // the stop wrote its final note
    bool finalSaveDone_ = false;
    // the quitting app gave the drain up (abandonDrain)
    bool drainAbandoned_ = false;
};
