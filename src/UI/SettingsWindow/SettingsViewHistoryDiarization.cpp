// The speaker-tagging stage of the History page's detail: the original and the new speaker
// timeline, the rerun with speaker tagging, the tagged text and the recording's speaker editors.
#include "UI/SettingsWindow/SettingsViewHistory.h"

#include "App/SettingsWindow/SettingsViewState.h"
#include "Lab/TranscriptionLabController.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"
#include "UI/SettingsWindow/TranscriptionLabOutputComparison.h"
#include "UI/SettingsWindow/TranscriptionLabRerunButton.h"
#include "UI/SettingsWindow/TranscriptionLabSpeakerProfileEditor.h"
#include "UI/SettingsWindow/TranscriptionLabStageDisclosure.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows how the recording's speakers were split, before and after a rerun, and lets the user name
// them. diarizationStage builds empty hosts, options and the action row once; refreshDiarization
// then fills the hosts from the controller and updates the editors, switch and durations. It calls
// rebuildDiarizationComparison, which places those parts in a fresh comparison, when a new
// timeline appears or goes. Editor callbacks write to the controller and ask for a refresh through
// scheduleDiarizationRefresh, so the widgets change only after the callback has returned. The
// stage has to exist before a refresh, which otherwise returns early.
constexpr double taggedTextPaneMinimumHeight = 84;
constexpr double taggedTextPaneMaximumHeight = 220;

// A column that keeps its place in the stage while its content is replaced.
QWidget* diarizationContentHost(const QString& objectName, QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setObjectName(objectName);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return host;
}

// Removes the host's content; the widgets go later (a click may still be on its way to them).
void clearDiarizationContentHost(QWidget* host)
{
    // takeAt(0) hands over ownership of each layout item and gives null once the layout is empty,
    // which ends the loop.
    while (QLayoutItem* item = host->layout()->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater waits for the event loop, so without hide() the old widget would stay
            // painted beside the content added next.
            widget->hide();
            widget->deleteLater();
        }
        // This frees only the layout's wrapper; the widget remains a child of the host until its
        // deferred deletion.
        delete item;
    }
}

} // namespace

// Only the parts are made here. The comparison host stays empty until the first refreshDiarization
// calls rebuildDiarizationComparison.
QWidget* SettingsViewHistory::diarizationStage(
    const TranscriptionLabEntry& entry, const QString& originalSpeechModelName, QWidget* parent)
{
    QWidget* summary
        = stageSummary({ entry.speakerFilteringRan ? QStringLiteral("Original tagged") : QStringLiteral("Original off"),
                           controller_.originalDiarizationVisualization() ? QStringLiteral("Timeline available")
                                                                          : QStringLiteral("No timeline"),
                           originalSpeechModelName },
            QStringLiteral("diarizationStageSummary"));
    const QString sentence = entry.speakerFilteringRan
        ? QStringLiteral("Speaker tagging ran with ") + originalSpeechModelName + QLatin1Char('.')
        : QStringLiteral("Speaker tagging was off for the original transcription.");
    // stageContent sets diarizationComparisonHost_ through its reference parameter. The content is
    // also the first parent of the parts below, until the comparison takes them.
    QWidget* content = stageContent(sentence, diarizationComparisonHost_);

    diarizationOriginal_ = diarizationContentHost(QStringLiteral("diarizationOriginal"), content);
    diarizationOptions_ = diarizationOptions(content);
    // The button's callback holds a guarded pointer, so a press after the controller is gone does
    // nothing.
    QPointer<TranscriptionLabController> controller(&controller_);
    diarizationRerunButton_ = new TranscriptionLabRerunButton(QStringLiteral("rerunDiarizationButton"),
        QStringLiteral("Rerun speaker tagging"), QStringLiteral("Running..."), [controller] {
            if (controller) {
                controller->rerunDiarization();
            }
        });
    diarizationAction_
        = stageActionRow(QStringLiteral("diarization"), diarizationRerunButton_, diarizationDurationLabel_, content);
    diarizationNew_ = diarizationContentHost(QStringLiteral("diarizationNew"), content);
    // No layout holds this host yet, so it would otherwise appear at the content's corner as soon
    // as the stage is shown.
    diarizationNew_->hide();
    // An empty optional differs from both true and false, so the next refreshDiarization builds
    // the comparison whether or not a new timeline exists.
    diarizationShowsNewOutput_.reset();

    // The expanded state lives in this view's member, reached through the two lambdas, so it
    // outlasts the stage widget.
    auto* stage = new TranscriptionLabStageDisclosure(
        QStringLiteral("Diarization"), summary, content, [this] { return isDiarizationStageExpanded_; },
        [this](bool expanded) { isDiarizationStageExpanded_ = expanded; }, parent);
    stage->setObjectName(QStringLiteral("diarizationStage"));
    return stage;
}

// Stacks the identities block over the rerun options. The switch's state and the visibility of the
// caption, title and hint are left to refreshSpeakerTaggingControls and refreshSpeakerIdentities.
QWidget* SettingsViewHistory::diarizationOptions(QWidget* parent)
{
    auto* options = new QWidget(parent);
    options->setObjectName(QStringLiteral("diarizationOptions"));
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    speakerIdentities_ = new QWidget(options);
    speakerIdentities_->setObjectName(QStringLiteral("speakerIdentities"));
    auto* identities = new QVBoxLayout(speakerIdentities_);
    identities->setContentsMargins(0, 0, 0, 0);
    identities->setSpacing(12);
    speakerIdentitiesTitle_ = stageLabel(QStringLiteral("Speaker identities"), QStringLiteral("speakerIdentitiesTitle"),
        SettingsFonts::subheadline(QFont::Medium), speakerIdentities_, false);
    identities->addWidget(speakerIdentitiesTitle_);
    // The hint has to stay the last item of this layout: refreshSpeakerIdentities inserts the
    // editors just before the last item.
    speakerIdentitiesHint_ = stageLabel(speakerIdentitiesHintText, QStringLiteral("speakerIdentitiesHint"),
        SettingsFonts::caption(), speakerIdentities_, true);
    speakerIdentitiesHint_->setWordWrap(true);
    identities->addWidget(speakerIdentitiesHint_);
    column->addWidget(speakerIdentities_);

    column->addWidget(stageLabel(QStringLiteral("Rerun speaker tagging options"),
        QStringLiteral("diarizationOptionsTitle"), SettingsFonts::subheadline(QFont::Medium), options, false));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    speakerTaggingSwitch_ = new QCheckBox(QStringLiteral("Run speaker tagging"), options);
    speakerTaggingSwitch_->setObjectName(QStringLiteral("runSpeakerTaggingSwitch"));
    speakerTaggingSwitch_->setAccessibleName(speakerTaggingSwitch_->text());
    // clicked comes from the user alone. The setChecked in refreshSpeakerTaggingControls does not
    // emit it, so showing the controller's value never writes it back.
    connect(
        speakerTaggingSwitch_, &QCheckBox::clicked, this, [this](bool on) { controller_.setUsesSpeakerTagging(on); });
    row->addWidget(speakerTaggingSwitch_, 0, Qt::AlignVCenter);
    speakerTaggingCaption_ = stageLabel(TranscriptionLabController::noTaggingModelMessage,
        QStringLiteral("speakerTaggingUnavailable"), SettingsFonts::caption(), options, true);
    speakerTaggingCaption_->setWordWrap(true);
    row->addWidget(speakerTaggingCaption_, 1, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    return options;
}

// Records which form the comparison takes, then has replaceStageComparison move the four parts
// into a new one. The parts themselves are not rebuilt, so their content and drafts survive.
void SettingsViewHistory::rebuildDiarizationComparison()
{
    if (!diarizationComparisonHost_ || !detailEntry_) {
        return;
    }
    const bool hasNewOutput = controller_.experimentDiarizationVisualization().has_value();
    diarizationShowsNewOutput_ = hasNewOutput;
    // Guarded copies read as null if a part has been destroyed. The lambdas below capture these
    // locals by reference, so they are good only until this method returns.
    const QPointer<QWidget> original = diarizationOriginal_;
    const QPointer<QWidget> options = diarizationOptions_;
    const QPointer<QWidget> action = diarizationAction_;
    const QPointer<QWidget> newOutput = diarizationNew_;
    replaceStageComparison(diarizationComparisonHost_, diarizationComparison_, { original, options, action, newOutput },
        [&]() -> QWidget* {
            auto* made = new TranscriptionLabOutputComparison(
                QStringLiteral("Original timeline"), QStringLiteral("New timeline"), hasNewOutput,
                QStringLiteral("Rerun speaker tagging to compare a new speaker timeline."),
                [&] { return original.data(); }, [&] { return options.data(); }, [&] { return action.data(); },
                [&] { return newOutput.data(); });
            made->setObjectName(QStringLiteral("diarizationComparison"));
            return made;
        });
    // replaceStageComparison ends by showing each kept part, the new host included, so it has to
    // be hidden after that call and not before.
    if (!hasNewOutput && newOutput) {
        // kept aside until a rerun brings a new timeline
        newOutput->hide();
    }
}

// Merges requests made in the same event loop turn. With three calls in a row, the first sets the
// flag and starts the timer, the other two return, and one refresh runs.
void SettingsViewHistory::scheduleDiarizationRefresh()
{
    if (diarizationRefreshPending_) {
        return;
    }
    diarizationRefreshPending_ = true;
    // With this view as its context, the timer's callback is dropped when the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a request made while it runs queues another one
        // instead of being lost.
        diarizationRefreshPending_ = false;
        refreshDiarization();
    });
}

// Empties and refills both hosts on every call, so changed names reach the timelines. The
// comparison around them is replaced only when the presence of a new timeline changes.
void SettingsViewHistory::refreshDiarization()
{
    if (!diarizationOriginal_ || !diarizationNew_ || !detailEntry_) {
        return;
    }
    clearDiarizationContentHost(diarizationOriginal_);
    if (const auto original = controller_.originalDiarizationVisualization()) {
        auto* view = new TranscriptionLabDiarizationSummaryView(*original, diarizationOriginal_);
        view->setObjectName(QStringLiteral("originalDiarizationSummary"));
        diarizationOriginal_->layout()->addWidget(view);
    } else {
        auto* none = stageLabel(noOriginalTimelineText, QStringLiteral("noOriginalTimeline"), SettingsFonts::caption(),
            diarizationOriginal_, true);
        none->setWordWrap(true);
        diarizationOriginal_->layout()->addWidget(none);
    }

    clearDiarizationContentHost(diarizationNew_);
    const auto rerun = controller_.experimentDiarizationVisualization();
    if (rerun) {
        auto* view = new TranscriptionLabDiarizationSummaryView(*rerun, diarizationNew_);
        view->setObjectName(QStringLiteral("newDiarizationSummary"));
        diarizationNew_->layout()->addWidget(view);
        // The tagged text appears only beneath a new timeline, and is left out when the controller
        // has none to give.
        if (const auto tagged = controller_.displayedSpeakerTaggedTranscriptText()) {
            auto* pane = new ReadOnlyTextPane(
                *tagged, taggedTextPaneMinimumHeight, taggedTextPaneMaximumHeight, false, diarizationNew_);
            pane->setObjectName(QStringLiteral("speakerTaggedTextPane"));
            diarizationNew_->layout()->addWidget(pane);
        }
    }
    // A first rerun turns false into true and rebuilds the comparison. A second one finds true on
    // both sides, so only the host's content above has changed.
    if (diarizationShowsNewOutput_ != rerun.has_value()) {
        rebuildDiarizationComparison();
    }
    refreshSpeakerIdentities();
    refreshSpeakerTaggingControls();
    refreshDurations();
}

// Compares the speakers on show with the controller's list. The same IDs in the same order update
// the cards in place; any difference replaces all of them.
void SettingsViewHistory::refreshSpeakerIdentities()
{
    if (!speakerIdentities_) {
        return;
    }
    const QList<TranscriptionLabSpeakerProfile> profiles = controller_.speakerProfilesInDisplayOrder();
    QStringList speakerIDs;
    for (const TranscriptionLabSpeakerProfile& profile : profiles) {
        speakerIDs << profile.speakerID;
    }
    QStringList shownIDs;
    // One destroyed editor is enough to force the replacing branch, which is what lets the
    // updating branch use its pointers unchecked.
    bool editorsAlive = true;
    for (const auto& editor : speakerEditors_) {
        editorsAlive = editorsAlive && editor;
        shownIDs << (editor ? editor->profile().speakerID : QString());
    }
    const QList<RecognizedVoiceProfile> voices = controller_.recognizedVoiceOptions();
    // A speaker without a display name is shown by the plain speaker ID.
    const auto effectiveName
        = [this](const QString& speakerID) { return controller_.displayName(speakerID).value_or(speakerID); };

    // List equality covers count and order, so one index fits both lists below. Cards for A, B
    // against profiles B, A do not match and are made anew.
    if (editorsAlive && shownIDs == speakerIDs) {
        // the same speakers: each card keeps its place, its draft and its focus
        for (qsizetype index = 0; index < profiles.size(); ++index) {
            const QString& speakerID = profiles[index].speakerID;
            speakerEditors_[index]->setInputs(
                profiles[index], effectiveName(speakerID), voices, controller_.hasPendingGlobalVoiceUpdate(speakerID));
        }
    } else {
        for (const auto& editor : speakerEditors_) {
            if (editor) {
                speakerIdentities_->layout()->removeWidget(editor);
                // removeWidget takes the card out of the layout only; it is still a visible child
                // until it is hidden and later deleted.
                editor->hide();
                editor->deleteLater();
            }
        }
        speakerEditors_.clear();
        // insertWidget belongs to box layouts, and diarizationOptions gives this widget a
        // QVBoxLayout, so the cast holds. With title and hint the count is 2 and the first editor
        // goes in at 1; the count is then 3 and the second goes in at 2, with the hint still last.
        auto* column = static_cast<QVBoxLayout*>(speakerIdentities_->layout());
        for (const TranscriptionLabSpeakerProfile& profile : profiles) {
            // Copied because the callbacks keep the ID long after the profile list of this call is
            // gone.
            const QString speakerID = profile.speakerID;
            auto* editor = new TranscriptionLabSpeakerProfileEditor(
                profile, effectiveName(speakerID), voices, controller_.hasPendingGlobalVoiceUpdate(speakerID),
                [this, speakerID](const QString& name) {
                    controller_.updateSpeakerDisplayName(name, speakerID);
                    // Scheduled and not called directly: a refresh may replace the very editor
                    // whose callback is running.
                    scheduleDiarizationRefresh();
                },
                [this, speakerID](bool isMe) {
                    controller_.setSpeakerIsMe(isMe, speakerID);
                    scheduleDiarizationRefresh();
                },
                [this, speakerID](std::optional<QUuid> voiceID) {
                    controller_.setSpeakerRecognizedVoiceID(voiceID, speakerID);
                    // Voices are reloaded before the refresh is queued, so the later refresh runs
                    // after that call. The action is optional and may be empty.
                    if (actions_.reloadRecognizedVoices) {
                        actions_.reloadRecognizedVoices();
                    }
                    scheduleDiarizationRefresh();
                },
                [this, speakerID] {
                    controller_.pushSpeakerProfileToGlobalVoice(speakerID);
                    if (actions_.reloadRecognizedVoices) {
                        actions_.reloadRecognizedVoices();
                    }
                    scheduleDiarizationRefresh();
                },
                speakerIdentities_);
            // below the title, above the hint
            column->insertWidget(column->count() - 1, editor);
            speakerEditors_ << editor;
        }
    }
    const bool hasProfiles = !profiles.isEmpty();
    const bool hasTimeline = controller_.diarizationVisualization().has_value();
    speakerIdentitiesTitle_->setVisible(hasProfiles);
    // The hint stands in for the editors when there is a timeline but no profile. With neither,
    // the next line hides the whole block.
    speakerIdentitiesHint_->setVisible(!hasProfiles && hasTimeline);
    speakerIdentities_->setVisible(hasProfiles || hasTimeline);
}

// The switch works only while the selected model supports tagging and no stage is running; the
// caption depends on the model alone.
void SettingsViewHistory::refreshSpeakerTaggingControls()
{
    const bool supported = controller_.selectedSpeechModelSupportsSpeakerTagging();
    const bool anyRunning = controller_.runningStage().has_value();
    if (speakerTaggingSwitch_) {
        speakerTaggingSwitch_->setChecked(controller_.usesSpeakerTagging());
        speakerTaggingSwitch_->setEnabled(supported && !anyRunning);
    }
    if (speakerTaggingCaption_) {
        speakerTaggingCaption_->setVisible(!supported);
    }
    if (diarizationRerunButton_) {
        // The first argument follows the transcription run, since tagging has no running flag of
        // its own here. The second is true while any stage runs or when the model cannot tag.
        diarizationRerunButton_->showState(controller_.isRunningTranscription(), anyRunning || !supported);
    }
}
