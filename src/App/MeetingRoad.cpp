// The active meeting, the end of a meeting (the stop, the bookkeeping after the last save), the far
// side's speaker tagging handed to every session and the call detector's offers.
#include "App/MeetingRoad.h"

#include "App/AppSettings.h"
#include "App/AppWindows.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "Meeting/MeetingDetector.h"
#include "SaffelChat/SaffelChatSession.h"

#include "App/LabRoad.h"
#include "App/MeetingReviewRoad.h"
#include "App/WikiRoad.h"
#include "Support/LocalizedStandardOrder.h"

#include "Cleanup/TextCleanupManager.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingSummaryGenerator.h"
#include "Meeting/MeetingTranscript.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"
#include "Transcription/ModelManager.h"

#include <QPromise>

#include <algorithm>

// Holds at most one active session and ties the hold on the speech engine to it; one setter
// changes both between its two signals. Ending a session stops it first and does the rest in the
// callback of that stop, while the finish is remembered per session so that repeated requests
// share one future. Speaker tagging chains two asynchronous steps, the tagging and the profile
// resolution, then swaps placeholder names for numbered ones and writes them into the segments.
// Callbacks handed to the detector, the chat prompt and the sessions hold the road through a
// QPointer, because they may be called after it is gone.
MeetingRoad::MeetingRoad(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
}

MeetingRoad::~MeetingRoad()
{
    // Sessions that end with the road end while its members are all still there (a session going
    // away removes itself from meetingFinishes_).
    meetingTranscriptWindowController_.reset();
    // Members are destroyed in reverse order of declaration, so meetingFinishes_ would go before
    // activeMeetingSession_. Without this reset, a session dying with the road would run its
    // destroyed handler on a hash that no longer exists.
    activeMeetingSession_.reset();
}

void MeetingRoad::log(const QString& message)
{
    services_.debugLogStore->record(DebugLogCategory::model, message);
}

void MeetingRoad::setActiveMeetingSession(std::shared_ptr<MeetingSession> session)
{
    // Setting the same session again, or null when there is none, sends no signals and takes no
    // new hold.
    if (activeMeetingSession_ == session) {
        return;
    }
    Q_EMIT objectWillChange();
    activeMeetingSession_ = std::move(session);
    // The new hold is taken before the assignment drops the old one, so going straight from one
    // meeting to another leaves no gap. Without a session the null pointer releases the hold.
    meetingEngineHold_ = activeMeetingSession_ ? services_.modelManager->keepReadyForTranscription() : nullptr;
    Q_EMIT activeMeetingSessionChanged();
}

void MeetingRoad::setupMeetingDetector()
{
    if (services_.settings->meetingTranscriptEnabled() && services_.settings->meetingAutoDetectEnabled()) {
        services_.meetingDetector->onMeetingDetected = [weak = QPointer<MeetingRoad>(this)](
                                                           const DetectedMeeting& meeting) {
            // Checked at each detection, not at setup, since a meeting may have become active
            // since then. The detector is shared and may outlive the road, hence the weak pointer.
            if (!weak || weak->activeMeetingSession_) {
                return;
            }
            SaffelChatSession& chat = weak->services_.saffelChatSession();
            // The user may accept much later, so the road is checked again and the detection is
            // held by value. The video flag is passed on as the request to skip consent.
            chat.showMeetingPrompt(meeting, [weak, meeting] {
                if (weak) {
                    weak->startMeetingTranscription(meeting.suggestedName, meeting.isVideo, meeting.sourceURL, meeting);
                }
            });
            weak->services_.windows->showSaffelChat(chat);
        };
        services_.meetingDetector->start();
    } else {
        services_.meetingDetector->stop();
    }
}

void MeetingRoad::refreshMeetingTranscriptWindowPresentation()
{
    if (meetingTranscriptWindowController_) {
        meetingTranscriptWindowController_->refreshPresentation();
    }
}

// ---- Ending -----------------------------------------------------------------------------------

void MeetingRoad::stopMeetingTranscription()
{
    if (!activeMeetingSession_) {
        return;
    }
    // The session is captured now, so the later turn finishes the meeting that was active when the
    // stop was asked for, even if another has taken the slot meanwhile. Two quick requests post
    // two turns, and the second joins the first finish.
    MainThread::post(QPointer<MeetingRoad>(this), [session = activeMeetingSession_](MeetingRoad& app) {
        app.finishMeetingSession(session, QStringLiteral("Meeting transcription stopped"));
    });
}

QFuture<void> MeetingRoad::finishMeetingSession(std::shared_ptr<MeetingSession> session, const QString& logPrefix)
{
    if (const auto running = meetingFinishes_.constFind(session.get()); running != meetingFinishes_.constEnd()) {
        return *running; // already being finished: this request ends with it
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // Entered before stop() is called, so a request arriving during that call already finds it.
    // The key is an address, which is why the entry must go when the session is destroyed: a new
    // session at the same address would otherwise find the old finished future and never be
    // stopped.
    meetingFinishes_.insert(session.get(), result);
    // The callback owns a share of the session, which keeps its transcript and file path readable
    // after the active slot is cleared.
    FutureCallback::whenFinished(session->stop(), this, [this, session, logPrefix, done](const QFuture<void>&) {
        // Another meeting may have become active while this one was stopping; clearing the slot
        // unconditionally would drop that one and its engine hold.
        if (activeMeetingSession_ == session) {
            setActiveMeetingSession(nullptr);
        }
        // When the app is quitting, only the bookkeeping is skipped: the slot is still cleared and
        // the future still finishes.
        if (!services_.isTerminating()) {
            log(logPrefix + QStringLiteral(": ") + session->transcript().meetingName());
            const std::optional<QString> file = session->fileURL();
            Q_EMIT Notifications::instance().meetingRecordingStopped(file ? QVariant(*file) : QVariant());
            if (file) {
                services_.wiki->triggerIndexUpdates(*file);
            }
        }
        done->finish();
    });
    // the entry stays while the session lives: a later request finds the finished future
    connect(session.get(), &QObject::destroyed, this, [this, key = session.get()] { meetingFinishes_.remove(key); });
    return result;
}

std::function<QFuture<std::optional<SpeakerTaggedTranscript>>(const QUuid&, const std::vector<float>&)>
MeetingRoad::remoteSpeakerTagger()
{
    return [weak = QPointer<MeetingRoad>(this)](const QUuid& sessionID, const std::vector<float>& samples) {
        if (!weak) {
            // With the road gone, the session gets the same empty answer as when tagging yields no
            // transcript, so it needs no separate case.
            return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscript>());
        }
        return weak->remoteSpeakerTaggedTranscript(sessionID, samples);
    };
}

QFuture<std::optional<SpeakerTaggedTranscript>> MeetingRoad::remoteSpeakerTaggedTranscript(
    const QUuid& sessionID, const std::vector<float>& audioBuffer)
{
    using Answer = std::optional<SpeakerTaggedTranscript>;
    // QPromise can only be moved, so it is shared to let the nested callbacks copy the answer
    // function. Each path through them must call it once, because it also finishes the promise.
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> result = promise->future();
    const auto answer = [promise](Answer value) {
        promise->addResult(std::move(value));
        promise->finish();
    };

    auto tagging = speakerTaggingOverride ? speakerTaggingOverride(audioBuffer)
                                          : services_.modelManager->transcribeWithSpeakerTagging(audioBuffer);
    // The samples are copied into the callback: the parameter is a reference that may not outlive
    // this call, and the profile resolution needs the same audio again.
    FutureCallback::whenFinished(tagging, this,
        [this, sessionID, audioBuffer, answer](
            const QFuture<std::optional<SpeakerTaggedTranscriptionResult>>& finished) {
            const auto tagged = FutureCallback::resultOf(finished).value_or(std::nullopt);
            // Covers both a tagging without a result and a result that carries no tagged
            // transcript.
            if (!tagged || !tagged->speakerTaggedTranscript) {
                return answer(std::nullopt);
            }
            const SpeakerTaggedTranscript transcript = *tagged->speakerTaggedTranscript;
            auto resolving = services_.lab->resolveTranscriptionLabSpeakerProfiles(
                sessionID, audioBuffer, tagged->diarizationSummary, transcript);
            FutureCallback::whenFinished(resolving, this,
                [this, transcript, answer](const QFuture<QList<TranscriptionLabSpeakerProfile>>& resolved) {
                    const auto profiles = postCallSpeakerProfiles(
                        FutureCallback::resultOf(resolved).value_or(QList<TranscriptionLabSpeakerProfile>()),
                        transcript);
                    // Renaming placeholders keeps the list's length, so empty means that the
                    // resolution failed or found nobody. The tagged transcript is still worth
                    // returning with the names it has.
                    if (profiles.isEmpty()) {
                        return answer(transcript);
                    }
                    // one profile per speaker is the resolver's promise; should one repeat, the first counts
                    QHash<QString, TranscriptionLabSpeakerProfile> bySpeaker;
                    for (const auto& profile : profiles) {
                        // QHash::insert replaces an existing value, so without this check the last
                        // repeat would win.
                        if (!bySpeaker.contains(profile.speakerID)) {
                            bySpeaker.insert(profile.speakerID, profile);
                        }
                    }
                    SpeakerTaggedTranscript named;
                    for (const auto& segment : transcript.segments) {
                        const auto found = bySpeaker.constFind(segment.speakerID);
                        // A speaker without a profile keeps the segment unchanged, so the result
                        // has the same segments in the same order.
                        if (found == bySpeaker.constEnd()) {
                            named.segments.append(segment);
                            continue;
                        }
                        const auto& old = segment.attribution;
                        // The profile supplies only the voice link and the name. Times, text,
                        // confidence, evidence duration and source describe the tagging and are
                        // carried over.
                        named.segments.append(SpeakerTaggedTranscript::Segment(segment.speakerID, segment.startTime,
                            segment.endTime, segment.text,
                            SpeakerTaggedTranscript::Attribution(segment.speakerID, found->recognizedVoiceID,
                                found->displayName, old.confidence, old.evidenceDuration, old.source)));
                    }
                    answer(named);
                });
        });
    return result;
}

QList<TranscriptionLabSpeakerProfile> MeetingRoad::postCallSpeakerProfiles(
    const QList<TranscriptionLabSpeakerProfile>& profiles, const SpeakerTaggedTranscript& tagged)
{
    // Numbers count all speakers in the transcript, not just the unnamed ones: if a speaker named
    // Ann talks first and an unnamed one second, the latter becomes "Speaker 2" although no
    // "Speaker 1" appears.
    const auto fallbackNames = MeetingReviewRoad::fallbackSpeakerDisplayNames(tagged);
    QList<TranscriptionLabSpeakerProfile> result;
    for (const auto& profile : profiles) {
        const auto fallback = fallbackNames.constFind(profile.speakerID);
        // A profile whose speaker has no segment in the transcript has no number to take and stays
        // as it is, placeholder or not.
        if (fallback == fallbackNames.constEnd()
            || !isPlaceholderSpeakerDisplayName(profile.displayName.trimmed(), profile.speakerID)) {
            result.append(profile);
            continue;
        }
        TranscriptionLabSpeakerProfile renamed = profile;
        // Stored as well as returned, because the speaker review finds profiles by display name:
        // the stored name and the one in the transcript have to agree.
        renamed.displayName = *fallback;
        (void)services_.transcriptionLabSpeakerProfileStore->upsert(
            renamed); // a failed store still names the transcript
        result.append(renamed);
    }
    return result;
}

bool MeetingRoad::isPlaceholderSpeakerDisplayName(const QString& trimmedName, const QString& speakerID)
{
    // The prefix ends in a space and the name arrives trimmed, so "Recognized Voice 3" is a
    // placeholder while a bare "Recognized Voice" counts as a real name. The comparisons are
    // case-sensitive.
    return trimmedName.isEmpty() || trimmedName == speakerID
        || trimmedName.startsWith(QLatin1String("Recognized Voice "));
}
