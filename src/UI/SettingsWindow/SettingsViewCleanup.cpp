/*
 * Lays out the cleanup page as four cards (the switch, the prompt, the correction hints and the
 * window context) and ties them to the settings, the correction store and the cleanup manager. The
 * controls hold no state of their own: an edit is written straight to its store, and refresh()
 * sets the switches, the error line and the permission prompts back from the stored values. The
 * three text editors are the exception, since refresh() leaves them alone; they are loaded in
 * build() and compared again in showEvent().
 */
#include "UI/SettingsWindow/SettingsViewCleanup.h"

#include "App/AppSettings.h"
#include "App/SettingsWindow/SettingsViewState.h"
#include "Cleanup/CorrectionStore.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/PermissionChecker.h"
#include "UI/Components/BorderedTextEditor.h"
#include "UI/Components/CorrectionsEditor.h"
#include "UI/Components/ScreenRecordingRecoveryView.h"
#include "UI/Components/SettingsCard.h"
#include "UI/Components/SettingsControls.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/WrappingLabel.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

// build() has to come before the connections and the closing refresh(), which uses the widgets
// without checking for null. The settings, correction store and cleanup manager in services are
// dereferenced unchecked, so all three must be set.
SettingsViewCleanup::SettingsViewCleanup(SettingsWindowServices services, SettingsViewState& state, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , state_(state)
{
    setObjectName(QStringLiteral("settingsViewCleanup"));
    setAccessibleName(QStringLiteral("Cleanup"));
    build();
    TextCleanupManager& cleanup = *services_.textCleanupManager;
    // The manager's state and its error message have separate signals, and the error line depends
    // on both, so either one triggers a refresh.
    connect(&cleanup, &TextCleanupManager::stateChanged, this, [this] { refresh(); });
    connect(&cleanup, &TextCleanupManager::errorMessageChanged, this, [this] { refresh(); });
    connect(&state_, &SettingsViewState::permissionsChanged, this, [this] { refresh(); });
    AppSettings& settings = *services_.settings;
    connect(&settings, &AppSettings::frontmostWindowContextEnabledChanged, this, [this] { refresh(); });
    connect(&settings, &AppSettings::postPasteLearningEnabledChanged, this, [this] { refresh(); });
    refresh();
}

// The fallback is used only when there is no message at all; a message that is present but empty
// is returned as it is.
QString SettingsViewCleanup::loadErrorText(const std::optional<QString>& errorMessage)
{
    return errorMessage.value_or(QStringLiteral("Error loading model"));
}

// Creates the cards from top to bottom and connects each control to its store. The switches and
// the error line get their real values from the refresh() that follows in the constructor, while
// the editors are filled here.
void SettingsViewCleanup::build()
{
    auto* column = new QVBoxLayout(this);
    // No margins here, because the settings view's detail column already puts 40 and 32 around the
    // page.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    AppSettings& settings = *services_.settings;
    CorrectionStore& corrections = *services_.correctionStore;

    auto* cleanupCard = new SettingsCard(QStringLiteral("Cleanup"), this);
    cleanupCard->setObjectName(QStringLiteral("cleanupCard"));
    enableCleanup_ = SettingsControls::toggle(
        QStringLiteral("Enable cleanup"), QStringLiteral("enableCleanupToggle"), cleanupCard);
    // clicked comes from the user and not from setChecked(), so refresh() can set the box without
    // calling this handler again. The same holds for the two switches in the context card.
    connect(enableCleanup_, &QCheckBox::clicked, this, [this](bool on) {
        services_.setCleanupEnabled(on);
        // Needed because the constructor connects no signal for the cleanup switch itself. It also
        // sets the box back to the stored value if that differs from what was clicked.
        refresh();
    });
    cleanupCard->addWidget(enableCleanup_);
    errorLine_ = new WrappingLabel(QString(), cleanupCard);
    errorLine_->setObjectName(QStringLiteral("cleanupErrorLine"));
    errorLine_->setFont(SettingsFonts::caption());
    errorLine_->setWordWrap(true);
    SettingsFonts::makeColored(errorLine_, Qt::red);
    cleanupCard->contentLayout()->addWidget(errorLine_);
    cleanupCard->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral(
            "When enabled, Vornt Saffel runs local cleanup with the selected cleanup model from the Models section."),
        SettingsFonts::caption(), cleanupCard, QStringLiteral("cleanupCaption")));
    cleanupCard->contentLayout()->setSpacing(16);
    column->addWidget(cleanupCard);

    auto* promptCard = new SettingsCard(QStringLiteral("Cleanup prompt"), this);
    promptCard->setObjectName(QStringLiteral("cleanupPromptCard"));
    promptCard->contentLayout()->addWidget(SettingsControls::note(
        QStringLiteral("Vornt Saffel uses this prompt before adding OCR context and correction hints."),
        SettingsFonts::callout(), promptCard, QStringLiteral("cleanupPromptNote")));
    promptEditor_ = new BorderedTextEditor(140, 260, false, promptCard);
    promptEditor_->setObjectName(QStringLiteral("cleanupPromptEditor"));
    promptEditor_->setAccessibleName(QStringLiteral("Cleanup prompt"));
    // Filled before textEdited is connected, so loading the stored prompt cannot be written back
    // as an edit. The two correction editors below follow the same order.
    promptEditor_->setText(settings.cleanupPrompt());
    connect(promptEditor_, &BorderedTextEditor::textEdited, this,
        [this](const QString& text) { services_.settings->setCleanupPrompt(text); });
    promptCard->contentLayout()->addWidget(promptEditor_); // the card's whole width
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    resetPrompt_ = new QPushButton(QStringLiteral("Reset to Default"), promptCard);
    resetPrompt_->setObjectName(QStringLiteral("resetCleanupPromptButton"));
    resetPrompt_->setAccessibleName(resetPrompt_->text());
    // Store and editor are both set by hand, because no signal from the settings updates the
    // editor while the page is open. With only the first line the old prompt would stay on screen
    // until the page is next shown.
    connect(resetPrompt_, &QPushButton::clicked, this, [this] {
        services_.settings->setCleanupPrompt(defaultCleanupPrompt());
        promptEditor_->setText(defaultCleanupPrompt());
    });
    resetRow->addWidget(resetPrompt_);
    promptCard->contentLayout()->addLayout(resetRow);
    promptCard->contentLayout()->setSpacing(10);
    column->addWidget(promptCard);

    auto* hintsCard = new SettingsCard(QStringLiteral("Correction hints"), this);
    hintsCard->setObjectName(QStringLiteral("correctionHintsCard"));
    preferred_ = new CorrectionsEditor(
        QStringLiteral("Preferred transcriptions"), QStringLiteral("One preferred word or phrase per line"), hintsCard);
    preferred_->setObjectName(QStringLiteral("preferredTranscriptionsEditor"));
    preferred_->setText(corrections.preferredTranscriptionsText());
    // The whole text is passed on at each edit; splitting it into lines is not done on this page.
    connect(preferred_, &CorrectionsEditor::textEdited, this,
        [this](const QString& text) { services_.correctionStore->setPreferredTranscriptionsText(text); });
    hintsCard->contentLayout()->addWidget(preferred_);
    auto* divider = new QFrame(hintsCard);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("correctionHintsDivider"));
    hintsCard->contentLayout()->addWidget(divider);
    // The hint describes one pair per line, wrong phrase first, with -> between the two. The text
    // goes to the store as typed, so a half-written pair such as a line without the arrow is
    // passed on too.
    misheard_ = new CorrectionsEditor(QStringLiteral("Commonly misheard"),
        QStringLiteral("One likely phrase pair per line using probably wrong -> probably right"), hintsCard);
    misheard_->setObjectName(QStringLiteral("commonlyMisheardEditor"));
    misheard_->setText(corrections.commonlyMisheardText());
    connect(misheard_, &CorrectionsEditor::textEdited, this,
        [this](const QString& text) { services_.correctionStore->setCommonlyMisheardText(text); });
    hintsCard->contentLayout()->addWidget(misheard_);
    hintsCard->contentLayout()->addWidget(
        SettingsControls::note(QStringLiteral("Correction hints are added to the cleanup prompt; they are not applied "
                                              "as regexes or deterministic substitutions. "
                                              "Preferred transcriptions are also forwarded into OCR custom words."),
            SettingsFonts::caption(), hintsCard, QStringLiteral("correctionHintsCaption")));
    hintsCard->contentLayout()->setSpacing(20);
    column->addWidget(hintsCard);

    auto* contextCard = new SettingsCard(QStringLiteral("Context"), this);
    contextCard->setObjectName(QStringLiteral("contextCard"));
    windowContext_ = SettingsControls::toggle(
        QStringLiteral("Use frontmost window OCR context"), QStringLiteral("windowContextToggle"), contextCard);
    // No refresh() call is needed here, unlike for the cleanup switch: the setting's own change
    // signal is connected in the constructor and leads there.
    connect(windowContext_, &QCheckBox::clicked, this,
        [this](bool on) { services_.settings->setFrontmostWindowContextEnabled(on); });
    contextCard->addWidget(windowContext_);
    // Whether this prompt is visible is decided in refresh(). The callback captures the page,
    // which owns the prompt through the card.
    windowContextRecovery_ = new ScreenRecordingRecoveryView([this] { recoverScreenRecording(); }, contextCard);
    windowContextRecovery_->setObjectName(QStringLiteral("windowContextRecovery"));
    contextCard->addWidget(windowContextRecovery_);
    learning_ = SettingsControls::toggle(QStringLiteral("Learn from manual corrections after paste"),
        QStringLiteral("postPasteLearningToggle"), contextCard);
    connect(
        learning_, &QCheckBox::clicked, this, [this](bool on) { services_.settings->setPostPasteLearningEnabled(on); });
    contextCard->addWidget(learning_);
    // A second prompt of the same kind, because each of the two options needs screen recording and
    // can be on without the other. With both on and the permission missing, both prompts show.
    learningRecovery_ = new ScreenRecordingRecoveryView([this] { recoverScreenRecording(); }, contextCard);
    learningRecovery_->setObjectName(QStringLiteral("postPasteLearningRecovery"));
    contextCard->addWidget(learningRecovery_);
    contextCard->contentLayout()->addWidget(
        SettingsControls::note(QStringLiteral("Vornt Saffel uses high-quality OCR on the frontmost window and adds the "
                                              "result to the cleanup prompt. When "
                                              "learning is enabled, Vornt Saffel does a high-quality OCR check about "
                                              "15 seconds after paste and only keeps "
                                              "narrow, high-confidence corrections."),
            SettingsFonts::caption(), contextCard, QStringLiteral("contextCaption")));
    contextCard->contentLayout()->setSpacing(16);
    column->addWidget(contextCard);
}

// Shared by both recovery prompts. It asks for the permission, opens the system's settings for it
// and then has the state check it again. The prompts are not touched here: they change when the
// state emits permissionsChanged and refresh() runs.
void SettingsViewCleanup::recoverScreenRecording()
{
    PermissionChecker::requestScreenRecordingPermission();
    PermissionChecker::openScreenRecordingSettings();
    state_.refreshScreenRecordingPermission();
}

// Runs when the window opens and also when the user switches back to this page, since the settings
// view hides and shows its pages.
void SettingsViewCleanup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // the texts may have changed elsewhere (another window, a reset) while the page was away
    const AppSettings& settings = *services_.settings;
    // Comparing first leaves an editor that already matches untouched; setText() runs only when
    // the stored text really differs. The two correction texts are handled the same way.
    if (promptEditor_->text() != settings.cleanupPrompt()) {
        promptEditor_->setText(settings.cleanupPrompt());
    }
    const CorrectionStore& corrections = *services_.correctionStore;
    if (preferred_->text() != corrections.preferredTranscriptionsText()) {
        preferred_->setText(corrections.preferredTranscriptionsText());
    }
    if (misheard_->text() != corrections.commonlyMisheardText()) {
        misheard_->setText(corrections.commonlyMisheardText());
    }
    refresh();
}

// Reads everything afresh from the settings, the manager and the state, so it can be called at any
// time and as often as needed. It writes only to widgets, never to the stores, which keeps the
// change signals that call it from going round in a loop.
void SettingsViewCleanup::refresh()
{
    const AppSettings& settings = *services_.settings;
    const TextCleanupManager& cleanup = *services_.textCleanupManager;
    const bool enabled = settings.cleanupEnabled();
    enableCleanup_->setChecked(enabled);
    // An error is shown only while cleanup is on; with the switch off, a failed model load leaves
    // the line hidden.
    const bool failed = enabled && cleanup.state().isError();
    // The text is cleared as well as hidden, so the accessible name copied from it does not keep
    // an old error.
    errorLine_->setText(failed ? loadErrorText(cleanup.errorMessage()) : QString());
    errorLine_->setAccessibleName(errorLine_->text());
    errorLine_->setVisible(failed);

    const bool screenRecording = state_.hasScreenRecordingPermission();
    windowContext_->setChecked(settings.frontmostWindowContextEnabled());
    learning_->setChecked(settings.postPasteLearningEnabled());
    // A prompt shows when its own option is on and the permission is missing. With window context
    // on, learning off and no permission, only this one is visible; once the permission is there,
    // both are hidden whatever the switches say.
    windowContextRecovery_->setVisible(settings.frontmostWindowContextEnabled() && !screenRecording);
    learningRecovery_->setVisible(settings.postPasteLearningEnabled() && !screenRecording);
}
