/*
 * Holds the state of the transcription lab: the archived entries, the selected one, the choices
 * for a rerun, and the results of the latest experiment. Data comes in and goes out through the
 * closures given at construction, and failures become an error message instead of an exception.
 * Reruns share one path, awaitRerun, which applies a result only if the detail it was started for
 * is still current; a generation counter raised on selecting and closing decides that. Speaker
 * profiles belong to the selected entry and may link to a recognized voice, whose name and "me"
 * flag take precedence on display. The strip, the speaker order and the tagged text are computed
 * from this state on request.
 */
#include "Lab/TranscriptionLabController.h"

#include "Lab/TranscriptionLabRunnerError.h"
#include "Lab/TranscriptionLabStore.h"
#include "Support/FutureCallback.h"
#include "Support/LocalizedStandardOrder.h"

#include <QDateTime>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// A future that is already finished, for a rerun that stopped at its preconditions.
QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Picks the message by rethrowing the stored exception, the one way to learn its type. A null
// pointer or an exception of another type ends in otherError, and nothing is thrown out of here.
QString messageFor(std::exception_ptr error, const QString& transcriptionFailed, const QString& otherError)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (TranscriptionLabRunnerError runnerError) {
        switch (runnerError) {
        case TranscriptionLabRunnerError::pipelineBusy:
            return TranscriptionLabController::pipelineBusyMessage;
        case TranscriptionLabRunnerError::missingAudio:
            return TranscriptionLabController::missingAudioMessage;
        case TranscriptionLabRunnerError::transcriptionFailed:
            return transcriptionFailed;
        }
    } catch (...) {
    }
    return otherError;
}

} // namespace

TranscriptionLabController::TranscriptionLabController(QString defaultSpeechModelID, bool defaultSpeakerTaggingEnabled,
    LocalCleanupModelKind defaultCleanupModelKind, Closures closures, QObject* parent)
    : QObject(parent)
    , closures_(std::move(closures))
    , clock_([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
    , selectedSpeechModelID_(std::move(defaultSpeechModelID))
    , usesSpeakerTagging_(defaultSpeakerTaggingEnabled)
    , selectedCleanupModelKind_(defaultCleanupModelKind)
{
    if (!closures_.notifyRecognizedVoicesDidChange) {
        closures_.notifyRecognizedVoicesDidChange = [] {};
    }
}

// MARK: choices

void TranscriptionLabController::setSearchText(const QString& text)
{
    assign(searchText_, text, &TranscriptionLabController::searchTextChanged);
}

// The sync closure runs after the new value is in place, and also when the same ID is set again.
// The setters for tagging and the cleanup model work the same way.
void TranscriptionLabController::setSelectedSpeechModelID(const QString& id)
{
    assign(selectedSpeechModelID_, id, &TranscriptionLabController::selectedSpeechModelIDChanged);
    if (!suppressSelectionSynchronization_ && closures_.syncSelectedSpeechModelID) {
        closures_.syncSelectedSpeechModelID(selectedSpeechModelID_);
    }
}

void TranscriptionLabController::setUsesSpeakerTagging(bool enabled)
{
    assign(usesSpeakerTagging_, enabled, &TranscriptionLabController::usesSpeakerTaggingChanged);
    if (!suppressSelectionSynchronization_ && closures_.syncSpeakerTaggingEnabled) {
        closures_.syncSpeakerTaggingEnabled(usesSpeakerTagging_);
    }
}

void TranscriptionLabController::setSelectedCleanupModelKind(LocalCleanupModelKind kind)
{
    assign(selectedCleanupModelKind_, kind, &TranscriptionLabController::selectedCleanupModelKindChanged);
    if (!suppressSelectionSynchronization_ && closures_.syncSelectedCleanupModelKind) {
        closures_.syncSelectedCleanupModelKind(selectedCleanupModelKind_);
    }
}

void TranscriptionLabController::setUsesCapturedOCR(bool enabled)
{
    assign(usesCapturedOCR_, enabled, &TranscriptionLabController::usesCapturedOCRChanged);
}

void TranscriptionLabController::applyCurrentRerunDefaults(
    const QString& speechModelID, bool speakerTaggingEnabled, LocalCleanupModelKind cleanupModelKind)
{
    // The values come from outside, so the flag keeps the setters from sending them straight back
    // through the sync closures. It must cover the three calls and be lowered afterwards, or later
    // choices by the user would no longer be synchronized.
    suppressSelectionSynchronization_ = true;
    setSelectedSpeechModelID(speechModelID);
    setUsesSpeakerTagging(speakerTaggingEnabled);
    setSelectedCleanupModelKind(cleanupModelKind);
    suppressSelectionSynchronization_ = false;
}

// MARK: archive, search and selection

void TranscriptionLabController::reloadEntries()
{
    auto loaded = closures_.loadEntries();
    // Starts as a failure so that a load skipped because an earlier one failed counts as failed
    // too in the test below.
    std::expected<StageTimingsByID, QString> timings = std::unexpected(QString());
    std::expected<QList<RecognizedVoiceProfile>, QString> voices = std::unexpected(QString());
    if (loaded) {
        timings = closures_.loadStageTimings();
    }
    if (loaded && timings) {
        voices = closures_.loadRecognizedVoices();
    }
    // Entries, timings and voices are taken over together or not at all. The message has to come
    // after resetDetail, which clears it.
    if (!loaded || !timings || !voices) {
        assign(entries_, QList<TranscriptionLabEntry>(), &TranscriptionLabController::entriesChanged);
        resetDetail();
        originalStageTimingsByEntryID_.clear();
        recognizedVoicesByID_.clear();
        setErrorMessage(loadFailedMessage);
        return;
    }
    // Newest first; entries with the same time keep the order in which they were loaded.
    std::stable_sort(loaded->begin(), loaded->end(),
        [](const TranscriptionLabEntry& a, const TranscriptionLabEntry& b) { return a.createdAt > b.createdAt; });
    originalStageTimingsByEntryID_ = *timings;
    recognizedVoicesByID_.clear();
    for (const auto& voice : *voices) {
        // The first voice with an ID wins, so the list holds an ID once at most.
        if (!voiceWithID(voice.id)) {
            recognizedVoicesByID_.append(voice);
        }
    }
    // Set after timings and voices, so that whoever reacts to the changed entries finds both up to
    // date.
    assign(entries_, *loaded, &TranscriptionLabController::entriesChanged);
    // A selection that still exists keeps its experiment results, and a running rerun stays
    // current because the generation is not raised. An entry that has vanished from the archive
    // closes the detail.
    if (selectedEntry()) {
        loadSelectedEntrySpeakerProfiles();
        return;
    }
    resetDetail();
}

QList<TranscriptionLabEntry> TranscriptionLabController::filteredEntries() const
{
    if (searchText_.isEmpty()) {
        return entries_;
    }
    // Both sides are lower-cased, so "Hello" finds "say hello". The query is not trimmed: a blank
    // in it must occur in the text as well.
    const QString query = searchText_.toLower();
    QList<TranscriptionLabEntry> result;
    for (const auto& entry : entries_) {
        if (entry.correctedTranscription.value_or(QString()).toLower().contains(query)
            || entry.rawTranscription.value_or(QString()).toLower().contains(query)) {
            result.append(entry);
        }
    }
    return result;
}

// Looks the ID up in the current entries and returns a copy, which callers can keep across a
// reload. Nothing comes back when no ID is set or the ID is not in the list.
std::optional<TranscriptionLabEntry> TranscriptionLabController::selectedEntry() const
{
    if (!selectedEntryID_) {
        return std::nullopt;
    }
    for (const auto& entry : entries_) {
        if (entry.id == *selectedEntryID_) {
            return entry;
        }
    }
    return std::nullopt;
}

void TranscriptionLabController::selectEntry(const QUuid& id)
{
    const auto found
        = std::find_if(entries_.begin(), entries_.end(), [&](const TranscriptionLabEntry& e) { return e.id == id; });
    // An unknown ID leaves the present selection and its results untouched.
    if (found == entries_.end()) {
        return;
    }
    // Raised before the state changes, so that a rerun still under way for the previous detail is
    // seen as outdated when it finishes. Selecting the same entry again has this effect too.
    ++detailGeneration_;
    setSelectedEntryID(id);
    setUsesCapturedOCR(found->windowContext.has_value());
    setExperimentRawTranscription(QString());
    setExperimentCorrectedTranscription(QString());
    setExperimentTranscriptionDuration(std::nullopt);
    setExperimentCleanupDuration(std::nullopt);
    setExperimentDiarizationSummary(std::nullopt);
    setExperimentSpeakerTaggedTranscript(std::nullopt);
    setLatestCleanupTranscript(std::nullopt);
    setErrorMessage(std::nullopt);
    // Must follow the clearing of the error message, or a failed profile load would go unnoticed.
    loadSelectedEntrySpeakerProfiles();
}

void TranscriptionLabController::closeDetail()
{
    resetDetail();
}

// Clears what belongs to the open detail and outdates a rerun under way. The running stage is left
// alone; awaitRerun clears it when that rerun ends.
void TranscriptionLabController::resetDetail()
{
    ++detailGeneration_;
    setSelectedEntryID(std::nullopt);
    setUsesCapturedOCR(true);
    setExperimentRawTranscription(QString());
    setExperimentCorrectedTranscription(QString());
    setExperimentTranscriptionDuration(std::nullopt);
    setExperimentCleanupDuration(std::nullopt);
    setExperimentDiarizationSummary(std::nullopt);
    setExperimentSpeakerTaggedTranscript(std::nullopt);
    setSpeakerProfiles({});
    setLatestCleanupTranscript(std::nullopt);
    setErrorMessage(std::nullopt);
}

void TranscriptionLabController::deleteEntry(const QUuid& id, TranscriptionLabStore& store)
{
    (void)store.deleteEntry(id);
    // Closed before the reload, since closing clears the error message and would wipe one set by a
    // failed load.
    if (selectedEntryID_ == id) {
        closeDetail();
    }
    reloadEntries();
}

void TranscriptionLabController::deleteAllEntries(TranscriptionLabStore& store)
{
    store.deleteAllEntries();
    closeDetail();
    reloadEntries();
}

QString TranscriptionLabController::audioURL(const TranscriptionLabEntry& entry) const
{
    return closures_.audioURLForEntry(entry);
}

std::optional<double> TranscriptionLabController::originalTranscriptionDuration() const
{
    if (!selectedEntryID_) {
        return std::nullopt;
    }
    const auto found = originalStageTimingsByEntryID_.constFind(*selectedEntryID_);
    // Empty as well when the entry has timings but this stage was not measured.
    return found == originalStageTimingsByEntryID_.cend() ? std::nullopt : found->transcriptionDuration;
}

std::optional<double> TranscriptionLabController::originalCleanupDuration() const
{
    if (!selectedEntryID_) {
        return std::nullopt;
    }
    const auto found = originalStageTimingsByEntryID_.constFind(*selectedEntryID_);
    return found == originalStageTimingsByEntryID_.cend() ? std::nullopt : found->cleanupDuration;
}

// The text of a transcription rerun goes before the archived one, so cleanup continues from the
// latest experiment. An empty rerun text falls back to the entry, and the answer is empty when
// neither has text.
QString TranscriptionLabController::activeRawTranscriptionForCleanup() const
{
    if (!experimentRawTranscription_.isEmpty()) {
        return experimentRawTranscription_;
    }
    const auto entry = selectedEntry();
    return entry ? entry->rawTranscription.value_or(QString()) : QString();
}

bool TranscriptionLabController::selectedSpeechModelSupportsSpeakerTagging() const
{
    return closures_.speechModelTagsSpeakers(selectedSpeechModelID_);
}

// MARK: reruns

QFuture<void> TranscriptionLabController::rerunTranscription()
{
    // A copy, so the rerun does not depend on the entry staying in the list.
    const auto entry = selectedEntry();
    if (!entry) {
        setErrorMessage(noSelectionMessage);
        return finished();
    }
    setRunningStage(RunningStage::transcription);
    setErrorMessage(std::nullopt);
    setExperimentTranscriptionDuration(std::nullopt);
    setExperimentDiarizationSummary(std::nullopt);
    setExperimentSpeakerTaggedTranscript(std::nullopt);
    setLatestCleanupTranscript(std::nullopt);
    setSpeakerProfiles({});
    // Taken before the closure is called, so the elapsed time includes the work of starting the
    // rerun.
    const double start = now();
    // The wish for tagging is passed on only if the chosen model can do it; the setting itself
    // stays as it is.
    const bool tagging = usesSpeakerTagging_ && selectedSpeechModelSupportsSpeakerTagging();
    return awaitRerun(closures_.runTranscription(*entry, selectedSpeechModelID_, tagging), start,
        transcriptionFailedMessage, transcriptionRerunFailedMessage,
        [this](const TranscriptionLabTranscriptionResult& result, double elapsed) {
            setExperimentRawTranscription(result.rawTranscription);
            // The earlier corrected text and its duration belong to the previous raw text, so both
            // are dropped once a new one arrives.
            setExperimentCorrectedTranscription(QString());
            setExperimentDiarizationSummary(result.diarizationSummary);
            setExperimentSpeakerTaggedTranscript(result.speakerTaggedTranscript);
            setSpeakerProfiles(result.speakerProfiles);
            // The new profiles may link to voices stored since the last load; without them the
            // merged names would be missing.
            reloadRecognizedVoices();
            setExperimentTranscriptionDuration(elapsed);
            setExperimentCleanupDuration(std::nullopt);
        });
}

// Has no pass of its own: it turns tagging on and repeats the whole transcription, replacing the
// raw text as well. The switch goes through the setter, so the choice is synchronized and stays on
// afterwards.
QFuture<void> TranscriptionLabController::rerunDiarization()
{
    if (!selectedEntry()) {
        setErrorMessage(noSelectionMessage);
        return finished();
    }
    if (!selectedSpeechModelSupportsSpeakerTagging()) {
        setErrorMessage(noTaggingModelMessage);
        return finished();
    }
    if (!usesSpeakerTagging_) {
        setUsesSpeakerTagging(true);
    }
    return rerunTranscription();
}

QFuture<void> TranscriptionLabController::rerunCleanup(const QString& prompt)
{
    const auto entry = selectedEntry();
    if (!entry) {
        setErrorMessage(noSelectionMessage);
        return finished();
    }
    // Checked before the stage is set, so a stop here leaves neither a running stage nor cleared
    // results behind.
    const QString raw = activeRawTranscriptionForCleanup();
    if (raw.isEmpty()) {
        setErrorMessage(noRawTranscriptionMessage);
        return finished();
    }
    setRunningStage(RunningStage::cleanup);
    setErrorMessage(std::nullopt);
    setExperimentCleanupDuration(std::nullopt);
    setLatestCleanupTranscript(std::nullopt);
    const double start = now();
    return awaitRerun(closures_.runCleanup(*entry, raw, selectedCleanupModelKind_, prompt, usesCapturedOCR_), start,
        cleanupInputFailedMessage, cleanupRerunFailedMessage,
        [this](const TranscriptionLabCleanupResult& result, double elapsed) {
            setExperimentCorrectedTranscription(result.correctedTranscription);
            setExperimentCleanupDuration(elapsed);
            setLatestCleanupTranscript(result.transcript);
        });
}

// Common end of the reruns: waits for the future, then applies the result or sets an error
// message. The returned future finishes normally in both cases, so callers learn of a failure from
// the message, not from the future.
template <class T, class Apply>
QFuture<void> TranscriptionLabController::awaitRerun(
    QFuture<T> rerun, double start, const QString& transcriptionFailedText, const QString& otherErrorText, Apply apply)
{
    // Remembers which detail the rerun belongs to; the callback compares against the state at its
    // own time.
    const quint64 generation = detailGeneration_;
    // QPromise cannot be copied, so the callback shares ownership, which keeps the promise alive
    // until it is finished.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    auto future = done->future();
    FutureCallback::whenFinished(std::move(rerun), this,
        [this, done, start, generation, transcriptionFailedText, otherErrorText, apply](QFuture<T> finished) {
            std::exception_ptr error;
            const auto result = FutureCallback::outcomeOf(finished, error);
            // An outdated rerun drops its result and its error alike, so neither shows up under
            // another entry.
            if (isCurrentDetail(generation)) {
                if (result) {
                    // A start of 100.0 and an end of 102.5 hand 2.5 seconds to apply.
                    apply(*result, now() - start);
                } else {
                    setErrorMessage(messageFor(error, transcriptionFailedText, otherErrorText));
                }
            }
            // Done for an outdated rerun too, because changing the detail does not clear the
            // stage. It comes before finish(), so that whoever waits on the future finds no stage
            // running.
            setRunningStage(std::nullopt);
            done->finish();
        });
    return future;
}

// MARK: speaker identities

QString TranscriptionLabController::normalizedDisplayName(const QString& name)
{
    return name.trimmed();
}

// Searches linearly. The pointer leads into recognizedVoicesByID_ and is valid only until that
// list changes, so use it before a reload or a replacement and copy what must last. Null means no
// ID was given or no loaded voice has it.
const RecognizedVoiceProfile* TranscriptionLabController::voiceWithID(const std::optional<QUuid>& id) const
{
    if (!id) {
        return nullptr;
    }
    for (const auto& voice : recognizedVoicesByID_) {
        if (voice.id == *id) {
            return &voice;
        }
    }
    return nullptr;
}

// Replaces in place or appends, which keeps IDs unique in the list.
void TranscriptionLabController::replaceRecognizedVoice(const RecognizedVoiceProfile& voice)
{
    for (auto& stored : recognizedVoicesByID_) {
        if (stored.id == voice.id) {
            stored = voice;
            return;
        }
    }
    recognizedVoicesByID_.append(voice);
}

std::optional<TranscriptionLabSpeakerProfile> TranscriptionLabController::storedSpeakerProfile(
    const QString& speakerID) const
{
    for (const auto& profile : speakerProfiles_) {
        if (profile.speakerID == speakerID) {
            return profile;
        }
    }
    return std::nullopt;
}

std::optional<RecognizedVoiceProfile> TranscriptionLabController::recognizedVoice(const Profile& profile) const
{
    const auto* voice = voiceWithID(profile.recognizedVoiceID);
    return voice ? std::optional(*voice) : std::nullopt;
}

// The profile as shown: a linked voice overrides the stored name unless its own is blank, and it
// overrides the "me" flag even with false. A profile named "Speaker 1" linked to a voice " Guest "
// shows "Guest". If the linked voice is not loaded, the stored values stand. The result is for
// display and comparison and is not saved.
TranscriptionLabSpeakerProfile TranscriptionLabController::mergedSpeakerProfile(const Profile& profile) const
{
    Profile merged = profile;
    if (const auto* voice = voiceWithID(profile.recognizedVoiceID)) {
        const QString name = normalizedDisplayName(voice->displayName);
        if (!name.isEmpty()) {
            merged.displayName = name;
        }
        merged.isMe = voice->isMe;
    }
    return merged;
}

std::optional<TranscriptionLabSpeakerProfile> TranscriptionLabController::effectiveSpeakerProfile(
    const QString& speakerID) const
{
    const auto stored = storedSpeakerProfile(speakerID);
    return stored ? std::optional(mergedSpeakerProfile(*stored)) : std::nullopt;
}

// Empty for a speaker without a profile or with a blank name, and callers then fall back to the
// speaker ID. Must not depend on speakerOrder(): that builds the strip, which asks for names here,
// and the calls would never end.
std::optional<QString> TranscriptionLabController::displayName(const QString& speakerID) const
{
    const auto effective = effectiveSpeakerProfile(speakerID);
    if (!effective) {
        return std::nullopt;
    }
    const QString name = normalizedDisplayName(effective->displayName);
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

// Speakers by first appearance in the strip, or in the order of the stored profiles when there is
// no diarization.
QStringList TranscriptionLabController::speakerOrder() const
{
    if (const auto visualization = diarizationVisualization()) {
        return visualization->speakerIDsInDisplayOrder();
    }
    QStringList order;
    for (const auto& profile : speakerProfiles_) {
        order.append(profile.speakerID);
    }
    return order;
}

QList<TranscriptionLabSpeakerProfile> TranscriptionLabController::speakerProfilesInDisplayOrder() const
{
    const QStringList order = speakerOrder();
    QList<Profile> result;
    // The order may come from the profiles themselves, where an ID could occur twice.
    QSet<QString> listed;
    for (const auto& speakerID : order) {
        if (listed.contains(speakerID)) {
            continue;
        }
        listed.insert(speakerID);
        // A speaker with spans but no profile has nothing to show here and is left out.
        if (const auto effective = effectiveSpeakerProfile(speakerID)) {
            result.append(*effective);
        }
    }
    // Profiles without a span follow at the end: spans of B, A, B and profiles A, B, C give B, A,
    // C.
    for (const auto& profile : speakerProfiles_) {
        if (!order.contains(profile.speakerID)) {
            result.append(mergedSpeakerProfile(profile));
        }
    }
    return result;
}

QList<RecognizedVoiceProfile> TranscriptionLabController::recognizedVoiceOptions() const
{
    QList<RecognizedVoiceProfile> voices = recognizedVoicesByID_;
    sortRecognizedVoiceOptions(voices);
    return voices;
}

void TranscriptionLabController::sortRecognizedVoiceOptions(QList<RecognizedVoiceProfile>& voices)
{
    const QCollator collator = LocalizedStandardOrder::collator();
    std::stable_sort(
        voices.begin(), voices.end(), [&collator](const RecognizedVoiceProfile& a, const RecognizedVoiceProfile& b) {
            const QString left = normalizedDisplayName(a.displayName);
            const QString right = normalizedDisplayName(b.displayName);
            // Voices with the same trimmed name are listed with the latest update first, which
            // keeps their order independent of how they were loaded.
            if (left == right) {
                return a.updatedAt > b.updatedAt;
            }
            return collator.compare(left, right) < 0;
        });
}

QHash<QUuid, QList<TranscriptionLabSpeakerProfile>> TranscriptionLabController::speakerProfilesByRecognizedVoiceID(
    const QList<Profile>& profiles)
{
    QHash<QUuid, QList<Profile>> grouped;
    for (const auto& profile : profiles) {
        // Profiles without a link are left out; within a group the order of the input is kept.
        if (profile.recognizedVoiceID) {
            grouped[*profile.recognizedVoiceID].append(profile);
        }
    }
    return grouped;
}

// Compares the stored profile, not the merged one: merging copies the voice's values over and
// would hide the very difference sought here.
bool TranscriptionLabController::hasPendingGlobalVoiceUpdate(const QString& speakerID) const
{
    const auto stored = storedSpeakerProfile(speakerID);
    const auto* voice = stored ? voiceWithID(stored->recognizedVoiceID) : nullptr;
    if (!voice) {
        return false;
    }
    const QString name = normalizedDisplayName(stored->displayName);
    // A blank name counts as no wish to rename, so it does not make an update pending.
    if (!name.isEmpty() && name != normalizedDisplayName(voice->displayName)) {
        return true;
    }
    return stored->isMe != voice->isMe;
}

void TranscriptionLabController::updateSpeakerDisplayName(const QString& name, const QString& speakerID)
{
    // Starts from the stored profile, so the values a voice merely lends for display are not
    // written into it.
    if (auto profile = storedSpeakerProfile(speakerID)) {
        profile->displayName = name;
        persistSpeakerProfile(*profile, true);
    }
}

void TranscriptionLabController::setSpeakerIsMe(bool isMe, const QString& speakerID)
{
    if (auto profile = storedSpeakerProfile(speakerID)) {
        profile->isMe = isMe;
        persistSpeakerProfile(*profile, true);
    }
}

// Here values flow from the voice to the profile, the reverse of the other edits, so the global
// voice is not updated. An empty ID removes the link and leaves the name and the "me" flag last
// stored.
void TranscriptionLabController::setSpeakerRecognizedVoiceID(
    const std::optional<QUuid>& voiceID, const QString& speakerID)
{
    auto profile = storedSpeakerProfile(speakerID);
    if (!profile) {
        return;
    }
    profile->recognizedVoiceID = voiceID;
    if (const auto* voice = voiceWithID(voiceID)) {
        const QString name = normalizedDisplayName(voice->displayName);
        if (!name.isEmpty()) {
            profile->displayName = name;
        }
        profile->isMe = voice->isMe;
    }
    // Saved first, so that a failure leaves the list in memory matching what was stored before.
    if (!closures_.saveSpeakerProfile(*profile)) {
        setErrorMessage(speakerSaveFailedMessage);
        return;
    }
    setSpeakerProfiles(replacingSpeakerProfile(*profile));
}

void TranscriptionLabController::pushSpeakerProfileToGlobalVoice(const QString& speakerID)
{
    if (const auto profile = storedSpeakerProfile(speakerID)) {
        updateGlobalVoice(globalVoiceUpdateProfile(*profile));
    }
}

void TranscriptionLabController::loadSelectedEntrySpeakerProfiles()
{
    if (!selectedEntryID_) {
        setSpeakerProfiles({});
        return;
    }
    // Voices come first, so that names are merged with current data as soon as the profiles are
    // set.
    reloadRecognizedVoices();
    auto loaded = closures_.loadSpeakerProfiles(*selectedEntryID_);
    if (!loaded) {
        setSpeakerProfiles({});
        setErrorMessage(speakerLoadFailedMessage);
        return;
    }
    setSpeakerProfiles(*loaded);
}

// A failed load leaves the list empty without a message; linked profiles then show their own
// stored names.
void TranscriptionLabController::reloadRecognizedVoices()
{
    recognizedVoicesByID_.clear();
    const auto voices = closures_.loadRecognizedVoices();
    if (!voices) {
        return;
    }
    for (const auto& voice : *voices) {
        if (!voiceWithID(voice.id)) {
            recognizedVoicesByID_.append(voice);
        }
    }
}

// The order is save, list in memory, global voice. If the save fails, nothing else happens; if the
// voice update fails, the profile remains saved and the message reports the voice alone.
void TranscriptionLabController::persistSpeakerProfile(const Profile& profile, bool syncGlobalVoice)
{
    if (!closures_.saveSpeakerProfile(profile)) {
        setErrorMessage(speakerSaveFailedMessage);
        return;
    }
    setSpeakerProfiles(replacingSpeakerProfile(profile));
    if (syncGlobalVoice) {
        updateGlobalVoice(globalVoiceUpdateProfile(profile));
    }
}

// The closure has three outcomes: an error, success without a voice, and success with the updated
// voice. Only the last changes the list and sends the notification.
void TranscriptionLabController::updateGlobalVoice(const Profile& profile)
{
    const auto updated = closures_.updateGlobalVoiceProfile(profile);
    if (!updated) {
        setErrorMessage(voiceUpdateFailedMessage);
        return;
    }
    if (*updated) {
        replaceRecognizedVoice(**updated);
        closures_.notifyRecognizedVoicesDidChange();
    }
}

// Carries the voice's own evidence text in the update when it is not blank, so that renaming a
// speaker does not put this recording's text in its place.
TranscriptionLabSpeakerProfile TranscriptionLabController::globalVoiceUpdateProfile(const Profile& profile) const
{
    Profile copy = profile;
    if (const auto* voice = voiceWithID(profile.recognizedVoiceID)) {
        const QString evidence = voice->evidenceTranscript.trimmed();
        if (!evidence.isEmpty()) {
            copy.evidenceTranscript = evidence;
        }
    }
    return copy;
}

// Rebuilds the list with the given profile in place of the one with its speaker ID, or added if
// there is none. With the order B, A and profiles A and C, saving B gives B, A, C: ranked speakers
// first, the others sorted behind them.
QList<TranscriptionLabSpeakerProfile> TranscriptionLabController::replacingSpeakerProfile(const Profile& profile) const
{
    const QStringList order = speakerOrder();
    QList<Profile> ranked;
    QList<Profile> unranked;
    for (const auto& stored : speakerProfiles_) {
        if (stored.speakerID != profile.speakerID) {
            (order.contains(stored.speakerID) ? ranked : unranked).append(stored);
        }
    }
    (order.contains(profile.speakerID) ? ranked : unranked).append(profile);
    // indexOf cannot give -1 here, because ranked holds only speakers found in the order.
    std::stable_sort(ranked.begin(), ranked.end(), [&order](const Profile& a, const Profile& b) {
        return order.indexOf(a.speakerID) < order.indexOf(b.speakerID);
    });
    TranscriptionLabSpeakerProfile::sortBySpeaker(unranked);
    return ranked + unranked;
}

// MARK: speaker strip

QStringList TranscriptionLabController::DiarizationVisualization::speakerIDsInDisplayOrder() const
{
    QStringList labels;
    for (const auto& span : spans) {
        if (!labels.contains(span.speakerID)) {
            labels.append(span.speakerID);
        }
    }
    return labels;
}

QStringList TranscriptionLabController::DiarizationVisualization::includedSpeakerIDsInDisplayOrder() const
{
    QStringList labels;
    for (const auto& span : spans) {
        if (span.isIncludedInTranscript && !labels.contains(span.speakerID)) {
            labels.append(span.speakerID);
        }
    }
    return labels;
}

double TranscriptionLabController::DiarizationVisualization::includedTranscriptDuration() const
{
    double seconds = 0;
    for (const auto& span : spans) {
        if (span.isIncludedInTranscript) {
            // A span that ends before it starts counts as zero: 0 to 2.5 and 4 to 3 add up to 2.5.
            // Overlapping spans each count in full.
            seconds += std::max(0.0, span.endTime - span.startTime);
        }
    }
    return seconds;
}

QString TranscriptionLabController::DiarizationVisualization::displayName(const QString& speakerID) const
{
    for (const auto& span : spans) {
        if (span.speakerID == speakerID) {
            return span.displayName;
        }
    }
    // A speaker without a span is shown by ID, so the caller gets a label in either case.
    return speakerID;
}

std::optional<TranscriptionLabController::DiarizationVisualization>
TranscriptionLabController::originalDiarizationVisualization() const
{
    const auto entry = selectedEntry();
    if (!entry || !entry->diarizationSummary) {
        return std::nullopt;
    }
    return diarizationVisualization(*entry, *entry->diarizationSummary);
}

std::optional<TranscriptionLabController::DiarizationVisualization>
TranscriptionLabController::experimentDiarizationVisualization() const
{
    const auto entry = selectedEntry();
    if (!entry || !experimentDiarizationSummary_) {
        return std::nullopt;
    }
    return diarizationVisualization(*entry, *experimentDiarizationSummary_);
}

// The experiment's strip takes precedence, so a rerun with a summary also changes the speaker
// order used for the profiles.
std::optional<TranscriptionLabController::DiarizationVisualization>
TranscriptionLabController::diarizationVisualization() const
{
    if (auto experiment = experimentDiarizationVisualization()) {
        return experiment;
    }
    return originalDiarizationVisualization();
}

TranscriptionLabController::DiarizationVisualization TranscriptionLabController::diarizationVisualization(
    const TranscriptionLabEntry& entry, const DiarizationSummary& summary) const
{
    const auto included = transcriptIncludedSpeakerIDs(summary);
    // Filled by position, so the values must stay in the order of the struct's fields; the spans
    // are added below.
    DiarizationVisualization visualization { entry.audioDuration, summary.targetSpeakerID, summary.keptAudioDuration,
        summary.usedFallback, summary.fallbackReason, {} };
    for (const auto& span : summary.spans) {
        // Kept is a property of the span, included one of its speaker. If A is kept from 0 to 2
        // but not from 5 to 6, both spans are marked as included and count for 3 seconds.
        visualization.spans.append({ span.speakerID, displayName(span.speakerID).value_or(span.speakerID),
            span.startTime, span.endTime, span.isKept, included.contains(span.speakerID) });
    }
    return visualization;
}

QSet<QString> TranscriptionLabController::transcriptIncludedSpeakerIDs(const DiarizationSummary& summary) const
{
    QSet<QString> all;
    QSet<QString> included;
    for (const auto& span : summary.spans) {
        all.insert(span.speakerID);
        if (span.isKept) {
            included.insert(span.speakerID);
        }
    }
    // After a fallback no speaker is singled out, so the kept flags are ignored.
    if (summary.usedFallback) {
        return all;
    }
    const auto targetProfile = summary.targetSpeakerID ? storedSpeakerProfile(*summary.targetSpeakerID) : std::nullopt;
    // Without a target, or without a profile for it, there is no identity to compare, and the
    // speakers with a kept span are the answer.
    if (!targetProfile) {
        return included;
    }
    // Both sides are merged before comparing, so a "me" flag set on the linked voice counts even
    // if the stored profile lacks it.
    const Profile target = mergedSpeakerProfile(*targetProfile);
    for (const auto& speakerID : all) {
        const auto stored = storedSpeakerProfile(speakerID);
        // Diarization can split one person into several speakers; this brings in those who share
        // the target's identity. A speaker without a profile can match by ID alone.
        if (stored ? speakerProfileMatchesTranscriptIdentity(mergedSpeakerProfile(*stored), target)
                   : speakerID == target.speakerID) {
            included.insert(speakerID);
        }
    }
    return included;
}

bool TranscriptionLabController::speakerProfileMatchesTranscriptIdentity(
    const Profile& candidate, const Profile& target)
{
    if (candidate.speakerID == target.speakerID) {
        return true;
    }
    // The first test matters: two empty optionals compare equal, and without it two unlinked
    // speakers would pass as the same voice.
    if (target.recognizedVoiceID && candidate.recognizedVoiceID == target.recognizedVoiceID) {
        return true;
    }
    return target.isMe && candidate.isMe;
}

// Absent without a tagged transcript, but an empty text if there is one with no segments. Names
// are looked up at the time of the call, so a renamed speaker appears under the new name without
// another rerun.
std::optional<QString> TranscriptionLabController::displayedSpeakerTaggedTranscriptText() const
{
    if (!experimentSpeakerTaggedTranscript_) {
        return std::nullopt;
    }
    QStringList blocks;
    for (const auto& segment : experimentSpeakerTaggedTranscript_->segments) {
        // A segment of "Guest" from 0 to 3.14 starts with the line "[Guest | 0.0s-3.1s]", followed
        // by its text.
        blocks.append(QStringLiteral("[") + displayName(segment.speakerID).value_or(segment.speakerID)
            + QStringLiteral(" | ") + QString::asprintf("%.1fs", segment.startTime) + QStringLiteral("-")
            + QString::asprintf("%.1fs", segment.endTime) + QStringLiteral("]\n") + segment.text);
    }
    return blocks.join(QStringLiteral("\n\n"));
}
