/*
 * Records one meeting and keeps its note on disk, from opening the audio capture to the last save.
 * Starting builds the chunk pipeline and, when a spool folder is configured, an audio spool, and
 * hooks both to the capture callback before the capture opens. Each transcribed segment is then
 * appended to one shared transcript, and the note is saved again. A stop drains in a fixed order:
 * capture, pipeline, optional speaker tagging, final save, removal of the meeting's folder, and
 * only then are the waiting futures finished. The audio callback reaches the pipeline and the
 * spool only through a locked route, which has to be cleared before either is destroyed.
 */
#include "Meeting/MeetingSession.h"

#include "Audio/AudioDiagnostics.h"
#include "Audio/DualStreamCapture.h"
#include "Meeting/MeetingAudioSpool.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/AppPaths.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GuardedFileWrite.h"
#include "Support/MainThread.h"
#include "Transcription/ChunkedTranscriptResult.h"
#include "Transcription/ChunkedTranscriptionPipeline.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

// Options left empty fall back to the real capture, run-loop timers, UTC clock and Google
// calendar. `originalName_` copies the name here because the body moves `meetingName` into the
// transcript afterwards.
MeetingSession::MeetingSession(
    QString meetingName, SpeechTranscriber* transcriber, QString saveDirectory, Options options, QObject* parent)
    : QObject(parent)
    , capture_(options.capture ? std::move(options.capture) : std::make_shared<DualStreamCapture>())
    , transcriber_(transcriber)
    , saveDirectory_(std::move(saveDirectory))
    , remoteSpeakerTagger_(std::move(options.remoteSpeakerTagger))
    , captureStartOverride_(std::move(options.captureStartOverride))
    , pipelineFactory_(std::move(options.pipelineFactory))
    , timers_(options.timers ? std::move(options.timers) : MeetingTimerSource::mainRunLoop())
    , clock_(options.clock ? std::move(options.clock)
                           : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
    , consoleLine_(std::move(options.consoleLine))
    , runningApplications_(std::move(options.runningApplications))
    , calendar_(options.calendar ? std::move(*options.calendar) : MeetingCalendarSource::googleCalendar())
    , windowTextService_(std::move(options.windowTextService))
    , sensitiveLogger_(std::move(options.sensitiveLogger))
    , originalName_(meetingName)
{
    // The session identity made here also names the chunk folder, so the transcript has to exist
    // before `chunkDirectory()` or `meetingDirectory()` is called.
    transcript_ = std::make_shared<MeetingTranscript>(std::move(meetingName), clock_(), QUuid::createUuid());
    audioSpoolRoot_ = std::move(options.audioSpoolRoot);
    if (options.detectedMeeting) {
        detectedMeetingAppName_ = options.detectedMeeting->appName;
        detectedMeetingBundleIdentifier_ = options.detectedMeeting->bundleIdentifier;
    }
    // The factory runs only in `start()`, and the default one dereferences `transcriber` then, so
    // without a factory of its own the caller must pass a non-null transcriber that is still alive
    // at that point.
    if (!pipelineFactory_) {
        pipelineFactory_ = [transcriber](const QString& directory, double interval) {
            return std::make_unique<ChunkedTranscriptionPipeline>(*transcriber, directory, interval);
        };
    }
}

// The capture callback shares ownership of the route and may outlive the session. Clearing the
// pointers under the lock waits for a chunk being appended and makes later chunks do nothing,
// before the pipeline and spool are destroyed.
MeetingSession::~MeetingSession()
{
    {
        std::lock_guard lock(audioRoute_->lock);
        audioRoute_->pipeline = nullptr;
        audioRoute_->spool = nullptr;
    }
    // a spool let go without finish() keeps its folder: the meeting is recovered at the next launch
    audioSpool_.reset();
    if (silenceCheckTimer_) {
        silenceCheckTimer_->invalidate();
    }
    if (meetingEndCheckTimer_) {
        meetingEndCheckTimer_->invalidate();
    }
}

QString MeetingSession::chunkDirectory() const
{
    return AppPaths::meetingChunkDirectory(transcript_->sessionID());
}

// The parent of the chunk folder, found from the path text alone: ".../meeting-x/chunks" gives
// ".../meeting-x". The final cleanup removes this whole folder.
QString MeetingSession::meetingDirectory() const
{
    return QFileInfo(chunkDirectory()).path();
}

// ---- Published state ----------------------------------------------------------------------

void MeetingSession::setIsActive(bool value)
{
    // The field changes before the signal, so a slot that reads it back sees the new value. An
    // equal value emits nothing, so callers need not check first; the setters below follow the
    // same pattern.
    if (isActive_ != value) {
        isActive_ = value;
        Q_EMIT isActiveChanged(value);
    }
}

void MeetingSession::setIsStarting(bool value)
{
    if (isStarting_ != value) {
        isStarting_ = value;
        Q_EMIT isStartingChanged(value);
    }
}

void MeetingSession::setIsDraining(bool value)
{
    if (isDraining_ != value) {
        isDraining_ = value;
        Q_EMIT isDrainingChanged(value);
    }
}

void MeetingSession::setNoAudioDetected(bool value)
{
    if (noAudioDetected_ != value) {
        noAudioDetected_ = value;
        Q_EMIT noAudioDetectedChanged(value);
    }
}

void MeetingSession::setIsTaggingRemoteSpeakers(bool value)
{
    if (isTaggingRemoteSpeakers_ != value) {
        isTaggingRemoteSpeakers_ = value;
        Q_EMIT isTaggingRemoteSpeakersChanged(value);
    }
}

void MeetingSession::writeConsoleLine(const QString& line) const
{
    if (consoleLine_) {
        consoleLine_(line);
    } else {
        AudioDiagnostics::write("MeetingSession", line);
    }
}

// ---- Start --------------------------------------------------------------------------------

QFuture<MeetingSession::StartResult> MeetingSession::start()
{
    // A call that may not start anything gets a finished future holding a success value, the same
    // as a real start. `stopRequested_` is set by a stop that came before any start, and it keeps
    // this session from recording afterwards.
    if (isActive_ || isDraining_ || isStarting_ || stopRequested_) {
        return QtFuture::makeReadyFuture(StartResult {});
    }
    // Set before any asynchronous step, so that a second start is turned away and a stop arriving
    // meanwhile is queued in `startWaiters_`.
    setIsStarting(true);
    auto promise = std::make_shared<QPromise<StartResult>>();
    promise->start();
    QFuture<StartResult> future = promise->future();

    // what a meeting that never finished left behind goes now
    const QString chunkRoot = QFileInfo(meetingDirectory()).path();
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    // The job gets copies of the path and the cutoff and touches nothing of the session, so it may
    // outlast it.
    BackgroundWork::pool()->start([chunkRoot, dayAgo] { removeStaleMeetingFolders(chunkRoot, dayAgo); });

    pipeline_ = pipelineFactory_(chunkDirectory(), chunkInterval);
    QPointer<MeetingSession> weak(this);
    // Handed straight to `handleSegment`, which changes the transcript without a lock, so the
    // pipeline must deliver its segments on the session's thread. Saved chunks below are posted to
    // the main thread instead.
    pipeline_->onSegmentTranscribed = [weak](const ChunkedTranscriptResult& result) {
        if (weak) {
            weak->handleSegment(result);
        }
    };
    pipeline_->onChunkSaved = [weak](const QString& path, AudioStreamSource source) {
        MainThread::post(weak, [path, source](MeetingSession& session) { session.recordSavedChunk(path, source); });
    };
    // The spool must exist before the route is filled and the capture opens, or the first chunks
    // would be missing from the audio kept for recovery.
    beginAudioSpool();
    {
        std::lock_guard lock(audioRoute_->lock);
        audioRoute_->pipeline = pipeline_.get();
        audioRoute_->spool = audioSpool_.get();
    }
    // The callback holds the route and the heard flag by shared ownership and the session only
    // weakly, so a late chunk never reaches into a destroyed session. The lock stays held during
    // both appends: once another thread has cleared the pointers under it, no append is still
    // using them.
    capture_->onAudioChunk = [route = audioRoute_, heard = hasReceivedAudio_, weak](const TaggedAudioChunk& chunk) {
        {
            std::lock_guard lock(route->lock);
            if (route->spool) {
                route->spool->append(chunk.source, chunk.samples);
            }
            if (route->pipeline) {
                route->pipeline->appendAudio(chunk);
            }
        }
        // After the first loud chunk the level is no longer computed. The flag is set in the
        // posted step, so several loud chunks may post before it shows; repeating that step
        // changes nothing.
        if (heard->load()) {
            return;
        }
        if (rootMeanSquare(chunk.samples) > loudnessThreshold) {
            MainThread::post(weak, [](MeetingSession& session) {
                session.hasReceivedAudio_->store(true);
                session.setNoAudioDetected(false);
                if (session.silenceCheckTimer_) {
                    session.silenceCheckTimer_->invalidate();
                }
            });
        }
    };

    QFuture<StartResult> captureStart = captureStartOverride_ ? captureStartOverride_() : capture_->start();
    // The promise travels with the callback by shared pointer, because `start()` returns long
    // before the capture may have answered.
    FutureCallback::whenFinished(captureStart, this, [this, promise](const QFuture<StartResult>& finished) {
        captureStarted(FutureCallback::resultOf(finished), promise);
    });
    return future;
}

// An empty `result` means the capture's future ended without a value and is reported as a platform
// error. On failure `pipeline_` stays set, so a stop still runs the full drain: it writes no note,
// since `captureHasStarted_` is false, but finishes the spool and removes the meeting's folder.
void MeetingSession::captureStarted(
    const std::optional<StartResult>& result, std::shared_ptr<QPromise<StartResult>> promise)
{
    if (!result || !*result) {
        finishStart();
        promise->addResult(result ? *result
                                  : StartResult(std::unexpected(AudioStartError(AudioStartError::Platform {
                                      QStringLiteral("The meeting capture did not start.") }))));
        promise->finish();
        return;
    }
    // Remembers for the final save that there was a recording; `isActive_` cannot serve, as it is
    // already false while draining.
    captureHasStarted_ = true;
    pipeline_->start();
    setIsActive(true);
    // Creates the note right away, before any segment, so that the file and the spool's record of
    // it exist from the beginning.
    autoSave();
    QPointer<MeetingSession> weak(this);
    silenceCheckTimer_ = timers_->schedule(std::chrono::seconds(10), false, this, [weak] {
        if (weak) {
            weak->noAudioCheck();
        }
    });
    MainThread::post(weak, [](MeetingSession& session) { session.populateFromCalendar(); });
    scheduleTitleRefreshes();
    startMeetingEndMonitorIfNeeded();
    writeConsoleLine(QStringLiteral("started '") + transcript_->meetingName() + QStringLiteral("'"));
    // Stops queued during the start begin draining here, before the caller's future has its
    // result. The caller may therefore receive a successful start for a session that is already
    // draining.
    finishStart();
    promise->addResult(StartResult {});
    promise->finish();
}

void MeetingSession::finishStart()
{
    setIsStarting(false);
    // The list is taken out before it is run, so a waiter that adds another one does not change
    // the list being walked.
    const auto waiters = std::exchange(startWaiters_, {});
    for (const auto& resume : waiters) {
        resume();
    }
}

// Square root of the mean square: samples 0.5 and -0.5 give a mean of 0.25 and a level of 0.5. An
// empty chunk is divided by 1 instead of 0 and counts as silence.
float MeetingSession::rootMeanSquare(const std::vector<float>& samples)
{
    float sum = 0.0f;
    for (float x : samples) {
        sum += x * x;
    }
    return std::sqrt(sum / float(std::max<std::size_t>(samples.size(), 1)));
}

void MeetingSession::noAudioCheck()
{
    // The meeting may have been stopped before the timer fires, in which case no warning is due. A
    // warning that was raised is taken back by the first loud chunk.
    if (isActive_ && !hasReceivedAudio_->load()) {
        setNoAudioDetected(true);
        writeConsoleLine(QStringLiteral("no audio detected after 10 seconds"));
    }
}

// Microphone audio is labelled as the user and any other source as remote. `isActive_` is
// deliberately not a condition, since the last segments arrive while the stop is draining and
// belong in the note too.
void MeetingSession::handleSegment(const ChunkedTranscriptResult& result)
{
    if (drainAbandoned_) {
        return;
    }
    const SpeakerLabel speaker = result.source == AudioStreamSource::mic ? SpeakerLabel::me() : SpeakerLabel::remote();
    transcript_->appendSegment(TranscriptSegment::make(speaker, result.startTime, result.endTime, result.text));
    autoSave();
}

void MeetingSession::setFileURL(const std::optional<QString>& value)
{
    // Only the path changes. `noteVersion_` stays as it was, which fits a note that was renamed
    // with its content unchanged.
    if (fileURL_ != value) {
        fileURL_ = value;
        Q_EMIT fileURLChanged();
    }
}

// Writes the whole transcript and returns true once a note on disk holds it. With a known file and
// version the write is guarded, and a file changed elsewhere leads to a conflict copy; otherwise
// the writer creates or writes the note. On failure `lastSaveError_` says why, and the next
// segment tries again.
bool MeetingSession::autoSave()
{
    if (fileURL_ && noteVersion_) {
        const QByteArray data = MeetingMarkdownWriter::renderMarkdown(*transcript_).toUtf8();
        const auto written = GuardedFileWrite::replace(*fileURL_, data, *noteVersion_);
        if (written) {
            // The version just written becomes the one to compare with next time; with the old
            // one, the session would take its own save for a change by another program.
            noteVersion_ = *written;
            Q_EMIT noteWritten();
            updateAudioSpoolRecord();
            return true;
        }
        if (const auto* failed = std::get_if<GuardedFileWrite::Failed>(&written.error())) {
            writeConsoleLine(QStringLiteral("failed to save transcript — ") + failed->message);
            lastSaveError_ = GuardedFileWrite::notSaved(*fileURL_, failed->message);
            reportNoteNotWritten();
            return false;
        }
        // Changed elsewhere: that file stays as it is and the recording goes on beside it.
        const QString original = *fileURL_;
        const auto copy = GuardedFileWrite::writeConflictCopy(original, data, clock_());
        if (!copy) {
            writeConsoleLine(QStringLiteral("failed to save transcript — ") + copy.error());
            lastSaveError_ = GuardedFileWrite::notSaved(original, copy.error());
            reportNoteNotWritten();
            return false;
        }
        // The copy becomes the session's note, path and version together, so later saves go to it
        // and leave the original alone.
        noteVersion_ = FileVersion::of(data);
        fileURL_ = *copy;
        Q_EMIT fileURLChanged();
        writeConsoleLine(QStringLiteral("note changed in another program; transcript continues in ") + *copy);
        Q_EMIT noteConflict(original, *copy);
        Q_EMIT noteWritten();
        updateAudioSpoolRecord();
        return true;
    }
    const auto written = MeetingMarkdownWriter::write(*transcript_, saveDirectory_, fileURL_);
    if (!written) {
        writeConsoleLine(QStringLiteral("failed to save transcript — ") + written.error());
        lastSaveError_ = written.error();
        reportNoteNotWritten();
        return false;
    }
    // `write` returns only the path, so the text is rendered a second time. Nothing changes the
    // transcript between the two calls, so the version matches what was written.
    noteVersion_ = FileVersion::of(MeetingMarkdownWriter::renderMarkdown(*transcript_).toUtf8());
    if (!fileURL_) {
        fileURL_ = *written;
        Q_EMIT fileURLChanged();
        writeConsoleLine(QStringLiteral("transcript file created at ") + *written);
    }
    Q_EMIT noteWritten();
    updateAudioSpoolRecord();
    return true;
}

// While recording, a failed save is said at once; the stop says it in its own words.
void MeetingSession::reportNoteNotWritten()
{
    if (isActive_) {
        // The error texts must come without a final full stop, as one is added here: "disk full:
        // “a.md” was not saved" becomes "… was not saved. The recording goes on."
        Q_EMIT noteNotWritten(lastSaveError_ + QStringLiteral(". The recording goes on."));
    }
}

// The spool's record follows the note's name and file, for a recovery after a crash.
void MeetingSession::updateAudioSpoolRecord()
{
    if (audioSpool_) {
        audioSpool_->update(transcript_->meetingName(), fileURL_);
    }
}

std::optional<QString> MeetingSession::audioSpoolFolder() const
{
    return audioSpool_ ? std::optional<QString>(audioSpool_->path()) : std::nullopt;
}

// Does nothing without a spool folder or when a spool already exists. If the spool cannot be
// created, `audioSpool_` stays null and the meeting is recorded without kept audio, after the user
// has been told.
void MeetingSession::beginAudioSpool()
{
    if (!audioSpoolRoot_ || audioSpool_) {
        return;
    }
    QPointer<MeetingSession> weak(this);
    // `fileURL_` may still be empty at this point; the first successful `autoSave` fills it in
    // through `updateAudioSpoolRecord`.
    const MeetingAudioSpool::Record record { transcript_->sessionID(), transcript_->meetingName(),
        transcript_->startDate(), saveDirectory_, fileURL_ };
    auto spool = MeetingAudioSpool::begin(*audioSpoolRoot_, record, [weak](const QString& why) {
        MainThread::post(weak, [why](MeetingSession& session) { session.reportAudioNotSaved(why); });
    });
    if (!spool) {
        reportAudioNotSaved(spool.error());
        return;
    }
    audioSpool_ = std::move(*spool);
}

void MeetingSession::reportAudioNotSaved(const QString& why)
{
    const QString message = QStringLiteral("The meeting's audio could not be saved to disk (") + why
        + QStringLiteral("). The recording goes on, but if the app ends before the meeting is stopped, the audio "
                         "recorded since then is lost. Free some disk space.");
    writeConsoleLine(QStringLiteral("audio not saved — ") + why);
    if (onAudioNotSaved) {
        onAudioNotSaved(*this, message);
    }
}

// ---- Stop ---------------------------------------------------------------------------------

QFuture<void> MeetingSession::stop()
{
    return requestStop(true);
}

QFuture<void> MeetingSession::stopWithoutTagging()
{
    return requestStop(false);
}

// The future finishes when the whole stop is over, not when the capture ends. A running drain is
// joined, a stop during the start is queued, and otherwise a drain begins.
QFuture<void> MeetingSession::requestStop(bool withTagging)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    auto resume = [promise] { promise->finish(); };

    if (isDraining_) {
        stopWaiters_ << resume;
        // A later stop can only take tagging away: one without tagging cuts short the tagging of a
        // drain already under way, while one with tagging does not bring it back.
        if (!withTagging) {
            drainTags_ = false;
            abandonTagging();
        }
        return future;
    }
    // Nothing was ever started, so there is nothing to drain. The flag makes a later `start()` do
    // nothing.
    if (!isActive_ && !isStarting_ && !pipeline_) {
        stopRequested_ = true;
        resume();
        return future;
    }
    if (isStarting_) {
        // Runs from `finishStart`, when the outcome of the start is known. With two stops queued,
        // the first begins the drain and the second finds `isDraining_` set and joins it.
        startWaiters_ << [this, resume, withTagging] {
            if (isDraining_) {
                // another stop drains already: this one ends with it
                stopWaiters_ << resume;
                if (!withTagging) {
                    drainTags_ = false;
                    abandonTagging();
                }
                return;
            }
            if (!isActive_ && !pipeline_) {
                resume();
                return;
            }
            stopWaiters_ << resume;
            drain(withTagging);
        };
        return future;
    }
    // The waiter is registered before the drain starts, because `finishDrain` resumes only those
    // in the list at that time.
    stopWaiters_ << resume;
    drain(withTagging);
    return future;
}

void MeetingSession::drain(bool withTagging)
{
    drainTags_ = withTagging;
    // Draining is set before active is cleared, so observers never see an idle session in between,
    // and a `start()` called from a slot is refused.
    setIsDraining(true);
    setIsActive(false);
    FutureCallback::whenFinished(
        capture_->stop(), this, [this](const QFuture<MeetingAudioBuffers>&) { afterCaptureStop(); });
}

void MeetingSession::afterCaptureStop()
{
    if (drainAbandoned_) {
        return;
    }
    if (!pipeline_) {
        afterPipelineStop();
        return;
    }
    // The pipeline is stopped only after the capture has ended, so that the last audio is already
    // in it and gets transcribed.
    FutureCallback::whenFinished(pipeline_->stop(), this, [this](const QFuture<void>&) { afterPipelineStop(); });
}

void MeetingSession::afterPipelineStop()
{
    if (drainAbandoned_) {
        return;
    }
    if (drainTags_) {
        // The final save and the waiters hang on `afterTagging`, so the tagging path has to arrive
        // there whether or not it finds speakers.
        applyRemoteSpeakerTaggingIfAvailable();
    } else {
        afterTagging();
    }
}

void MeetingSession::afterTagging()
{
    if (drainAbandoned_) {
        return;
    }
    // From here on `abandonDrain` and `noteRestWillFollow` do nothing, so neither can undo the
    // final note or its cleanup.
    finalSaveDone_ = true;
    transcript_->restOfTranscriptPending = false;
    transcript_->setEndDate(clock_());
    // A capture that never started must not leave an empty note, so the save is skipped and
    // `saved` is false without there being an error to report.
    const bool saved = captureHasStarted_ && autoSave();
    // the audio kept on disk goes once the note holds the whole meeting; a note that could not
    // be written leaves it for the recovery at the next launch
    {
        std::lock_guard lock(audioRoute_->lock);
        audioRoute_->spool = nullptr;
    }
    // Ownership leaves the session here and is shared with the pool job, whose callable must be
    // copyable.
    std::shared_ptr<MeetingAudioSpool> spool(std::move(audioSpool_));
    if (!saved && captureHasStarted_) {
        QString said
            = QStringLiteral("The meeting\u2019s note could not be written (") + lastSaveError_ + QStringLiteral(").");
        if (spool) {
            writeConsoleLine(QStringLiteral("the meeting's audio stays in ") + spool->path()
                + QStringLiteral(" for the next launch"));
            // Letting go of the spool now keeps the job below from calling `finish()` on it, which
            // is how the audio survives a failed save. After a good save, or when the capture
            // never started, the job does finish it.
            spool.reset();
            said += QStringLiteral(" Its audio is kept and goes into the note at the next launch.");
        }
        Q_EMIT noteNotWritten(said);
    }
    if (silenceCheckTimer_) {
        silenceCheckTimer_->invalidate();
        silenceCheckTimer_.reset();
    }
    if (meetingEndCheckTimer_) {
        meetingEndCheckTimer_->invalidate();
        meetingEndCheckTimer_.reset();
    }
    inactiveMeetingPollCount_ = 0;
    writeConsoleLine(QStringLiteral("stopped '") + transcript_->meetingName() + QStringLiteral("' — ")
        + QString::number(transcript_->segments().size()) + QStringLiteral(" segments, ")
        + transcript_->formattedDuration());

    // the chunk audio has served its purpose: the meeting's folder goes before the stop is done
    const QString folder = meetingDirectory();
    QPointer<MeetingSession> weak(this);
    // Folder removal may take long, so it runs off the main thread. `finishDrain` is posted only
    // after it, so whoever waits for the stop finds the meeting's folder already dealt with.
    BackgroundWork::pool()->start([folder, weak, spool] {
        if (spool) {
            spool->finish();
        }
        QDir(folder).removeRecursively();
        MainThread::post(weak, [](MeetingSession& session) { session.finishDrain(); });
    });
}

// Saves a provisional note that says more will follow, for an app that may end during the drain.
// If the drain completes after all, `afterTagging` clears the mark and replaces the end time.
void MeetingSession::noteRestWillFollow()
{
    if (!captureHasStarted_ || finalSaveDone_ || drainAbandoned_) {
        return;
    }
    transcript_->restOfTranscriptPending = true;
    transcript_->setEndDate(clock_());
    autoSave();
}

// Gives up a running start or drain before its final save. The later steps of the drain check
// `drainAbandoned_` and return, so callbacks still on their way neither save the note nor finish
// the spool.
void MeetingSession::abandonDrain()
{
    if (finalSaveDone_ || drainAbandoned_ || !(isDraining_ || isStarting_)) {
        return;
    }
    drainAbandoned_ = true;
    {
        // Must come before the pipeline is destroyed below, as the capture may still be delivering
        // chunks.
        std::lock_guard lock(audioRoute_->lock);
        audioRoute_->pipeline = nullptr;
        audioRoute_->spool = nullptr;
    }
    // its queued chunks end unheard and a transcription still running is no longer waited for, so
    // that nothing reaches the speech engine while the app takes it down
    pipeline_.reset();
    if (audioSpool_) {
        // the kept audio goes to disk whole; the spool stays for the next launch
        audioSpool_->flush();
        writeConsoleLine(QStringLiteral("the app ended before the rest of '") + transcript_->meetingName()
            + QStringLiteral("' was transcribed; its audio stays in ") + audioSpool_->path()
            + QStringLiteral(" for the next launch"));
    }
    // for its waiters the stop is over
    finishDrain();
}

void MeetingSession::finishDrain()
{
    // Cleared before the waiters run, so that code resumed by a finished stop finds the session no
    // longer draining.
    setIsDraining(false);
    const auto waiters = std::exchange(stopWaiters_, {});
    for (const auto& resume : waiters) {
        resume();
    }
}

void MeetingSession::removeStaleMeetingFolders(const QString& chunkRoot, const QDateTime& olderThan)
{
    const QDir root(chunkRoot);
    const auto folders
        = root.entryInfoList({ QStringLiteral("meeting-*") }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        // Removing recursively through a link would delete the contents of the folder it points
        // to.
        if (folder.isSymLink()) {
            continue;
        }
        // the chunk folder changes with every chunk; the meeting folder only when it is made
        QDateTime lastChange = folder.lastModified().toUTC();
        const QFileInfo chunks(folder.absoluteFilePath() + QStringLiteral("/chunks"));
        if (chunks.exists()) {
            // The later of the two times counts. With a cutoff 24 hours ago, a meeting folder made
            // 30 hours ago whose chunk folder changed an hour ago is kept, so a very long
            // recording does not lose its chunks to another session's start.
            lastChange = std::max(lastChange, chunks.lastModified().toUTC());
        }
        if (lastChange < olderThan) {
            QDir(folder.absoluteFilePath()).removeRecursively();
        }
    }
}
