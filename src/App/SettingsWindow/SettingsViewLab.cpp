#include "App/SettingsWindow/SettingsViewLab.h"

#include "App/AppSettings.h"
#include "App/AppState.h"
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

SettingsViewLab::SettingsViewLab(AppState& appState, Services services, QObject* parent)
    : QObject(parent)
    , appState_(appState)
    , services_(std::move(services))
{
    controller_
        = new TranscriptionLabController(appState.settings().speechModel(), appState.settings().ignoreOtherSpeakers(),
            appState.textCleanupManager().selectedCleanupModelKind(), controllerClosures(appState), this);
}

SettingsViewLab::~SettingsViewLab() = default;

TranscriptionLabController::Closures SettingsViewLab::controllerClosures(AppState& app)
{
    TranscriptionLabController::Closures closures;
    closures.loadStageTimings = [&app] { return app.transcriptionLabStore().loadStageTimings(); };
    closures.loadEntries = [&app] { return app.transcriptionLabStore().loadEntries(); };
    // a name that is not a bare file name has no file: an empty path, which nothing reads
    closures.audioURLForEntry = [&app](const TranscriptionLabEntry& entry) {
        return app.transcriptionLabStore().audioURL(entry.audioFileName).value_or(QString());
    };
    closures.runTranscription = [&app](const TranscriptionLabEntry& entry, const QString& speechModelID, bool tagging) {
        return app.lab().rerunTranscriptionLabTranscription(entry, speechModelID, tagging);
    };
    closures.runCleanup = [&app](const TranscriptionLabEntry& entry, const QString& rawTranscription,
                              LocalCleanupModelKind kind, const QString& prompt, bool includeWindowContext) {
        return app.lab().rerunTranscriptionLabCleanup(entry, rawTranscription, kind, prompt, includeWindowContext);
    };
    closures.loadSpeakerProfiles
        = [&app](const QUuid& entryID) { return app.transcriptionLabSpeakerProfileStore().loadProfiles(entryID); };
    closures.saveSpeakerProfile = [&app](const TranscriptionLabSpeakerProfile& profile) {
        return app.transcriptionLabSpeakerProfileStore().upsert(profile);
    };
    closures.loadRecognizedVoices = [&app] { return app.recognizedVoiceStore().loadProfiles(); };
    closures.updateGlobalVoiceProfile = [&app](const TranscriptionLabSpeakerProfile& profile) {
        return app.meetingReview().updateGlobalVoiceProfile(profile);
    };
    // notifyRecognizedVoicesDidChange keeps the controller's default, which does nothing
    closures.syncSelectedSpeechModelID = [&app](const QString& speechModelID) {
        app.settings().setSpeechModel(speechModelID);
        app.loadSpeechModel(speechModelID); // not awaited: the model manager decides between loads
    };
    closures.syncSpeakerTaggingEnabled = [&app](bool enabled) { app.settings().setIgnoreOtherSpeakers(enabled); };
    closures.syncSelectedCleanupModelKind = [&app](LocalCleanupModelKind kind) {
        app.textCleanupManager().setSelectedCleanupModelKind(kind);
        app.textCleanupManager().loadModel(kind);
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
    controller_->applyCurrentRerunDefaults(appState_.settings().speechModel(),
        appState_.settings().ignoreOtherSpeakers(), appState_.textCleanupManager().selectedCleanupModelKind());
}

void SettingsViewLab::reloadRecognizedVoices()
{
    const auto voices = appState_.recognizedVoiceStore().loadProfiles();
    const auto profiles = voices ? appState_.transcriptionLabSpeakerProfileStore().loadAllProfiles()
                                 : std::expected<QList<TranscriptionLabSpeakerProfile>, QString>();
    if (!voices || !profiles) {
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
    if (!appState_.recognizedVoiceStore().upsert(voice)) {
        setRecognizedVoicesErrorMessage(saveVoiceFailedMessage);
        return;
    }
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
        recognizedVoices_.append(voice);
    }
    Q_EMIT recognizedVoicesChanged();
}

void SettingsViewLab::unlinkSpeakerProfileFromRecognizedVoice(const TranscriptionLabSpeakerProfile& profile)
{
    TranscriptionLabSpeakerProfile unlinked = profile;
    unlinked.recognizedVoiceID.reset();
    if (!appState_.transcriptionLabSpeakerProfileStore().upsert(unlinked)) {
        setRecognizedVoicesErrorMessage(unlinkFailedMessage);
        return;
    }
    reloadRecognizedVoices();
    controller_->reloadEntries();
}

void SettingsViewLab::playTranscriptionLabAudio(const TranscriptionLabEntry& entry)
{
    AudioClipPlayer* player
        = services_.clipPlayer ? services_.clipPlayer.get() : DesktopPlatform::services().clipPlayer.get();
    if (player == nullptr) {
        return;
    }
    std::vector<float> samples;
    try {
        samples = LabRoad::loadTranscriptionLabAudio(appState_.transcriptionLabStore(), entry);
    } catch (...) {
        player->stop(); // the old recording ends; nothing new plays
        return;
    }
    player->play(std::move(samples), archivedAudioSampleRate);
}

QString SettingsViewLab::preferredTranscriptToCopy(const TranscriptionLabEntry& entry)
{
    if (entry.correctedTranscription && !entry.correctedTranscription->isEmpty()) {
        return *entry.correctedTranscription;
    }
    return entry.rawTranscription.value_or(QString());
}

void SettingsViewLab::copyTranscriptionLabTranscript(const TranscriptionLabEntry& entry)
{
    const QString text = preferredTranscriptToCopy(entry);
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
    if (recognizedVoicesErrorMessage_ == message) {
        return;
    }
    recognizedVoicesErrorMessage_ = std::move(message);
    Q_EMIT recognizedVoicesErrorMessageChanged();
}
