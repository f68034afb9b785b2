#pragma once
#include "Input/ChordAction.h"
#include "Lab/TranscriptionLabCleanupTranscript.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class AppState;
class CorrectionStore;
class KeyChord;
class LabRoad;
class MeetingReviewRoad;
class ModelManager;
class QObject;
class SaffelChatRoad;
class SpeechTranscriber;
class TextCleanupManager;
class TranscriptionLabSpeakerProfileStore;
class TranscriptionLabStore;
class RecognizedVoiceStore;

// What the settings window uses of the application object: its services and roads, and the
// operations its pages call. The objects belong to the application object and outlive the window;
// the operations reach the application object, which outlives it too. Main thread.
struct SettingsWindowServices {
    AppSettings* settings = nullptr;
    ModelManager* modelManager = nullptr;
    TextCleanupManager* textCleanupManager = nullptr;
    CorrectionStore* correctionStore = nullptr;
    // The test dictation's.
    SpeechTranscriber* transcriber = nullptr;
    TranscriptionLabStore* transcriptionLabStore = nullptr;
    RecognizedVoiceStore* recognizedVoiceStore = nullptr;
    TranscriptionLabSpeakerProfileStore* transcriptionLabSpeakerProfileStore = nullptr;
    // The lab's reruns, the voice profiles' names and the voice chat's Trello boards.
    LabRoad* lab = nullptr;
    MeetingReviewRoad* meetingReview = nullptr;
    SaffelChatRoad* saffelChat = nullptr;

    // The chords: a chord stored for an action (or refused), the capture of a new one, the error
    // that stands and its changes (`changed` runs while `receiver` lives).
    std::function<void(const KeyChord& chord, ChordAction action)> updateShortcut;
    std::function<void(bool active)> setShortcutCaptureActive;
    std::function<std::optional<QString>()> shortcutErrorMessage;
    std::function<void(QObject* receiver, std::function<void()> changed)> watchShortcutErrorMessage;
    // The microphone chosen anew.
    std::function<void()> resetAudioEngine;
    std::function<void(const QString& bundleIdentifier)> removeAlwaysAllowedPasteApplication;
    // The cleanup switch, with the cleanup model brought in line.
    std::function<void(bool enabled)> setCleanupEnabled;
    std::function<QFuture<void>(const QString& name)> loadSpeechModel;
    std::function<QFuture<void>()> reloadSpeechAnalyzerForPreferredLanguageIfNeeded;
    std::function<void(const TranscriptionLabCleanupTranscript& transcript)> showCleanupTranscript;
    // The effects of the meeting page's switches.
    std::function<void()> setupMeetingDetector;
    std::function<void()> refreshMeetingTranscriptWindowPresentation;

    // The application object's own.
    static SettingsWindowServices of(AppState& appState);
};
