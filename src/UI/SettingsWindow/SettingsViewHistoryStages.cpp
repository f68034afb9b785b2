// The transcription and cleanup stages of the History page's detail, and the pieces every stage uses.
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "Cleanup/TextCleanupManager.h"
#include "Lab/TranscriptionLabController.h"
#include "Transcription/ModelManager.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/FocusWheelComboBox.h"
#include "UI/Components/ModelDownloadQuestion.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/DiffReadOnlyTextPane.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "UI/SettingsWindow/TranscriptionLabOutputComparison.h"
#include "UI/SettingsWindow/TranscriptionLabRerunButton.h"
#include "UI/SettingsWindow/TranscriptionLabStageDisclosure.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the transcription and cleanup stages and the shared parts from which each stage is put
// together. A stage method makes the content with an empty comparison host and keeps the original
// pane, options and action row in members; the rebuild methods then pass these through
// rebuildComparison to replaceStageComparison, which swaps the comparison around them. The pickers
// and the OCR switch write to the controller, and refreshChoices copies its state back to them.
// The prompt editor bypasses the controller and writes to the application's settings.
constexpr double stagePaneMinimumHeight = 60;
constexpr double stagePaneMaximumHeight = 140;

} // namespace

// The accessible name is a copy of the text made here. Code that changes the text later has to set
// the name again, as refreshDurations does.
QLabel* SettingsViewHistory::stageLabel(
    const QString& text, const QString& objectName, const QFont& font, QWidget* parent, bool secondary)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    label->setFont(font);
    if (secondary) {
        SettingsFonts::makeSecondary(label);
    }
    return label;
}

// The three short texts after a stage's title.
QWidget* SettingsViewHistory::stageSummary(const QStringList& texts, const QString& objectName)
{
    // Created without a parent, like the content in stageContent; the stage methods hand both to
    // the TranscriptionLabStageDisclosure.
    auto* summary = new QWidget;
    summary->setObjectName(objectName);
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const QString& text : texts) {
        auto* label = new QLabel(text, summary);
        // All labels of a summary share one object name, such as "cleanupStageSummaryText", so a
        // lookup by name has to tell them apart by order or text.
        label->setObjectName(objectName + QStringLiteral("Text"));
        label->setAccessibleName(text);
        row->addWidget(label);
    }
    return summary;
}

// A stage's content: the heading block over a host that holds the comparison, replaced whenever
// the new output changes.
QWidget* SettingsViewHistory::stageContent(const QString& sentence, QPointer<QWidget>& comparisonHost)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stageBody"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // "Original model and options" over the sentence naming the model
    auto* heading = new QWidget(content);
    heading->setObjectName(QStringLiteral("stageOriginalHeading"));
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(8);
    headingColumn->addWidget(stageLabel(QStringLiteral("Original model and options"),
        QStringLiteral("stageOriginalHeadingTitle"), SettingsFonts::subheadline(QFont::Medium), heading, false));
    auto* sentenceLabel
        = stageLabel(sentence, QStringLiteral("stageOriginalSentence"), SettingsFonts::caption(), heading, true);
    sentenceLabel->setWordWrap(true);
    headingColumn->addWidget(sentenceLabel);
    column->addWidget(heading);
    // The host keeps its place under the heading for the life of the stage, with an empty layout
    // until the first comparison is put in.
    auto* host = new QWidget(content);
    host->setObjectName(QStringLiteral("stageComparisonHost"));
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host);
    // Sets the caller's member through the reference. As a QPointer it turns null with the host,
    // which is what the rebuild methods test before they start.
    comparisonHost = host;
    return content;
}

// A stage's action row: the rerun button, a flexible space and the rerun's duration ("<stage>Action",
// "<stage>RerunDuration").
QWidget* SettingsViewHistory::stageActionRow(
    const QString& stage, QPushButton* rerunButton, QPointer<QLabel>& duration, QWidget* parent)
{
    auto* action = new QWidget(parent);
    action->setObjectName(stage + QStringLiteral("Action"));
    auto* row = new QHBoxLayout(action);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The callers create the button without a parent; from here on the action row owns it.
    rerunButton->setParent(action);
    row->addWidget(rerunButton);
    row->addStretch(1);
    // Starts empty and also goes back through a reference, so that refreshDurations can fill the
    // label after a rerun.
    duration = stageLabel(QString(), stage + QStringLiteral("RerunDuration"), SettingsFonts::caption(), action, true);
    row->addWidget(duration);
    return action;
}

namespace {

// The test is for presence, not for zero: a recorded 0 is formatted like any other time, and only
// a missing value gives "Not recorded".
QString stageDurationText(const std::optional<double>& seconds)
{
    return seconds ? SettingsViewState::formattedStageDuration(*seconds) : QStringLiteral("Not recorded");
}

} // namespace

// Puts a new comparison into its host in place of the old one. The parts that outlive it (the
// original pane, the options and the action row) move over; a focus inside them comes back.
void SettingsViewHistory::replaceStageComparison(QWidget* host, QPointer<QWidget>& comparison,
    const QList<QWidget*>& keptParts, const std::function<QWidget*()>& makeComparison)
{
    // Has to be read before the parts move, because changing a widget's parent hides it and takes
    // its focus away.
    QWidget* focused = QApplication::focusWidget();
    const bool refocus = focused != nullptr && host->isAncestorOf(focused);
    // The kept parts are children of the old comparison after an earlier call, and would be
    // deleted with it if they were not moved out first.
    for (QWidget* part : keptParts) {
        if (part != nullptr) {
            part->setParent(host);
        }
    }
    // Null on the first call for a stage, when there is nothing to replace.
    if (comparison) {
        host->layout()->removeWidget(comparison);
        // The old comparison lives on until the event loop runs, so it is hidden at once to keep
        // it from showing beside its successor.
        comparison->hide();
        comparison->deleteLater();
    }
    // Runs after the parts were moved out, so the new comparison can place them in its own layout.
    comparison = makeComparison();
    comparison->setParent(host);
    host->layout()->addWidget(comparison);
    // The change of parent left the parts hidden. This shows every one of them, so a caller that
    // wants one hidden has to hide it afterwards.
    for (QWidget* part : keptParts) {
        if (part != nullptr) {
            part->show();
        }
    }
    // The pointer is still valid because the old comparison is only queued for deletion. A widget
    // that belonged to that comparison itself is no longer visible to the host, so focus returns
    // only to something that was kept.
    if (refocus && focused->isVisibleTo(host)) {
        focused->setFocus(Qt::OtherFocusReason);
    }
}

// ---- Transcription ---------------------------------------------------------------------------

QWidget* SettingsViewHistory::transcriptionStage(
    const TranscriptionLabEntry& entry, const QString& originalSpeechModelName, QWidget* parent)
{
    // Missing and empty text both count as no original in the summary. The pane below differs: its
    // sentence replaces a missing text only, and an empty one is shown as it is.
    const bool hasOriginal = entry.rawTranscription && !entry.rawTranscription->isEmpty();
    QWidget* summary
        = stageSummary({ originalSpeechModelName,
                           hasOriginal ? QStringLiteral("Original available") : QStringLiteral("No original text"),
                           stageDurationText(controller_.originalTranscriptionDuration()) },
            QStringLiteral("transcriptionStageSummary"));
    QWidget* content
        = stageContent(QStringLiteral("Originally transcribed with ") + originalSpeechModelName + QStringLiteral("."),
            transcriptionComparisonHost_);

    // The content is just the first parent; rebuildTranscriptionComparison moves the pane into the
    // comparison.
    transcriptionOriginal_ = new ReadOnlyTextPane(
        entry.rawTranscription.value_or(QStringLiteral("No transcription was captured for this recording.")),
        stagePaneMinimumHeight, stagePaneMaximumHeight, false, content);
    transcriptionOriginal_->setObjectName(QStringLiteral("transcriptionOriginalPane"));

    auto* options = new QWidget(content);
    transcriptionOptions_ = options;
    options->setObjectName(QStringLiteral("transcriptionOptions"));
    auto* optionsRow = new QHBoxLayout(options);
    optionsRow->setContentsMargins(0, 0, 0, 0);
    optionsRow->setSpacing(12);
    optionsRow->addWidget(stageLabel(QStringLiteral("Rerun transcription options"),
        QStringLiteral("transcriptionOptionsTitle"), SettingsFonts::subheadline(QFont::Medium), options, false));
    // a wheel that passes over it scrolls the page, never swaps the app's speech model
    speechModelPicker_ = new FocusWheelComboBox(options);
    speechModelPicker_->setObjectName(QStringLiteral("speechModelPicker"));
    speechModelPicker_->setAccessibleName(QStringLiteral("Speech Model"));
    speechModelPicker_->setMaximumWidth(300);
    // narrower than its longest entry when the page is narrow
    speechModelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The minimum width is reckoned from 12 characters instead of the longest label. The expanding
    // policy then lets the picker grow, up to the maximum of 300.
    speechModelPicker_->setMinimumContentsLength(12);
    speechModelPicker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The label is for the eye, while model.name is the stored data. pickLabSpeechModel receives
    // it as the model ID and refreshChoices searches for it, so the two uses have to agree.
    for (const SpeechModelDescriptor& model : ModelManager::availableModels()) {
        speechModelPicker_->addItem(model.pickerLabel(), model.name);
    }
    // activated is emitted for a user's choice and not for setCurrentIndex, so refreshChoices can
    // move the picker without starting a model change.
    connect(speechModelPicker_, &QComboBox::activated, this,
        [this](int index) { pickLabSpeechModel(speechModelPicker_->itemData(index).toString()); });
    optionsRow->addWidget(speechModelPicker_);
    optionsRow->addStretch(1);

    // The press goes through a guarded pointer and is ignored once the controller has been
    // destroyed.
    QPointer<TranscriptionLabController> controller(&controller_);
    transcriptionRerunButton_ = new TranscriptionLabRerunButton(QStringLiteral("rerunTranscriptionButton"),
        QStringLiteral("Rerun transcription"), QStringLiteral("Running..."), [controller] {
            if (controller) {
                controller->rerunTranscription();
            }
        });
    transcriptionAction_ = stageActionRow(
        QStringLiteral("transcription"), transcriptionRerunButton_, transcriptionDurationLabel_, content);

    // The stage asks for its expanded state and reports changes through the lambdas, so a stage
    // built later opens as the last one was left.
    auto* stage = new TranscriptionLabStageDisclosure(
        QStringLiteral("Transcription"), summary, content, [this] { return isTranscriptionStageExpanded_; },
        [this](bool expanded) { isTranscriptionStageExpanded_ = expanded; }, parent);
    stage->setObjectName(QStringLiteral("transcriptionStage"));
    return stage;
}

// A missing original is passed on as empty text, not as the sentence shown in the original pane,
// so that sentence never enters the comparison with the new transcript.
void SettingsViewHistory::rebuildTranscriptionComparison()
{
    if (!transcriptionComparisonHost_ || !detailEntry_) {
        return;
    }
    rebuildComparison(QStringLiteral("transcription"), transcriptionComparisonHost_, transcriptionComparison_,
        { transcriptionOriginal_, transcriptionOptions_, transcriptionAction_ },
        detailEntry_->rawTranscription.value_or(QString()), controller_.experimentRawTranscription(),
        QStringLiteral("Rerun transcription to compare a new transcript."));
}

// Turns two texts and three kept parts into a comparison, for the transcription and cleanup stages
// alike. An empty rerun text means there is no new output yet, and the placeholder is handed over
// for that case.
void SettingsViewHistory::rebuildComparison(const QString& stage, QWidget* host, QPointer<QWidget>& comparison,
    const QList<QWidget*>& keptParts, const QString& original, const QString& rerun, const QString& placeholder)
{
    // The parts are told apart by position: 0 is the original pane, 1 the options, 2 the action
    // row. value() gives null for a position the list does not have, where at() would be out of
    // range.
    const QPointer<QWidget> originalContent = keptParts.value(0);
    const QPointer<QWidget> optionsContent = keptParts.value(1);
    const QPointer<QWidget> actionContent = keptParts.value(2);
    replaceStageComparison(host, comparison, keptParts, [&]() -> QWidget* {
        // The lambdas refer to locals and parameters of this call, so they are good only while it
        // runs. The diff pane is created inside its lambda, so none is made unless the comparison
        // asks for one.
        auto* made = new TranscriptionLabOutputComparison(
            QStringLiteral("Original output"), QStringLiteral("New output"), !rerun.isEmpty(), placeholder,
            [&] { return originalContent.data(); }, [&] { return optionsContent.data(); },
            [&] { return actionContent.data(); },
            [&]() -> QWidget* {
                auto* pane
                    = new DiffReadOnlyTextPane(original, rerun, stagePaneMinimumHeight, stagePaneMaximumHeight, false);
                pane->setObjectName(stage + QStringLiteral("DiffPane"));
                return pane;
            });
        // The stage name is the prefix for both names, giving "cleanupComparison" and
        // "cleanupDiffPane" for the cleanup stage.
        made->setObjectName(stage + QStringLiteral("Comparison"));
        return made;
    });
}

// ---- Cleanup ---------------------------------------------------------------------------------

QWidget* SettingsViewHistory::cleanupStage(const TranscriptionLabEntry& entry, QWidget* parent)
{
    // Here too an empty text is reported as no original, although only a missing one is replaced
    // by the sentence in the pane.
    const bool hasOriginal = entry.correctedTranscription && !entry.correctedTranscription->isEmpty();
    QWidget* summary
        = stageSummary({ entry.cleanupModelName,
                           hasOriginal ? QStringLiteral("Original available") : QStringLiteral("No original text"),
                           stageDurationText(controller_.originalCleanupDuration()) },
            QStringLiteral("cleanupStageSummary"));
    QWidget* content
        = stageContent(QStringLiteral("Originally cleaned with ") + entry.cleanupModelName + QStringLiteral("."),
            cleanupComparisonHost_);

    cleanupOriginal_ = new ReadOnlyTextPane(
        entry.correctedTranscription.value_or(QStringLiteral("No corrected output was captured for this recording.")),
        stagePaneMinimumHeight, stagePaneMaximumHeight, false, content);
    cleanupOriginal_->setObjectName(QStringLiteral("cleanupOriginalPane"));
    // Goes by cleanupOptions_ as one part, so the prompt editor and both forms inside it keep
    // their text and open state when the comparison is replaced.
    cleanupOptions_ = cleanupOptions(entry, content);

    QPointer<TranscriptionLabController> controller(&controller_);
    // The controller is tested before the settings are read, so a press after its end does nothing
    // at all.
    cleanupRerunButton_ = new TranscriptionLabRerunButton(QStringLiteral("rerunCleanupButton"),
        QStringLiteral("Rerun cleanup"), QStringLiteral("Running..."), [this, controller] {
            if (controller) {
                // the prompt as it is at this press
                controller->rerunCleanup(services_.settings->cleanupPrompt());
            }
        });
    cleanupAction_ = stageActionRow(QStringLiteral("cleanup"), cleanupRerunButton_, cleanupDurationLabel_, content);

    auto* stage = new TranscriptionLabStageDisclosure(
        QStringLiteral("Cleanup"), summary, content, [this] { return isCleanupStageExpanded_; },
        [this](bool expanded) { isCleanupStageExpanded_ = expanded; }, parent);
    stage->setObjectName(QStringLiteral("cleanupStage"));
    return stage;
}

// Lays out the prompt, a row of choices and two closed groups. Only the prompt gets its value
// here; the OCR switch, the model picker's choice and the transcript button wait for
// refreshChoices.
QWidget* SettingsViewHistory::cleanupOptions(const TranscriptionLabEntry& entry, QWidget* parent)
{
    auto* options = new QWidget(parent);
    options->setObjectName(QStringLiteral("cleanupOptions"));
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(stageLabel(QStringLiteral("Rerun cleanup options"), QStringLiteral("cleanupOptionsTitle"),
        SettingsFonts::subheadline(QFont::Medium), options, false));

    // the prompt: the application's own setting, written at every keystroke
    auto* prompt = new QVBoxLayout;
    prompt->setSpacing(8);
    auto* promptHeader = new QHBoxLayout;
    promptHeader->setSpacing(12);
    promptHeader->addWidget(stageLabel(QStringLiteral("Cleanup prompt"), QStringLiteral("cleanupPromptLabel"),
        SettingsFonts::caption(QFont::Medium), options, true));
    promptHeader->addStretch(1);
    resetPromptButton_ = new QPushButton(QStringLiteral("Reset to Default"), options);
    resetPromptButton_->setObjectName(QStringLiteral("labResetPromptButton"));
    resetPromptButton_->setAccessibleName(resetPromptButton_->text());
    // Keeps Enter in another field of a dialog from pressing this button and throwing away the
    // user's prompt.
    resetPromptButton_->setAutoDefault(false);
    // The setting is written directly and does not depend on the editor to pass the text on. The
    // editor is then brought into line if it exists.
    connect(resetPromptButton_, &QPushButton::clicked, this, [this] {
        services_.settings->setCleanupPrompt(defaultCleanupPrompt());
        if (promptEditor_) {
            promptEditor_->setText(defaultCleanupPrompt());
        }
    });
    promptHeader->addWidget(resetPromptButton_);
    prompt->addLayout(promptHeader);
    promptEditor_ = new BorderedTextEditor(84, 132, false, options);
    promptEditor_->setObjectName(QStringLiteral("labCleanupPromptEditor"));
    promptEditor_->setAccessibleName(QStringLiteral("Cleanup prompt"));
    // Filled before textEdited is connected, so loading the saved prompt cannot write it back.
    promptEditor_->setText(services_.settings->cleanupPrompt());
    connect(promptEditor_, &BorderedTextEditor::textEdited, this,
        [this](const QString& text) { services_.settings->setCleanupPrompt(text); });
    prompt->addWidget(promptEditor_);
    column->addLayout(prompt);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(12);
    capturedOCRSwitch_ = new QCheckBox(QStringLiteral("Use captured OCR"), options);
    capturedOCRSwitch_->setObjectName(QStringLiteral("useCapturedOCRSwitch"));
    capturedOCRSwitch_->setAccessibleName(capturedOCRSwitch_->text());
    // clicked is not emitted by setChecked, so refreshChoices can show the controller's value
    // without setting it again.
    connect(capturedOCRSwitch_, &QCheckBox::clicked, this, [this](bool on) { controller_.setUsesCapturedOCR(on); });
    choices->addWidget(capturedOCRSwitch_);
    choices->addWidget(stageLabel(QStringLiteral("Clean with"), QStringLiteral("cleanWithLabel"),
        SettingsFonts::caption(QFont::Medium), options, true));
    cleanupModelPicker_ = new QComboBox(options);
    cleanupModelPicker_->setObjectName(QStringLiteral("cleanupModelPicker"));
    cleanupModelPicker_->setAccessibleName(QStringLiteral("Cleanup model"));
    cleanupModelPicker_->setMaximumWidth(300);
    // narrower than its longest entry when the page is narrow
    cleanupModelPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cleanupModelPicker_->setMinimumContentsLength(12);
    cleanupModelPicker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The kind is stored as an int because item data is a QVariant. The handler below casts it
    // back, and refreshChoices has to search with the same int.
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupGenerationModels()) {
        cleanupModelPicker_->addItem(model.displayName, int(model.kind));
    }
    connect(cleanupModelPicker_, &QComboBox::activated, this, [this](int index) {
        controller_.setSelectedCleanupModelKind(LocalCleanupModelKind(cleanupModelPicker_->itemData(index).toInt()));
    });
    choices->addWidget(cleanupModelPicker_);
    showTranscriptButton_ = new QPushButton(QStringLiteral("Show full cleanup transcript"), options);
    showTranscriptButton_->setObjectName(QStringLiteral("showCleanupTranscriptButton"));
    showTranscriptButton_->setAccessibleName(showTranscriptButton_->text());
    showTranscriptButton_->setAutoDefault(false);
    // The transcript is looked up at the press, so the newest one is shown; without one the press
    // does nothing.
    connect(showTranscriptButton_, &QPushButton::clicked, this, [this] {
        if (const auto& transcript = controller_.latestCleanupTranscript()) {
            services_.showCleanupTranscript(*transcript);
        }
    });
    choices->addWidget(showTranscriptButton_);
    choices->addStretch(1);
    column->addLayout(choices);

    // The form is made with the options as parent and then moved into the group's body by
    // disclosureGroup.
    column->addWidget(disclosureGroup(QStringLiteral("Correction hints"), QStringLiteral("correctionHintsGroup"),
        correctionSection(options), options));
    // Each opening refills the example from the entry, so edits left there when the group was
    // closed are replaced.
    column->addWidget(disclosureGroup(QStringLiteral("Cleanup examples"), QStringLiteral("cleanupExamplesGroup"),
        exampleSection(entry, options), options, [this] { fillExampleForm(); }));
    return options;
}

// Works like rebuildTranscriptionComparison, with the corrected texts: it needs the stage's host
// and an entry, and passes a missing original on as empty text.
void SettingsViewHistory::rebuildCleanupComparison()
{
    if (!cleanupComparisonHost_ || !detailEntry_) {
        return;
    }
    rebuildComparison(QStringLiteral("cleanup"), cleanupComparisonHost_, cleanupComparison_,
        { cleanupOriginal_, cleanupOptions_, cleanupAction_ }, detailEntry_->correctedTranscription.value_or(QString()),
        controller_.experimentCorrectedTranscription(),
        QStringLiteral("Rerun cleanup to compare a new cleanup output."));
}

// Brings the three rerun labels up to date. The summaries, which give the original times, are
// fixed when a stage is built and do not change here.
void SettingsViewHistory::refreshDurations()
{
    // A missing time empties and hides the label, where stageDurationText would say "Not
    // recorded". A label that does not exist is skipped, so stages may be absent.
    const auto show = [](QLabel* label, const std::optional<double>& seconds) {
        if (label == nullptr) {
            return;
        }
        label->setText(seconds ? SettingsViewState::formattedStageDuration(*seconds) : QString());
        label->setAccessibleName(label->text());
        label->setVisible(seconds.has_value());
    };
    // The same experiment duration serves this label and the speaker-tagging one below, because
    // the code keeps no separate time for tagging.
    show(transcriptionDurationLabel_, controller_.experimentTranscriptionDuration());
    show(cleanupDurationLabel_, controller_.experimentCleanupDuration());
    // the speaker-tagging stage shows the rerun's time only beside a new timeline
    show(diarizationDurationLabel_,
        controller_.experimentDiarizationVisualization() ? controller_.experimentTranscriptionDuration()
                                                         : std::nullopt);
}

QMessageBox* SettingsViewHistory::modelDownloadConfirmation() const
{
    return modelDownloadConfirmation_;
}

QString SettingsViewHistory::modelDownloadQuestion(const SpeechModelDescriptor& model)
{
    return ModelDownloadQuestion::title(model.pickerLabel());
}

// Selects the model at once when nothing needs to be asked, and otherwise leaves the controller
// unchanged until the user agrees to a download.
void SettingsViewHistory::pickLabSpeechModel(const QString& modelID)
{
    const auto model = SpeechModelCatalog::model(modelID);
    // The null test comes first because the next one dereferences the model. An unknown ID, a
    // system-managed model, the current one or one already cached is selected directly; a catalog
    // model that is none of these leads to the question.
    if (!model || model->isSystemManaged() || modelID == controller_.selectedSpeechModelID()
        || services_.modelManager->cachedModelNames().contains(modelID)) {
        controller_.setSelectedSpeechModelID(modelID);
        return;
    }
    // A further pick closes a question still open, so only the latest model is being asked about.
    if (modelDownloadConfirmation_) {
        modelDownloadConfirmation_->close();
    }
    // Meanwhile the picker already shows the picked model although the controller holds the old
    // one. Agreeing brings the controller into line, and refusing turns the picker back. The ID is
    // captured by value because the answer comes after this method has returned.
    modelDownloadConfirmation_ = ModelDownloadQuestion::ask(
        this, model->pickerLabel(), model->sizeDescription,
        QStringLiteral("for speech recognition everywhere in the app."),
        [this, modelID] { controller_.setSelectedSpeechModelID(modelID); },
        [this] { refreshChoices(); }); // a refusal shows the model that stays
}

// Copies one way, from the controller to the widgets, and skips any that do not exist. It has to
// run after the stages are built, and again when a choice or the latest transcript changes.
void SettingsViewHistory::refreshChoices()
{
    if (speechModelPicker_) {
        // Moving the index emits change signals; they are held back so that showing the state is
        // not taken for a change. The blocker ends with this block.
        const QSignalBlocker blocker(speechModelPicker_.data());
        // findData gives -1 for an ID that is not in the list, and that index leaves the picker
        // without a selection.
        speechModelPicker_->setCurrentIndex(speechModelPicker_->findData(controller_.selectedSpeechModelID()));
    }
    if (cleanupModelPicker_) {
        const QSignalBlocker blocker(cleanupModelPicker_.data());
        // The cast to int matches the data stored by cleanupOptions; without it the search would
        // compare a different type.
        cleanupModelPicker_->setCurrentIndex(
            cleanupModelPicker_->findData(int(controller_.selectedCleanupModelKind())));
    }
    if (capturedOCRSwitch_) {
        capturedOCRSwitch_->setChecked(controller_.usesCapturedOCR());
    }
    if (showTranscriptButton_) {
        // The button can be pressed only while there is a transcript, which its handler checks
        // once more.
        showTranscriptButton_->setEnabled(controller_.latestCleanupTranscript().has_value());
    }
}
