#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "Lab/TranscriptionLabCleanupResult.h"
#include "Lab/TranscriptionLabCleanupTranscript.h"
#include "Lab/TranscriptionLabEntry.h"
#include "Lab/TranscriptionLabStageTimings.h"
#include "Lab/TranscriptionLabTranscriptionResult.h"
#include "SpeakerIdentity/DiarizationSummary.h"
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

class TranscriptionLabStore;

// The state behind the transcription lab's History page: the archived dictations and their
// search, the open recording, the reruns of its transcription (with or without speaker tagging)
// and cleanup with their output and wall time beside the stored output, the lab's three rerun
// choices (written back to the application at every assignment), and the open recording's
// speaker identities with the recognized voices they link to.
//
// It owns no file, engine or model: everything outside goes through the closures handed to the
// constructor, so the page's decisions run on stubs. Main thread only. The synchronous closures
// are called on the main thread and must be quick (the archive holds at most 50 entries); the two
// rerun closures answer futures that finish on the main thread's event loop, failing with a
// `TranscriptionLabRunnerError` or any other exception. A rerun's results belong to the recording
// it ran on: when another recording was opened or the detail closed meanwhile, they are dropped
// and only `runningStage` returns to absent. Nothing is written into the archive.
class TranscriptionLabController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<TranscriptionLabEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(std::optional<QUuid> selectedEntryID READ selectedEntryID NOTIFY selectedEntryIDChanged)
    Q_PROPERTY(QString selectedSpeechModelID READ selectedSpeechModelID WRITE setSelectedSpeechModelID NOTIFY
            selectedSpeechModelIDChanged)
    Q_PROPERTY(
        bool usesSpeakerTagging READ usesSpeakerTagging WRITE setUsesSpeakerTagging NOTIFY usesSpeakerTaggingChanged)
    Q_PROPERTY(LocalCleanupModelKind selectedCleanupModelKind READ selectedCleanupModelKind WRITE
            setSelectedCleanupModelKind NOTIFY selectedCleanupModelKindChanged)
    Q_PROPERTY(bool usesCapturedOCR READ usesCapturedOCR WRITE setUsesCapturedOCR NOTIFY usesCapturedOCRChanged)
    Q_PROPERTY(
        QString experimentRawTranscription READ experimentRawTranscription NOTIFY experimentRawTranscriptionChanged)
    Q_PROPERTY(QString experimentCorrectedTranscription READ experimentCorrectedTranscription NOTIFY
            experimentCorrectedTranscriptionChanged)
    Q_PROPERTY(std::optional<double> experimentTranscriptionDuration READ experimentTranscriptionDuration NOTIFY
            experimentTranscriptionDurationChanged)
    Q_PROPERTY(std::optional<double> experimentCleanupDuration READ experimentCleanupDuration NOTIFY
            experimentCleanupDurationChanged)
    Q_PROPERTY(std::optional<DiarizationSummary> experimentDiarizationSummary READ experimentDiarizationSummary NOTIFY
            experimentDiarizationSummaryChanged)
    Q_PROPERTY(std::optional<SpeakerTaggedTranscript> experimentSpeakerTaggedTranscript READ
            experimentSpeakerTaggedTranscript NOTIFY experimentSpeakerTaggedTranscriptChanged)
    Q_PROPERTY(QList<TranscriptionLabSpeakerProfile> speakerProfiles READ speakerProfiles NOTIFY speakerProfilesChanged)
    Q_PROPERTY(std::optional<TranscriptionLabCleanupTranscript> latestCleanupTranscript READ latestCleanupTranscript
            NOTIFY latestCleanupTranscriptChanged)
    Q_PROPERTY(std::optional<RunningStage> runningStage READ runningStage NOTIFY runningStageChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    enum class RunningStage { transcription, cleanup };
    Q_ENUM(RunningStage)

    // What the speaker strip draws for one recording and one diarization summary: each span with
    // the name the lab shows for its speaker and whether the transcript keeps that speaker, and
    // the summary's figures. Built afresh on every read, so a rename shows at once.
    struct DiarizationVisualization {
        struct Span {
            QString speakerID;
            QString displayName;
            double startTime = 0;
            double endTime = 0;
            bool isKept = false;
            bool isIncludedInTranscript = false;

            friend bool operator==(const Span&, const Span&) = default;
        };

        double audioDuration = 0;
        std::optional<QString> targetSpeakerID;
        double keptAudioDuration = 0;
        bool usedFallback = false;
        std::optional<DiarizationSummary::FallbackReason> fallbackReason;
        QList<Span> spans;

        // The distinct labels of the spans by first appearance (of the included spans only).
        QStringList speakerIDsInDisplayOrder() const;
        QStringList includedSpeakerIDsInDisplayOrder() const;
        // Seconds of the included spans; a span ending before its start counts 0.
        double includedTranscriptDuration() const;
        // The name of the first span with that label; the label itself when no span has it.
        QString displayName(const QString& speakerID) const;

        friend bool operator==(const DiarizationVisualization&, const DiarizationVisualization&) = default;
    };

    using StageTimingsByID = QHash<QUuid, TranscriptionLabStageTimings>;
    using Profile = TranscriptionLabSpeakerProfile;
    using LoadStageTimings = std::function<std::expected<StageTimingsByID, QString>()>;
    using LoadEntries = std::function<std::expected<QList<TranscriptionLabEntry>, QString>()>;
    using AudioURLForEntry = std::function<QString(const TranscriptionLabEntry&)>;
    using RunTranscription = std::function<QFuture<TranscriptionLabTranscriptionResult>(
        const TranscriptionLabEntry&, const QString& speechModelID, bool tagging)>;
    using RunCleanup = std::function<QFuture<TranscriptionLabCleanupResult>(const TranscriptionLabEntry&,
        const QString& rawTranscription, LocalCleanupModelKind, const QString& prompt, bool includeWindowContext)>;
    using LoadSpeakerProfiles = std::function<std::expected<QList<Profile>, QString>(const QUuid& entryID)>;
    using SaveSpeakerProfile = std::function<std::expected<void, QString>(const Profile&)>;
    using LoadRecognizedVoices = std::function<std::expected<QList<RecognizedVoiceProfile>, QString>()>;
    using UpdateGlobalVoiceProfile
        = std::function<std::expected<std::optional<RecognizedVoiceProfile>, QString>(const Profile&)>;
    // Wall time in seconds (any fixed origin); the rerun durations are differences of two readings.
    using Clock = std::function<double()>;

    struct Closures {
        LoadStageTimings loadStageTimings;
        LoadEntries loadEntries;
        AudioURLForEntry audioURLForEntry;
        RunTranscription runTranscription;
        RunCleanup runCleanup;
        LoadSpeakerProfiles loadSpeakerProfiles;
        SaveSpeakerProfile saveSpeakerProfile;
        LoadRecognizedVoices loadRecognizedVoices;
        UpdateGlobalVoiceProfile updateGlobalVoiceProfile;
        std::function<void()> notifyRecognizedVoicesDidChange = [] {};
        std::function<void(const QString&)> syncSelectedSpeechModelID;
        std::function<void(bool)> syncSpeakerTaggingEnabled;
        std::function<void(LocalCleanupModelKind)> syncSelectedCleanupModelKind;
        // Whether the speech model with this identifier can tag speakers.
        std::function<bool(const QString& speechModelID)> speechModelTagsSpeakers;
    };

    // Takes the three defaults as the rerun choices without calling a sync closure; loads nothing.
    TranscriptionLabController(QString defaultSpeechModelID, bool defaultSpeakerTaggingEnabled,
        LocalCleanupModelKind defaultCleanupModelKind, Closures closures, QObject* parent = nullptr);

    // The page's error texts.
    static inline const QString loadFailedMessage = QStringLiteral("Could not load saved recordings.");
    static inline const QString noSelectionMessage = QStringLiteral("Choose a saved recording first.");
    static inline const QString noTaggingModelMessage
        = QStringLiteral("Speaker tagging is available only for speech models that can tag speakers.");
    static inline const QString noRawTranscriptionMessage
        = QStringLiteral("Run transcription first or choose a recording with a raw transcription.");
    static inline const QString pipelineBusyMessage
        = QStringLiteral("Vornt Saffel is busy with another recording or lab run.");
    static inline const QString missingAudioMessage
        = QStringLiteral("This saved recording no longer has playable audio.");
    static inline const QString transcriptionFailedMessage
        = QStringLiteral("That model could not produce a transcription for this recording.");
    static inline const QString cleanupInputFailedMessage
        = QStringLiteral("Vornt Saffel could not produce input for cleanup.");
    static inline const QString transcriptionRerunFailedMessage = QStringLiteral("The lab rerun failed.");
    static inline const QString cleanupRerunFailedMessage = QStringLiteral("The cleanup rerun failed.");
    static inline const QString speakerLoadFailedMessage
        = QStringLiteral("Could not load speaker identities for this recording.");
    static inline const QString speakerSaveFailedMessage = QStringLiteral("Could not save the speaker identity.");
    static inline const QString voiceUpdateFailedMessage = QStringLiteral("Could not update the global voice print.");

    // Published state.
    const QList<TranscriptionLabEntry>& entries() const { return entries_; }
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const std::optional<QUuid>& selectedEntryID() const { return selectedEntryID_; }
    const QString& selectedSpeechModelID() const { return selectedSpeechModelID_; }
    void setSelectedSpeechModelID(const QString& id);
    bool usesSpeakerTagging() const { return usesSpeakerTagging_; }
    void setUsesSpeakerTagging(bool enabled);
    LocalCleanupModelKind selectedCleanupModelKind() const { return selectedCleanupModelKind_; }
    void setSelectedCleanupModelKind(LocalCleanupModelKind kind);
    bool usesCapturedOCR() const { return usesCapturedOCR_; }
    void setUsesCapturedOCR(bool enabled);
    const QString& experimentRawTranscription() const { return experimentRawTranscription_; }
    const QString& experimentCorrectedTranscription() const { return experimentCorrectedTranscription_; }
    const std::optional<double>& experimentTranscriptionDuration() const { return experimentTranscriptionDuration_; }
    const std::optional<double>& experimentCleanupDuration() const { return experimentCleanupDuration_; }
    const std::optional<DiarizationSummary>& experimentDiarizationSummary() const
    {
        return experimentDiarizationSummary_;
    }
    const std::optional<SpeakerTaggedTranscript>& experimentSpeakerTaggedTranscript() const
    {
        return experimentSpeakerTaggedTranscript_;
    }
    const QList<Profile>& speakerProfiles() const { return speakerProfiles_; }
    const std::optional<TranscriptionLabCleanupTranscript>& latestCleanupTranscript() const
    {
        return latestCleanupTranscript_;
    }
    const std::optional<RunningStage>& runningStage() const { return runningStage_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // Archive, search and selection.
    void reloadEntries();
    QList<TranscriptionLabEntry> filteredEntries() const;
    std::optional<TranscriptionLabEntry> selectedEntry() const;
    void selectEntry(const QUuid& id);
    void closeDetail();
    void deleteEntry(const QUuid& id, TranscriptionLabStore& store);
    void deleteAllEntries(TranscriptionLabStore& store);
    QString audioURL(const TranscriptionLabEntry& entry) const;

    // Takes the application's settings as the rerun choices without writing them back.
    void applyCurrentRerunDefaults(
        const QString& speechModelID, bool speakerTaggingEnabled, LocalCleanupModelKind cleanupModelKind);

    // The reruns; each future finishes once the rerun's state has been published.
    QFuture<void> rerunTranscription();
    QFuture<void> rerunDiarization();
    QFuture<void> rerunCleanup(const QString& prompt);

    bool isRunningTranscription() const { return runningStage_ == RunningStage::transcription; }
    bool isRunningCleanup() const { return runningStage_ == RunningStage::cleanup; }
    std::optional<double> originalTranscriptionDuration() const;
    std::optional<double> originalCleanupDuration() const;
    QString activeRawTranscriptionForCleanup() const;
    bool selectedSpeechModelSupportsSpeakerTagging() const;

    // Speaker identities of the open recording.
    std::optional<Profile> storedSpeakerProfile(const QString& speakerID) const;
    std::optional<RecognizedVoiceProfile> recognizedVoice(const Profile& profile) const;
    Profile mergedSpeakerProfile(const Profile& profile) const;
    std::optional<Profile> effectiveSpeakerProfile(const QString& speakerID) const;
    std::optional<QString> displayName(const QString& speakerID) const;
    QList<Profile> speakerProfilesInDisplayOrder() const;
    QList<RecognizedVoiceProfile> recognizedVoiceOptions() const;
    bool hasPendingGlobalVoiceUpdate(const QString& speakerID) const;
    void updateSpeakerDisplayName(const QString& name, const QString& speakerID);
    void setSpeakerIsMe(bool isMe, const QString& speakerID);
    void setSpeakerRecognizedVoiceID(const std::optional<QUuid>& voiceID, const QString& speakerID);
    void pushSpeakerProfileToGlobalVoice(const QString& speakerID);

    // The speaker strip of the open recording: from its stored summary, from the rerun's, and the
    // rerun's when there is one, else the stored one. Absent without an open recording or summary.
    std::optional<DiarizationVisualization> originalDiarizationVisualization() const;
    std::optional<DiarizationVisualization> experimentDiarizationVisualization() const;
    std::optional<DiarizationVisualization> diarizationVisualization() const;
    // The rerun's tagged transcript as text: per segment "[name | 0.4s-5.5s]\n" and its words,
    // the blocks separated by a blank line; absent without a tagged transcript.
    std::optional<QString> displayedSpeakerTaggedTranscriptText() const;

    // A name trimmed of white space and line breaks at both ends.
    static QString normalizedDisplayName(const QString& name);
    // The voice picker's order (stable): equal trimmed names put the later `updatedAt` first,
    // other names go by the localized, numeric, case-insensitive order.
    static void sortRecognizedVoiceOptions(QList<RecognizedVoiceProfile>& voices);
    // The lab's speaker profiles grouped by their linked voice, each list in load order; profiles
    // without a link are left out.
    static QHash<QUuid, QList<Profile>> speakerProfilesByRecognizedVoiceID(const QList<Profile>& profiles);

    void setClock(Clock clock) { clock_ = std::move(clock); }

Q_SIGNALS:
    void entriesChanged();
    void searchTextChanged();
    void selectedEntryIDChanged();
    void selectedSpeechModelIDChanged();
    void usesSpeakerTaggingChanged();
    void selectedCleanupModelKindChanged();
    void usesCapturedOCRChanged();
    void experimentRawTranscriptionChanged();
    void experimentCorrectedTranscriptionChanged();
    void experimentTranscriptionDurationChanged();
    void experimentCleanupDurationChanged();
    void experimentDiarizationSummaryChanged();
    void experimentSpeakerTaggedTranscriptChanged();
    void speakerProfilesChanged();
    void latestCleanupTranscriptChanged();
    void runningStageChanged();
    void errorMessageChanged();

private:
    template <class T, class Signal> void assign(T& field, T value, Signal changed)
    {
        if (field == value) {
            return;
        }
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    void setSelectedEntryID(std::optional<QUuid> id)
    {
        assign(selectedEntryID_, std::move(id), &TranscriptionLabController::selectedEntryIDChanged);
    }
    void setExperimentRawTranscription(QString text)
    {
        assign(experimentRawTranscription_, std::move(text),
            &TranscriptionLabController::experimentRawTranscriptionChanged);
    }
    void setExperimentCorrectedTranscription(QString text)
    {
        assign(experimentCorrectedTranscription_, std::move(text),
            &TranscriptionLabController::experimentCorrectedTranscriptionChanged);
    }
    void setExperimentTranscriptionDuration(std::optional<double> d)
    {
        assign(
            experimentTranscriptionDuration_, d, &TranscriptionLabController::experimentTranscriptionDurationChanged);
    }
    void setExperimentCleanupDuration(std::optional<double> d)
    {
        assign(experimentCleanupDuration_, d, &TranscriptionLabController::experimentCleanupDurationChanged);
    }
    void setExperimentDiarizationSummary(std::optional<DiarizationSummary> s)
    {
        assign(experimentDiarizationSummary_, std::move(s),
            &TranscriptionLabController::experimentDiarizationSummaryChanged);
    }
    void setExperimentSpeakerTaggedTranscript(std::optional<SpeakerTaggedTranscript> t)
    {
        assign(experimentSpeakerTaggedTranscript_, std::move(t),
            &TranscriptionLabController::experimentSpeakerTaggedTranscriptChanged);
    }
    void setSpeakerProfiles(QList<Profile> profiles)
    {
        assign(speakerProfiles_, std::move(profiles), &TranscriptionLabController::speakerProfilesChanged);
    }
    void setLatestCleanupTranscript(std::optional<TranscriptionLabCleanupTranscript> t)
    {
        assign(latestCleanupTranscript_, std::move(t), &TranscriptionLabController::latestCleanupTranscriptChanged);
    }
    void setRunningStage(std::optional<RunningStage> stage)
    {
        assign(runningStage_, stage, &TranscriptionLabController::runningStageChanged);
    }
    void setErrorMessage(std::optional<QString> message)
    {
        assign(errorMessage_, std::move(message), &TranscriptionLabController::errorMessageChanged);
    }

    void resetDetail();
    double now() const { return clock_(); }
    // True while the detail still shows the recording a rerun started on.
    bool isCurrentDetail(quint64 detailGeneration) const { return detailGeneration == detailGeneration_; }
    // Awaits a rerun closure's future; unless the detail moved on meanwhile, applies its result
    // with the seconds since `start`, or shows the error table's text. Then the stage is idle.
    template <class T, class Apply>
    QFuture<void> awaitRerun(QFuture<T> rerun, double start, const QString& transcriptionFailedText,
        const QString& otherErrorText, Apply apply);

    void loadSelectedEntrySpeakerProfiles();
    void reloadRecognizedVoices();
    void persistSpeakerProfile(const Profile& profile, bool syncGlobalVoice);
    void updateGlobalVoice(const Profile& profile);
    Profile globalVoiceUpdateProfile(const Profile& profile) const;
    QList<Profile> replacingSpeakerProfile(const Profile& profile) const;
    DiarizationVisualization diarizationVisualization(
        const TranscriptionLabEntry& entry, const DiarizationSummary& summary) const;
    // The labels whose speech the transcript keeps: every label after a fallback; else the kept
    // ones, joined by every label whose identity matches the target's.
    QSet<QString> transcriptIncludedSpeakerIDs(const DiarizationSummary& summary) const;
    static bool speakerProfileMatchesTranscriptIdentity(const Profile& candidate, const Profile& target);
    // The speakers' labels in display order: those of the current speaker strip, else the stored
    // profiles' in list order.
    QStringList speakerOrder() const;
    const RecognizedVoiceProfile* voiceWithID(const std::optional<QUuid>& id) const;
    void replaceRecognizedVoice(const RecognizedVoiceProfile& voice);

    Closures closures_;
    Clock clock_;

    QList<TranscriptionLabEntry> entries_;
    QString searchText_;
    std::optional<QUuid> selectedEntryID_;
    QString selectedSpeechModelID_;
    bool usesSpeakerTagging_;
    LocalCleanupModelKind selectedCleanupModelKind_;
    bool usesCapturedOCR_ = true;
    QString experimentRawTranscription_;
    QString experimentCorrectedTranscription_;
    std::optional<double> experimentTranscriptionDuration_;
    std::optional<double> experimentCleanupDuration_;
    std::optional<DiarizationSummary> experimentDiarizationSummary_;
    std::optional<SpeakerTaggedTranscript> experimentSpeakerTaggedTranscript_;
    QList<Profile> speakerProfiles_;
    std::optional<TranscriptionLabCleanupTranscript> latestCleanupTranscript_;
    std::optional<RunningStage> runningStage_;
    std::optional<QString> errorMessage_;

    StageTimingsByID originalStageTimingsByEntryID_;
    // The recognized voices by id, in load order (a voice id listed twice keeps its first voice).
    QList<RecognizedVoiceProfile> recognizedVoicesByID_;
    bool suppressSelectionSynchronization_ = false;
    // Counts the openings and closings of the detail, so that a rerun can tell whether its
    // recording is still the one shown.
    quint64 detailGeneration_ = 0;
};
