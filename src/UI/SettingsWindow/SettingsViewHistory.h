#pragma once
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "Lab/TranscriptionLabEntry.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class BorderedTextEditor;
class QCheckBox;
class QFont;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
struct SpeechModelDescriptor;
class QPushButton;
class QVBoxLayout;
class SettingsViewLab;
class TranscriptionLabController;
class TranscriptionLabRerunButton;
class TranscriptionLabSpeakerProfileEditor;

// The History page of the settings window: the switch that archives dictations, and the lab's
// browser of saved recordings (header with "Clear History", search, one row per recording with
// copy and delete, or an empty view) or, while the controller has an open recording, its detail:
// back, the workshop and source-recording cards, the transcription, speaker-tagging and cleanup
// stages with their reruns and word diffs (the speaker-tagging stage with the original and new
// speaker timelines, the tagged text and an editor per speaker of the recording), the correction
// and example forms, and the controller's error in red.
//
// It draws the lab controller's published state and calls only the controller, the page's two
// recording actions and the application's settings, correction store and cleanup transcript
// window. The stage flags and the form texts belong to the page and outlive the recordings shown.
// Main thread.
class SettingsViewHistory : public QWidget {
    Q_OBJECT

public:
    // What the page does with one recording besides the controller's calls.
    struct Actions {
        std::function<void(const TranscriptionLabEntry&)> play;
        std::function<void(const TranscriptionLabEntry&)> copy;
        // After a speaker was linked to a voice print, unlinked or pushed to it.
        std::function<void()> reloadRecognizedVoices;

        // The settings view's lab actions.
        static Actions of(SettingsViewLab& lab);
    };

    static inline const QString offNoticeText
        = QStringLiteral("Voice-to-text history is off. Audio from dictation is not saved to disk. Meeting transcripts "
                         "are saved separately as markdown files.");
    static inline const QString clearHistoryMessage
        = QStringLiteral("This permanently removes all saved recordings and transcriptions.");
    static constexpr int emptyViewMinimumHeight = 280;

    SettingsViewHistory(SettingsWindowServices services, TranscriptionLabController& controller, Actions actions,
        QWidget* parent = nullptr);
    ~SettingsViewHistory() override;

    // The description of the empty browser: with a search, 'No transcriptions match "…".'.
    // Without a search and with saving off, it says to switch saving on: nothing would appear.
    static QString emptyDescription(const QString& searchText, bool savingHistory);
    static QString emptyTitle(const QString& searchText);
    // Whether the recording's audio can be played: its file's extension is "wav" in any case.
    static bool canPlayRecording(const QString& audioPath);
    // The label of a speech model: the catalog's picker label, else the identifier itself.
    static QString speechModelName(const QString& speechModelID);

    // The clear-all confirmation while it is open.
    QMessageBox* clearHistoryConfirmation() const;
    // The question before a rerun model that must first be downloaded, while it is open.
    QMessageBox* modelDownloadConfirmation() const;
    // "Download <picker label>?"; the question's detail says its size and that the model is then
    // the app's everywhere.
    static QString modelDownloadQuestion(const SpeechModelDescriptor& model);

    // The stage flags of the page.
    bool isTranscriptionStageExpanded() const { return isTranscriptionStageExpanded_; }
    bool isCleanupStageExpanded() const { return isCleanupStageExpanded_; }
    bool isDiarizationStageExpanded() const { return isDiarizationStageExpanded_; }

    static inline const QString noOriginalTimelineText
        = QStringLiteral("No original speaker tagging data was captured for this recording.");
    static inline const QString speakerIdentitiesHintText = QStringLiteral(
        "Run speaker tagging again on this recording to attach editable speaker names and reusable voice prints.");

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Browser.
    void buildBrowser();
    void refreshBrowser();
    QWidget* browserRow(const TranscriptionLabEntry& entry, QWidget* parent);
    void confirmClearHistory();
    // Detail.
    void showMode();
    void rebuildDetail();
    QWidget* transcriptionStage(
        const TranscriptionLabEntry& entry, const QString& originalSpeechModelName, QWidget* parent);
    QWidget* cleanupStage(const TranscriptionLabEntry& entry, QWidget* parent);
    QWidget* cleanupOptions(const TranscriptionLabEntry& entry, QWidget* parent);
    void rebuildTranscriptionComparison();
    void rebuildCleanupComparison();
    // Puts a new comparison of `original` and `rerun` into the stage's host, moving the kept parts
    // (original pane, options, action row) into it.
    void rebuildComparison(const QString& stage, QWidget* host, QPointer<QWidget>& comparison,
        const QList<QWidget*>& keptParts, const QString& original, const QString& rerun, const QString& placeholder);
    QWidget* diarizationStage(
        const TranscriptionLabEntry& entry, const QString& originalSpeechModelName, QWidget* parent);
    QWidget* diarizationOptions(QWidget* parent);
    void rebuildDiarizationComparison();
    // Redraws the stage's timelines, tagged text and speaker editors from the controller (once
    // per turn of the event loop however many changes asked for it).
    void scheduleDiarizationRefresh();
    void refreshDiarization();
    void refreshSpeakerIdentities();
    void refreshSpeakerTaggingControls();
    void refreshRunningState();
    void refreshDurations();
    void refreshChoices();
    // A model picked for the rerun: chosen at once when it is on disk (or the desktop's), else
    // only once the user agreed to its download; a refusal puts the picker back.
    void pickLabSpeechModel(const QString& modelID);
    void refreshError();
    // Stage pieces shared by the three stages.
    static QLabel* stageLabel(
        const QString& text, const QString& objectName, const QFont& font, QWidget* parent, bool secondary);
    static QWidget* stageSummary(const QStringList& texts, const QString& objectName);
    static QWidget* stageContent(const QString& sentence, QPointer<QWidget>& comparisonHost);
    static QWidget* stageActionRow(
        const QString& stage, QPushButton* rerunButton, QPointer<QLabel>& duration, QWidget* parent);
    static void replaceStageComparison(QWidget* host, QPointer<QWidget>& comparison, const QList<QWidget*>& keptParts,
        const std::function<QWidget*()>& makeComparison);
    // A group with a chevron button, closed at first, over `content` 8 below; `onOpened` runs
    // each time it opens, before the content shows.
    static QWidget* disclosureGroup(const QString& title, const QString& objectName, QWidget* content, QWidget* parent,
        std::function<void()> onOpened = {});
    // Forms.
    QWidget* correctionSection(QWidget* parent);
    QWidget* exampleSection(const TranscriptionLabEntry& entry, QWidget* parent);
    void addCorrection();
    void addExample();
    void refreshCorrectionButton();
    void refreshExampleButton();
    // Fills the example form from the open recording (each time the form comes on screen).
    void fillExampleForm();

    SettingsWindowServices services_;
    TranscriptionLabController& controller_;
    Actions actions_;

    // Browser mode.
    QWidget* browserMode_ = nullptr;
    QCheckBox* archiveSwitch_ = nullptr;
    QLabel* offNotice_ = nullptr;
    QPushButton* clearHistoryButton_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPointer<QMessageBox> clearHistoryConfirmation_;
    QPointer<QMessageBox> modelDownloadConfirmation_;

    // Detail mode: rebuilt for every recording opened.
    QPointer<QWidget> detail_;
    std::optional<TranscriptionLabEntry> detailEntry_;
    QPointer<QWidget> transcriptionComparisonHost_;
    QPointer<QWidget> transcriptionComparison_;
    QPointer<QWidget> transcriptionOriginal_;
    QPointer<QWidget> transcriptionOptions_;
    QPointer<QWidget> transcriptionAction_;
    QPointer<QComboBox> speechModelPicker_;
    QPointer<TranscriptionLabRerunButton> transcriptionRerunButton_;
    QPointer<QLabel> transcriptionDurationLabel_;
    QPointer<QWidget> diarizationComparisonHost_;
    QPointer<QWidget> diarizationComparison_;
    QPointer<QWidget> diarizationOriginal_;
    QPointer<QWidget> diarizationOptions_;
    QPointer<QWidget> diarizationAction_;
    QPointer<QWidget> diarizationNew_;
    std::optional<bool> diarizationShowsNewOutput_;
    bool diarizationRefreshPending_ = false;
    QPointer<QCheckBox> speakerTaggingSwitch_;
    QPointer<QLabel> speakerTaggingCaption_;
    QPointer<TranscriptionLabRerunButton> diarizationRerunButton_;
    QPointer<QLabel> diarizationDurationLabel_;
    QPointer<QWidget> speakerIdentities_;
    QPointer<QLabel> speakerIdentitiesTitle_;
    QPointer<QLabel> speakerIdentitiesHint_;
    QList<QPointer<TranscriptionLabSpeakerProfileEditor>> speakerEditors_;
    QPointer<QWidget> cleanupComparisonHost_;
    QPointer<QWidget> cleanupComparison_;
    QPointer<QWidget> cleanupOriginal_;
    QPointer<QWidget> cleanupOptions_;
    QPointer<QWidget> cleanupAction_;
    QPointer<BorderedTextEditor> promptEditor_;
    QPointer<QPushButton> resetPromptButton_;
    QPointer<QCheckBox> capturedOCRSwitch_;
    QPointer<QComboBox> cleanupModelPicker_;
    QPointer<QPushButton> showTranscriptButton_;
    QPointer<TranscriptionLabRerunButton> cleanupRerunButton_;
    QPointer<QLabel> cleanupDurationLabel_;
    QPointer<QLabel> errorLabel_;

    // The forms' state (the correction texts carry over between recordings).
    QString correctionWrong_;
    QString correctionRight_;
    bool correctionAdded_ = false;
    bool exampleAdded_ = false;
    QPointer<QLineEdit> correctionWrongField_;
    QPointer<QLineEdit> correctionRightField_;
    QPointer<QPushButton> correctionButton_;
    QPointer<BorderedTextEditor> exampleInputEditor_;
    QPointer<BorderedTextEditor> exampleOutputEditor_;
    QPointer<QPushButton> exampleButton_;

    bool isTranscriptionStageExpanded_ = true;
    bool isDiarizationStageExpanded_ = true;
    bool isCleanupStageExpanded_ = true;
};
