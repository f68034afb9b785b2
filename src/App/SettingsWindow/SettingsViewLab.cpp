/*
 * Ties the settings window's lab pages to the app's stores, model services, clipboard and audio
 * player. The constructor builds a controller whose closures reach the app's objects directly, and
 * hooks() gives the settings view state a way back into this object. The voice list, the profile
 * groups and the error line are the state shared by the voice actions: an edit goes to its store
 * first and reaches memory only once that succeeded, and a reload replaces list and groups
 * together. Playing and copying keep no state here.
 */
#include "App/SettingsWindow/SettingsViewLab.h"

#include "App/AppSettings.h"
#include "App/LabRoad.h"
#include "App/MeetingReviewRoad.h"
#include "Cleanup/TextCleanupManager.h"
#include "Lab/TranscriptionLabStore.h"
#include "Platform/AudioClipPlayer.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PasteboardService.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/MainThread.h"
#include "Transcription/SpeechModelCatalog.h"

#include <algorithm>

SettingsViewLab::SettingsViewLab(SettingsWindowServices app, Services services, QObject* parent)
    : QObject(parent)
    , app_(std::move(app))
    , services_(std::move(services))
{
    // The parameter app has been moved from by now, so the controller's starting values and
    // closures must come from app_.
    controller_ = new TranscriptionLabController(app_.settings->speechModel(), app_.settings->ignoreOtherSpeakers(),
        app_.textCleanupManager->selectedCleanupModelKind(), controllerClosures(app_), this);
}

SettingsViewLab::~SettingsViewLab() = default;

TranscriptionLabController::Closures SettingsViewLab::controllerClosures(const SettingsWindowServices& app)
{
    TranscriptionLabController::Closures closures;
    // The closures hold the store pointer itself and not this view, so they work without a
    // SettingsViewLab but need the store to stay alive as long as they do.
    TranscriptionLabStore* store = app.transcriptionLabStore;
    closures.loadStageTimings = [store] { return store->loadStageTimings(); };
    closures.loadEntries = [store] { return store->loadEntries(); };
    // a name that is not a bare file name has no file: an empty path, which nothing reads
    closures.audioURLForEntry = [store](const TranscriptionLabEntry& entry) {
        return store->audioURL(entry.audioFileName).value_or(QString());
    };
    closures.runTranscription
        = [lab = app.lab](const TranscriptionLabEntry& entry, const QString& speechModelID, bool tagging) {
              return lab->rerunTranscriptionLabTranscription(entry, speechModelID, tagging);
          };
    closures.runCleanup = [lab = app.lab](const TranscriptionLabEntry& entry, const QString& rawTranscription,
                              LocalCleanupModelKind kind, const QString& prompt, bool includeWindowContext) {
        return lab->rerunTranscriptionLabCleanup(entry, rawTranscription, kind, prompt, includeWindowContext);
    };
    TranscriptionLabSpeakerProfileStore* profiles = app.transcriptionLabSpeakerProfileStore;
    closures.loadSpeakerProfiles = [profiles](const QUuid& entryID) { return profiles->loadProfiles(entryID); };
    closures.saveSpeakerProfile
        = [profiles](const TranscriptionLabSpeakerProfile& profile) { return profiles->upsert(profile); };
    closures.loadRecognizedVoices = [voices = app.recognizedVoiceStore] { return voices->loadProfiles(); };
    closures.updateGlobalVoiceProfile = [review = app.meetingReview](const TranscriptionLabSpeakerProfile& profile) {
        return review->updateGlobalVoiceProfile(profile);
    };
    // notifyRecognizedVoicesDidChange keeps the controller's default, which does nothing
    closures.syncSelectedSpeechModelID
        = [settings = app.settings, loadSpeechModel = app.loadSpeechModel](const QString& speechModelID) {
              // The choice is written to the settings before the load is asked for, so code that
              // reads the setting during the load finds the new model.
              settings->setSpeechModel(speechModelID);
              loadSpeechModel(speechModelID); // not awaited: the model manager decides between loads
          };
    closures.syncSpeakerTaggingEnabled
        = [settings = app.settings](bool enabled) { settings->setIgnoreOtherSpeakers(enabled); };
    closures.syncSelectedCleanupModelKind = [cleanup = app.textCleanupManager](LocalCleanupModelKind kind) {
        // Same order as for the speech model: first the selection, then the load of that kind.
        cleanup->setSelectedCleanupModelKind(kind);
        cleanup->loadModel(kind);
    };
    closures.speechModelTagsSpeakers = &SpeechModelCatalog::tagsSpeakers;
    return closures;
}

SettingsViewState::LabHooks SettingsViewLab::hooks()
{
    SettingsViewState::LabHooks hooks;
    hooks.syncRerunDefaults = [this] { syncTranscriptionLabRerunDefaults(); };
    hooks.reloadEntries = [this] { controller_->reloadEntries(); };
    hooks.reloadRecognizedVoices = [this] { reloadRecognizedVoices(); };
    hooks.hasSelectedEntry = [this] { return controller_->selectedEntry().has_value(); };
    return hooks;
}

void SettingsViewLab::syncTranscriptionLabRerunDefaults()
{
    controller_->applyCurrentRerunDefaults(app_.settings->speechModel(), app_.settings->ignoreOtherSpeakers(),
        app_.textCleanupManager->selectedCleanupModelKind());
}

void SettingsViewLab::reloadRecognizedVoices()
{
    const auto voices = app_.recognizedVoiceStore->loadProfiles();
    // The profiles are read only when the voices could be read. Otherwise an empty success value
    // stands in, and the check on voices below still takes the failure path.
    const auto profiles = voices ? app_.transcriptionLabSpeakerProfileStore->loadAllProfiles()
                                 : std::expected<QList<TranscriptionLabSpeakerProfile>, QString>();
    if (!voices || !profiles) {
        // List and groups are emptied together, so the page never pairs groups from an earlier
        // load with a missing voice list.
        recognizedVoices_.clear();
        recognizedVoiceSpeakerProfilesByID_.clear();
        Q_EMIT recognizedVoicesChanged();
        setRecognizedVoicesErrorMessage(loadVoicesFailedMessage);
        return;
    }
    recognizedVoices_ = *voices;
    recognizedVoiceSpeakerProfilesByID_ = TranscriptionLabController::speakerProfilesByRecognizedVoiceID(*profiles);
    Q_EMIT recognizedVoicesChanged();
    setRecognizedVoicesErrorMessage(std::nullopt);
}

void SettingsViewLab::upsertRecognizedVoiceProfile(const RecognizedVoiceProfile& voice)
{
    if (!app_.recognizedVoiceStore->upsert(voice)) {
        setRecognizedVoicesErrorMessage(saveVoiceFailedMessage);
        return;
    }
    // Reached only after the store took the voice, so the list does not show an edit that a later
    // reload would lose.
    replaceRecognizedVoiceProfile(voice);
    setRecognizedVoicesErrorMessage(std::nullopt);
}

void SettingsViewLab::replaceRecognizedVoiceProfile(const RecognizedVoiceProfile& voice)
{
    const auto found = std::find_if(recognizedVoices_.begin(), recognizedVoices_.end(),
        [&voice](const RecognizedVoiceProfile& candidate) { return candidate.id == voice.id; });
    if (found != recognizedVoices_.end()) {
        *found = voice;
    } else {
        // An unknown voice goes to the end, whatever place the store gives it; the next
        // reloadRecognizedVoices() brings back the store's order.
        recognizedVoices_.append(voice);
    }
    Q_EMIT recognizedVoicesChanged();
}

void SettingsViewLab::unlinkSpeakerProfileFromRecognizedVoice(const TranscriptionLabSpeakerProfile& profile)
{
    // The link is removed on a copy. The argument may be an element of the groups that the reload
    // below replaces, so it must not be read after that call.
    TranscriptionLabSpeakerProfile unlinked = profile;
    unlinked.recognizedVoiceID.reset();
    if (!app_.transcriptionLabSpeakerProfileStore->upsert(unlinked)) {
        setRecognizedVoicesErrorMessage(unlinkFailedMessage);
        return;
    }
    // Both reloads are needed, because this object's groups and the controller's entries are
    // loaded separately. The first one also sets the error line: cleared on success, or the load
    // error.
    reloadRecognizedVoices();
    controller_->reloadEntries();
}

void SettingsViewLab::playTranscriptionLabAudio(const TranscriptionLabEntry& entry)
{
    // A player given to the constructor wins over the installed one. The raw pointer is borrowed
    // from the shared pointer that holds it, and having no player at all ends the call quietly.
    AudioClipPlayer* player
        = services_.clipPlayer ? services_.clipPlayer.get() : DesktopPlatform::services().clipPlayer.get();
    if (player == nullptr) {
        return;
    }
    std::vector<float> samples;
    try {
        samples = LabRoad::loadTranscriptionLabAudio(*app_.transcriptionLabStore, entry);
    } catch (...) {
        player->stop(); // the old recording ends; nothing new plays
        return;
    }
    player->play(std::move(samples), archivedAudioSampleRate);
}

QString SettingsViewLab::preferredTranscriptToCopy(const TranscriptionLabEntry& entry)
{
    // Emptiness is tested without trimming: a corrected text of one space is still chosen, while
    // an empty one falls back to the raw text.
    if (entry.correctedTranscription && !entry.correctedTranscription->isEmpty()) {
        return *entry.correctedTranscription;
    }
    return entry.rawTranscription.value_or(QString());
}

void SettingsViewLab::copyTranscriptionLabTranscript(const TranscriptionLabEntry& entry)
{
    const QString text = preferredTranscriptToCopy(entry);
    // This check must come before clearContents(), or an entry without text would wipe what the
    // user had on the clipboard.
    if (text.isEmpty()) {
        return;
    }
    PasteboardService* pasteboard
        = services_.pasteboard ? services_.pasteboard.get() : DesktopPlatform::services().pasteboard.get();
    if (pasteboard == nullptr) {
        return;
    }
    pasteboard->clearContents();
    pasteboard->setString(text);
}

void SettingsViewLab::setRecognizedVoicesErrorMessage(std::optional<QString> message)
{
    // An unchanged message sends no signal, so a second failed save in a row leaves the error line
    // as it is without another update.
    if (recognizedVoicesErrorMessage_ == message) {
        return;
    }
    recognizedVoicesErrorMessage_ = std::move(message);
    Q_EMIT recognizedVoicesErrorMessageChanged();
}
