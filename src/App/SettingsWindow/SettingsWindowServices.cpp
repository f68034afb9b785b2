/*
 * Builds the settings window's bundle of services and operations out of the application object.
 * The data members are addresses of objects it returns by reference, taken once when of() runs.
 * The operations hold just the application object's address and ask it for its chord, speech model
 * or meeting road again at each call. The bundle owns nothing, so a copy of it works like the
 * first one.
 */
#include "App/SettingsWindow/SettingsWindowServices.h"

#include "App/AppState.h"
#include "App/ChordRoad.h"
#include "App/MeetingRoad.h"
#include "App/SpeechModelRoad.h"

SettingsWindowServices SettingsWindowServices::of(AppState& appState)
{
    // Captured by value in each lambda below, so the operations don't depend on anything local to
    // this function once it has returned.
    AppState* app = &appState;
    SettingsWindowServices services;
    services.settings = &appState.settings();
    services.modelManager = &appState.modelManager();
    services.textCleanupManager = &appState.textCleanupManager();
    services.correctionStore = &appState.correctionStore();
    services.transcriber = &appState.transcriber();
    services.transcriptionLabStore = &appState.transcriptionLabStore();
    services.recognizedVoiceStore = &appState.recognizedVoiceStore();
    services.transcriptionLabSpeakerProfileStore = &appState.transcriptionLabSpeakerProfileStore();
    services.lab = &appState.lab();
    services.meetingReview = &appState.meetingReview();
    services.saffelChat = &appState.saffelChat();

    services.updateShortcut
        = [app](const KeyChord& chord, ChordAction action) { app->chords().updateShortcut(chord, action); };
    services.setShortcutCaptureActive = [app](bool active) { app->chords().setShortcutCaptureActive(active); };
    services.shortcutErrorMessage = [app] { return app->shortcutErrorMessage(); };
    // Adds one connection per call, so watching twice with the same receiver runs `changed` twice
    // per change. Nothing runs for an error that already stands; a page reads that through
    // shortcutErrorMessage.
    services.watchShortcutErrorMessage = [app](QObject* receiver, std::function<void()> changed) {
        QObject::connect(app, &AppState::shortcutErrorMessageChanged, receiver, std::move(changed));
    };
    services.resetAudioEngine = [app] { app->resetAudioEngine(); };
    services.removeAlwaysAllowedPasteApplication
        = [app](const QString& bundleIdentifier) { app->removeAlwaysAllowedPasteApplication(bundleIdentifier); };
    services.setCleanupEnabled = [app](bool enabled) { app->setCleanupEnabled(enabled); };
    // Passes the road's future on, so a page can wait for the end of the load.
    services.loadSpeechModel = [app](const QString& name) { return app->speechModel().loadSpeechModel(name); };
    services.reloadSpeechAnalyzerForPreferredLanguageIfNeeded
        = [app] { return app->speechModel().reloadSpeechAnalyzerForPreferredLanguageIfNeeded(); };
    services.showCleanupTranscript
        = [app](const TranscriptionLabCleanupTranscript& transcript) { app->showCleanupTranscript(transcript); };
    services.setupMeetingDetector = [app] { app->meeting().setupMeetingDetector(); };
    services.refreshMeetingTranscriptWindowPresentation
        = [app] { app->meeting().refreshMeetingTranscriptWindowPresentation(); };
    return services;
}
