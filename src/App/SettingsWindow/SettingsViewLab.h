#pragma once
#include "App/SettingsWindow/SettingsViewState.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Lab/TranscriptionLabController.h"
#include "Lab/TranscriptionLabEntry.h"
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class AudioClipPlayer;
class PasteboardService;

// The settings view's share of the transcription lab: the lab controller, built once with the
// application's three rerun choices and its closures wired to the application object, its lab
// archive, its two voice stores and its local-model service; the Recognized Voices page's list,
// its groups of linked speaker profiles and its error line; and the actions the lab's pages call
// (rerun defaults, voice reload, save and unlink, playing a recording, copying a transcript).
//
// The application object must outlive it (the settings view lives no longer). The stores are read
// and written on the main thread as the controller's closures are: small files of at most 50
// recordings. Main thread.
class SettingsViewLab : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The installed desktop clipboard when none.
        std::shared_ptr<PasteboardService> pasteboard;
        // The installed clip player when none.
        std::shared_ptr<AudioClipPlayer> clipPlayer;
    };

    static inline const QString loadVoicesFailedMessage = QStringLiteral("Could not load recognized voices.");
    static inline const QString saveVoiceFailedMessage = QStringLiteral("Could not save that recognized voice.");
    static inline const QString unlinkFailedMessage = QStringLiteral("Could not unlink that speaker print.");
    // The sample rate of the lab's archived recordings.
    static constexpr int archivedAudioSampleRate = 16000;

    explicit SettingsViewLab(SettingsWindowServices app, Services services = {}, QObject* parent = nullptr);
    ~SettingsViewLab() override;

    TranscriptionLabController& transcriptionLabController() const { return *controller_; }
    // The closures of the lab controller, wired to the application object.
    static TranscriptionLabController::Closures controllerClosures(const SettingsWindowServices& app);
    // The settings view state's lab hooks, calling this object (which must outlive the state).
    SettingsViewState::LabHooks hooks();

    // The Recognized Voices page.
    const QList<RecognizedVoiceProfile>& recognizedVoices() const { return recognizedVoices_; }
    const QHash<QUuid, QList<TranscriptionLabSpeakerProfile>>& recognizedVoiceSpeakerProfilesByID() const
    {
        return recognizedVoiceSpeakerProfilesByID_;
    }
    const std::optional<QString>& recognizedVoicesErrorMessage() const { return recognizedVoicesErrorMessage_; }

    // Hands the app's speech model, speaker-filter flag and cleanup model to the controller as its
    // rerun choices (nothing is written back).
    void syncTranscriptionLabRerunDefaults();
    // The voices (store order) and the lab's speaker profiles grouped by their linked voice; on a
    // failed read both empty and the load error shown.
    void reloadRecognizedVoices();
    // Stores an edited voice, then puts it into the list; a failed store shows the save error and
    // leaves the list.
    void upsertRecognizedVoiceProfile(const RecognizedVoiceProfile& voice);
    // The first voice with its id is overwritten in place; an unknown one is appended.
    void replaceRecognizedVoiceProfile(const RecognizedVoiceProfile& voice);
    // Stores the profile without its link (the voice stays as it is), then reloads the voices and
    // the controller's recordings; a failed store shows the unlink error.
    void unlinkSpeakerProfileFromRecognizedVoice(const TranscriptionLabSpeakerProfile& profile);
    // Plays the entry's archived recording, stopping the one playing; a file that cannot be read
    // or decoded stops the old one and plays nothing, silently.
    void playTranscriptionLabAudio(const TranscriptionLabEntry& entry);
    // The corrected text when present and not empty, else the raw text, else empty; untrimmed.
    static QString preferredTranscriptToCopy(const TranscriptionLabEntry& entry);
    // Clears the clipboard and puts that text on it as plain text; nothing for an empty text.
    void copyTranscriptionLabTranscript(const TranscriptionLabEntry& entry);

Q_SIGNALS:
    void recognizedVoicesChanged();
    void recognizedVoicesErrorMessageChanged();

private:
    void setRecognizedVoicesErrorMessage(std::optional<QString> message);

    SettingsWindowServices app_;
    Services services_;
    TranscriptionLabController* controller_ = nullptr;
    QList<RecognizedVoiceProfile> recognizedVoices_;
    QHash<QUuid, QList<TranscriptionLabSpeakerProfile>> recognizedVoiceSpeakerProfilesByID_;
    std::optional<QString> recognizedVoicesErrorMessage_;
};
