#pragma once

class AppSettings;
class AppState;
class ModelManager;
class SpeechTranscriber;
class TextCleanupManager;

// What the onboarding window uses of the application object: the settings, the speech-model and
// local-model services and the transcriber of its dictation test. The objects belong to the
// application object and outlive the window.
struct OnboardingServices {
    AppSettings* settings = nullptr;
    ModelManager* modelManager = nullptr;
    TextCleanupManager* textCleanupManager = nullptr;
    SpeechTranscriber* transcriber = nullptr;

    // The application object's own.
    static OnboardingServices of(AppState& appState);
};
