// The end of a meeting as the application object runs it: the stop, the bookkeeping after the
// last save, the far side's speaker tagging handed to every session, and the speaker review.
#include "App/AppState.h"

#include "App/LabRoad.h"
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

// ---- Ending -----------------------------------------------------------------------------------

void AppState::stopMeetingTranscription()
{
    if (!activeMeetingSession_) {
        return;
    }
    // The finish runs in a posted call. It holds the session that was active at the request, so a
    // change of activeMeetingSession_ before then cannot redirect the stop to another meeting.
    MainThread::post(QPointer<AppState>(this), [session = activeMeetingSession_](AppState& app) {
        app.finishMeetingSession(session, QStringLiteral("Meeting transcription stopped"));
    });
}

// Stops a session and does the bookkeeping once the stop is through. Requests for the same session
// share one future, so the bookkeeping runs once, with the first request's log prefix.
QFuture<void> AppState::finishMeetingSession(std::shared_ptr<MeetingSession> session, const QString& logPrefix)
{
    if (const auto running = meetingFinishes_.constFind(session.get()); running != meetingFinishes_.constEnd()) {
        return *running; // already being finished: this request ends with it
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // Registered before stop() is called, so a request that arrives while the stop is under way
    // finds this future and does not start a second stop.
    meetingFinishes_.insert(session.get(), result);
    // The callback holds the session, which keeps it alive until its name and file have been read
    // below.
    FutureCallback::whenFinished(session->stop(), this, [this, session, logPrefix, done](const QFuture<void>&) {
        // Another meeting may have become the active one while this one was stopping; that one
        // must stay.
        if (activeMeetingSession_ == session) {
            setActiveMeetingSession(nullptr);
        }
        // While the app is ending, the log line, the notification and the index update are left
        // out, but the future still finishes for whoever waits on it.
        if (!terminating_) {
            log(DebugLogCategory::model, logPrefix + QStringLiteral(": ") + session->transcript().meetingName());
            const std::optional<QString> file = session->fileURL();
            // A session without a file still announces its end, with an empty QVariant; only the
            // index update needs a file.
            Q_EMIT Notifications::instance().meetingRecordingStopped(file ? QVariant(*file) : QVariant());
            if (file) {
                wiki_->triggerIndexUpdates(*file);
            }
        }
        // Comes last, so a waiter sees the active session cleared and the bookkeeping started.
        done->finish();
    });
    // the entry stays while the session lives: a later request finds the finished future
    connect(session.get(), &QObject::destroyed, this, [this, key = session.get()] { meetingFinishes_.remove(key); });
    return result;
}

// The returned function may be called after the application object is gone, so it holds only a
// weak pointer and then answers at once with no transcript.
std::function<QFuture<std::optional<SpeakerTaggedTranscript>>(const QUuid&, const std::vector<float>&)>
AppState::remoteSpeakerTagger()
{
    return [weak = QPointer<AppState>(this)](const QUuid& sessionID, const std::vector<float>& samples) {
        if (!weak) {
            return QtFuture::makeReadyFuture(std::optional<SpeakerTaggedTranscript>());
        }
        return weak->remoteSpeakerTaggedTranscript(sessionID, samples);
    };
}

// Works in two asynchronous steps: the samples are tagged by speaker, then the speakers are
// matched to profiles whose names go into the segments. Without a tagged transcript the answer is
// empty; without profiles it is the tagged transcript as it came.
QFuture<std::optional<SpeakerTaggedTranscript>> AppState::remoteSpeakerTaggedTranscript(
    const QUuid& sessionID, const std::vector<float>& audioBuffer)
{
    using Answer = std::optional<SpeakerTaggedTranscript>;
    // QPromise can only be moved, while both callbacks need it, so they share it through a
    // pointer.
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    QFuture<Answer> result = promise->future();
    // Must run once on each path, since it also finishes the promise; that is why the branches
    // below return with it.
    const auto answer = [promise](Answer value) {
        promise->addResult(std::move(value));
        promise->finish();
    };

    // When set, the override replaces the model's tagging; the matching of speakers afterwards is
    // the same for both.
    auto tagging = speakerTaggingOverride ? speakerTaggingOverride(audioBuffer)
                                          : modelManager_->transcribeWithSpeakerTagging(audioBuffer);
    FutureCallback::whenFinished(tagging, this,
        [this, sessionID, audioBuffer, answer](
            const QFuture<std::optional<SpeakerTaggedTranscriptionResult>>& finished) {
            // A tagging that ended without a result is treated like one that found nothing.
            const auto tagged = FutureCallback::resultOf(finished).value_or(std::nullopt);
            if (!tagged || !tagged->speakerTaggedTranscript) {
                return answer(std::nullopt);
            }
            // Copied out because the second callback runs after this one has returned and `tagged`
            // is gone.
            const SpeakerTaggedTranscript transcript = *tagged->speakerTaggedTranscript;
            auto resolving = lab_->resolveTranscriptionLabSpeakerProfiles(
                sessionID, audioBuffer, tagged->diarizationSummary, transcript);
            FutureCallback::whenFinished(resolving, this,
                [this, transcript, answer](const QFuture<QList<TranscriptionLabSpeakerProfile>>& resolved) {
                    const auto profiles = postCallSpeakerProfiles(
                        FutureCallback::resultOf(resolved).value_or(QList<TranscriptionLabSpeakerProfile>()),
                        transcript);
                    // A failed matching also arrives here as an empty list, so it costs the names
                    // but not the transcript.
                    if (profiles.isEmpty()) {
                        return answer(transcript);
                    }
                    // one profile per speaker is the resolver's promise; should one repeat, the first counts
                    QHash<QString, TranscriptionLabSpeakerProfile> bySpeaker;
                    for (const auto& profile : profiles) {
                        // QHash::insert would overwrite an earlier entry, so the check is what
                        // lets the first profile win.
                        if (!bySpeaker.contains(profile.speakerID)) {
                            bySpeaker.insert(profile.speakerID, profile);
                        }
                    }
                    SpeakerTaggedTranscript named;
                    for (const auto& segment : transcript.segments) {
                        const auto found = bySpeaker.constFind(segment.speakerID);
                        // A speaker without a profile keeps the segment unchanged. Either way one
                        // segment is appended per input segment, so order and count stay the same.
                        if (found == bySpeaker.constEnd()) {
                            named.segments.append(segment);
                            continue;
                        }
                        // Only the voice ID and the display name come from the profile;
                        // confidence, evidence duration and source still describe the tagging.
                        const auto& old = segment.attribution;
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

// Gives profiles with a placeholder name a readable one and returns all of them in their order. If
// speaker "B" talks first and "A" second, a profile for "A" that is named "A" becomes "Speaker 2".
QList<TranscriptionLabSpeakerProfile> AppState::postCallSpeakerProfiles(
    const QList<TranscriptionLabSpeakerProfile>& profiles, const SpeakerTaggedTranscript& tagged)
{
    const auto fallbackNames = fallbackSpeakerDisplayNames(tagged);
    QList<TranscriptionLabSpeakerProfile> result;
    for (const auto& profile : profiles) {
        const auto fallback = fallbackNames.constFind(profile.speakerID);
        // Left as they are: a profile whose speaker has no segment here, and one that already has
        // a real name. Trimming serves only the test; the stored name is not altered.
        if (fallback == fallbackNames.constEnd()
            || !isPlaceholderSpeakerDisplayName(profile.displayName.trimmed(), profile.speakerID)) {
            result.append(profile);
            continue;
        }
        TranscriptionLabSpeakerProfile renamed = profile;
        // The new name is stored as well because the speaker review finds a profile by the display
        // name shown in the transcript.
        renamed.displayName = *fallback;
        (void)transcriptionLabSpeakerProfileStore_->upsert(renamed); // a failed store still names the transcript
        result.append(renamed);
    }
    return result;
}

// Expects a name already trimmed. The prefix ends in a space, so "Recognized Voice 3" is a
// placeholder, while "Recognized Voice" alone is not.
bool AppState::isPlaceholderSpeakerDisplayName(const QString& trimmedName, const QString& speakerID)
{
    return trimmedName.isEmpty() || trimmedName == speakerID
        || trimmedName.startsWith(QLatin1String("Recognized Voice "));
}

// ---- Speaker review -----------------------------------------------------------------------------

QHash<QString, QString> AppState::fallbackSpeakerDisplayNames(const SpeakerTaggedTranscript& tagged)
{
    // Numbers follow the order of first appearance, not the IDs: segments of B, A, B give B
    // "Speaker 1" and A "Speaker 2".
    QHash<QString, QString> names;
    for (const auto& segment : tagged.segments) {
        if (!names.contains(segment.speakerID)) {
            names.insert(segment.speakerID, QStringLiteral("Speaker ") + QString::number(names.size() + 1));
        }
    }
    return names;
}

// Counts grapheme clusters, so an accented letter or emoji is not cut in half. Text of 220
// clusters comes back whole; with 221 it is cut to 220, trimmed again so that no blank stands
// before the dots, and can reach 223 with them.
QString AppState::truncatedSpeakerEvidence(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (GraphemeClusters::count(trimmed) <= 220) {
        return trimmed;
    }
    return GraphemeClusters::prefix(trimmed, 220).trimmed() + QStringLiteral("...");
}

// Builds one row per display name in three passes: group the segments by name, sum up each group,
// then sort the rows. Nothing is stored or changed.
QList<MeetingSpeakerReviewItem> AppState::meetingSpeakerReviewItems(const MeetingTranscript& transcript) const
{
    // a damaged profile file only takes the profile data away from the rows
    const QList<TranscriptionLabSpeakerProfile> profiles
        = transcriptionLabSpeakerProfileStore_->loadProfiles(transcript.sessionID())
              .value_or(QList<TranscriptionLabSpeakerProfile>());

    struct Group {
        QString displayName;
        QList<qsizetype> positions; // in the transcript
    };
    QList<Group> groups;
    const auto& segments = transcript.segments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const auto& speaker = segments.at(i).speaker;
        // The user's own speech and segments without a usable name get no row.
        if (speaker.isMe() || !speaker.name() || speaker.name()->trimmed().isEmpty()) {
            continue;
        }
        const QString name = *speaker.name();
        auto group
            = std::find_if(groups.begin(), groups.end(), [&name](const Group& g) { return g.displayName == name; });
        if (group == groups.end()) {
            groups.append(Group { name, {} });
            // Appending can move the list's storage, which invalidates the old iterator, so it is
            // taken anew.
            group = groups.end() - 1;
        }
        group->positions.append(i);
    }

    struct Row {
        MeetingSpeakerReviewItem item;
        double firstStart;
        qsizetype firstPosition;
    };
    QList<Row> rows;
    for (Group& group : groups) {
        // From here the first position is the speaker's earliest segment; a group is made only
        // together with a position, so first() is valid. Equal start times keep transcript order.
        std::stable_sort(group.positions.begin(), group.positions.end(),
            [&segments](qsizetype a, qsizetype b) { return segments.at(a).startTime < segments.at(b).startTime; });
        const TranscriptSegment& first = segments.at(group.positions.first());
        QStringList texts;
        // A speaker with five segments is shown by the earliest three, one with a single segment
        // by that one.
        for (qsizetype k = 0; k < std::min<qsizetype>(3, group.positions.size()); ++k) {
            texts << segments.at(group.positions.at(k)).text;
        }
        MeetingSpeakerReviewItem item;
        item.id = group.displayName;
        item.displayName = group.displayName;
        item.segmentCount = group.positions.size();
        item.firstTimestamp = first.formattedTimestamp();
        item.sampleText = truncatedSpeakerEvidence(texts.join(u' ').trimmed());
        // The name is the link between transcript and profile here; if several profiles share it,
        // the first one counts.
        const auto profile = std::find_if(profiles.begin(), profiles.end(),
            [&group](const TranscriptionLabSpeakerProfile& p) { return p.displayName.trimmed() == group.displayName; });
        if (profile != profiles.end()) {
            item.recognizedVoiceID = profile->recognizedVoiceID;
            item.isMe = profile->isMe;
        }
        item.isVoicePrintBacked = item.recognizedVoiceID.has_value();
        rows.append(Row { item, first.startTime, group.positions.first() });
    }

    // by first appearance on the clock (so 1:00:00 follows 59:59), then name, then transcript order
    const QCollator collator = LocalizedStandardOrder::collator();
    std::stable_sort(rows.begin(), rows.end(), [&collator](const Row& a, const Row& b) {
        if (a.firstStart != b.firstStart) {
            return a.firstStart < b.firstStart;
        }
        const int byName = collator.compare(a.item.displayName, b.item.displayName);
        if (byName != 0) {
            return byName < 0;
        }
        // Each position belongs to one group only, so this last comparison cannot tie.
        return a.firstPosition < b.firstPosition;
    });
    QList<MeetingSpeakerReviewItem> items;
    for (const Row& row : rows) {
        items.append(row.item);
    }
    return items;
}

// Renames a speaker in the session's profile, then in the recognized voice behind it, then in the
// transcript. The transcript comes last, so an error from either store leaves it as it was.
std::expected<void, QString> AppState::updateMeetingSpeakerLabel(
    MeetingTranscript& transcript, const QString& currentDisplayName, const QString& newDisplayName)
{
    const QString current = currentDisplayName.trimmed();
    const QString renamed = newDisplayName.trimmed();
    // A blank name on either side counts as success with nothing changed.
    if (current.isEmpty() || renamed.isEmpty()) {
        return {};
    }
    // Unlike the review rows, a rename does not go on with an unreadable profile file: the error
    // is returned before anything is written.
    const auto profiles = transcriptionLabSpeakerProfileStore_->loadProfiles(transcript.sessionID());
    if (!profiles) {
        return std::unexpected(profiles.error());
    }
    const auto profile = std::find_if(profiles->begin(), profiles->end(),
        [&current](const TranscriptionLabSpeakerProfile& p) { return p.displayName.trimmed() == current; });
    // A speaker without a stored profile is still renamed, in the transcript alone.
    if (profile != profiles->end()) {
        TranscriptionLabSpeakerProfile changed = *profile;
        changed.displayName = renamed;
        if (auto stored = transcriptionLabSpeakerProfileStore_->upsert(changed); !stored) {
            return std::unexpected(stored.error());
        }
        if (auto pushed = updateGlobalVoiceProfile(changed); !pushed) {
            return std::unexpected(pushed.error());
        }
    }
    transcript.replaceSpeakerDisplayName(current, renamed);
    return {};
}

// Carries a session profile over to the voice known across recordings. An empty optional means
// there was no voice to update, which callers can treat as success; an error means that loading or
// storing failed.
std::expected<std::optional<RecognizedVoiceProfile>, QString> AppState::updateGlobalVoiceProfile(
    const TranscriptionLabSpeakerProfile& profile)
{
    if (!profile.recognizedVoiceID) {
        return std::optional<RecognizedVoiceProfile>();
    }
    const auto voices = recognizedVoiceStore_->loadProfiles();
    if (!voices) {
        return std::unexpected(voices.error());
    }
    const auto voice = std::find_if(voices->begin(), voices->end(),
        [&profile](const RecognizedVoiceProfile& v) { return v.id == *profile.recognizedVoiceID; });
    // The linked voice may no longer be in the store; it is not created anew.
    if (voice == voices->end()) {
        return std::optional<RecognizedVoiceProfile>();
    }
    RecognizedVoiceProfile changed = *voice;
    // A blank name or blank evidence does not erase what the voice already has, whereas isMe is
    // taken over in either case.
    if (const QString name = profile.displayName.trimmed(); !name.isEmpty()) {
        changed.displayName = name;
    }
    changed.isMe = profile.isMe;
    if (!profile.evidenceTranscript.trimmed().isEmpty()) {
        changed.evidenceTranscript = profile.evidenceTranscript;
    }
    // Uses the application's clock, so a clock handed in with the dependencies also decides this
    // time.
    changed.updatedAt = now();
    if (auto stored = recognizedVoiceStore_->upsert(changed); !stored) {
        return std::unexpected(stored.error());
    }
    return std::optional<RecognizedVoiceProfile>(changed);
}

// ---- Summary --------------------------------------------------------------------------------------

QFuture<void> AppState::generateMeetingSummary(MeetingTranscript& transcript)
{
    // An empty transcript finishes at once, without touching the generating flag or an existing
    // summary.
    if (transcript.segments().isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    transcript.setIsGeneratingSummary(true);
    auto cleaner = meetingSummaryCleaner ? meetingSummaryCleaner
                                         : std::static_pointer_cast<TextCleaningManaging>(textCleanupManager_);
    // The callback below also holds the generator, which keeps it alive while its asynchronous
    // work runs.
    auto generator = std::make_shared<MeetingSummaryGenerator>(cleaner);
    auto stop = std::make_shared<std::stop_source>();
    // Registered under the transcript's address so that stopMeetingSummary() can find the run. A
    // new run for the same transcript replaces the entry.
    summaryStops_.insert(&transcript, stop);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    FutureCallback::whenFinished(generator->generateSummary(transcript, meetingSummaryChunkPrompt(),
                                     settings_->meetingSummaryPrompt(), stop->get_token()),
        this,
        [this, generator, done, stop, key = &transcript, target = QPointer<MeetingTranscript>(&transcript)](
            const QFuture<std::optional<QString>>& finished) {
            const auto summary = FutureCallback::resultOf(finished).value_or(std::nullopt);
            // Removes only this run's own entry: if a second run has replaced it, the first one's
            // end must leave the second stoppable.
            if (summaryStops_.value(key) == stop) {
                summaryStops_.remove(key);
            }
            // The transcript can be destroyed while the summary is being made. The raw `key`
            // serves only for the lookup and is not dereferenced; all access goes through this
            // guarded pointer.
            if (target) {
                // a failed run keeps the summary the note already has
                if (summary) {
                    target->setSummary(summary);
                }
                target->setIsGeneratingSummary(false);
                log(DebugLogCategory::model,
                    QStringLiteral("Meeting summary ")
                        + (summary ? QStringLiteral("generated") : QStringLiteral("failed")) + QStringLiteral(" for ")
                        + target->meetingName());
            }
            // Finishes after success, after failure and for a transcript that is gone; the future
            // does not tell which, so the outcome has to be read from the transcript.
            done->finish();
        });
    return result;
}

void AppState::stopMeetingSummary(const MeetingTranscript& transcript)
{
    // Only asks the run to stop; the entry and the generating flag are cleared when its callback
    // runs. Without a registered run the lookup gives a null pointer and nothing happens.
    if (const auto stop = summaryStops_.value(&transcript)) {
        stop->request_stop();
    }
}
