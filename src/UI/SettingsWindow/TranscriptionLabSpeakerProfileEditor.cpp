/*
 * Edits one speaker of a recording: the name, whether it is the user, and the link to a recognized
 * voice. The stored profile is the truth, and the controls only ask for changes through callbacks;
 * the page answers with setProfile or setInputs, and showProfile then brings the controls into
 * line. The name is the exception, since a draft lives in the field until commitDisplayName sends
 * it. sentDraft_ remembers the last draft sent, so the same text is not reported twice while the
 * answer is pending.
 */
#include "UI/SettingsWindow/TranscriptionLabSpeakerProfileEditor.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/EditorNameDraft.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Builds every control once; later updates only show, hide or refill them, apart from the evidence
// section, which showEvidence creates on demand. The body reads the members because the parameters
// have been moved from.
TranscriptionLabSpeakerProfileEditor::TranscriptionLabSpeakerProfileEditor(TranscriptionLabSpeakerProfile profile,
    QString effectiveDisplayName, QList<RecognizedVoiceProfile> recognizedVoiceOptions, bool showsGlobalUpdateButton,
    std::function<void(const QString&)> onDisplayNameChange, std::function<void(bool)> onIsMeChange,
    std::function<void(std::optional<QUuid>)> onRecognizedVoiceChange, std::function<void()> onUpdateGlobalVoice,
    QWidget* parent)
    : QWidget(parent)
    , profile_(std::move(profile))
    , effectiveDisplayName_(std::move(effectiveDisplayName))
    , recognizedVoiceOptions_(std::move(recognizedVoiceOptions))
    , showsGlobalUpdateButton_(showsGlobalUpdateButton)
    , onDisplayNameChange_(std::move(onDisplayNameChange))
    , onIsMeChange_(std::move(onIsMeChange))
    , onRecognizedVoiceChange_(std::move(onRecognizedVoiceChange))
    , onUpdateGlobalVoice_(std::move(onUpdateGlobalVoice))
{
    setObjectName(QStringLiteral("speakerProfileEditor"));
    setAccessibleName(profile_.speakerID);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* speaker = new QLabel(profile_.speakerID, this);
    speaker->setObjectName(QStringLiteral("speakerID"));
    speaker->setFont(SettingsFonts::caption(QFont::Medium));
    SettingsFonts::makeSecondary(speaker);
    header->addWidget(speaker);
    badge_ = new QLabel(QStringLiteral("Reusable voice print"), this);
    badge_->setObjectName(QStringLiteral("reusableVoicePrintBadge"));
    QFont badgeFont = SettingsFonts::caption2();
    badgeFont.setWeight(QFont::DemiBold);
    badge_->setFont(badgeFont);
    badge_->setContentsMargins(8, 4, 8, 4);
    SettingsFonts::makeSecondary(badge_);
    header->addWidget(badge_);
    header->addStretch(1);
    column->addLayout(header);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("speakerNameField"));
    nameField_->setAccessibleName(QStringLiteral("Name this speaker"));
    // The effective name appears only while the field is empty and is never taken as the draft
    // itself.
    nameField_->setPlaceholderText(effectiveDisplayName_);
    draft_ = new EditorNameDraft(
        nameField_, profile_.displayName, [this] { commitDisplayName(); }, this);
    // textEdited comes from typing and not from setText. Any keystroke forgets the sent draft, so
    // "Ann", changed to "Anna" and back to "Ann", can be sent again if the stored name still
    // differs.
    connect(nameField_, &QLineEdit::textEdited, this, [this] { sentDraft_.reset(); });
    nameRow->addWidget(nameField_, 1);
    isMeCheckBox_ = new QCheckBox(QStringLiteral("This is me"), this);
    isMeCheckBox_->setObjectName(QStringLiteral("speakerIsMe"));
    isMeCheckBox_->setAccessibleName(QStringLiteral("This is me"));
    // clicked comes only from the user, so the setChecked calls here and in showProfile do not
    // report a change back to the page.
    connect(isMeCheckBox_, &QCheckBox::clicked, this, [this](bool checked) {
        // the box shows the stored flag; the page answers with a new profile
        isMeCheckBox_->setChecked(profile_.isMe);
        if (onIsMeChange_) {
            onIsMeChange_(checked);
        }
    });
    nameRow->addWidget(isMeCheckBox_);
    column->addLayout(nameRow);

    voiceRow_ = new QWidget(this);
    voiceRow_->setObjectName(QStringLiteral("voicePrintRow"));
    auto* voiceLayout = new QHBoxLayout(voiceRow_);
    voiceLayout->setContentsMargins(0, 0, 0, 0);
    voiceLayout->setSpacing(10);
    auto* matched = new QLabel(QStringLiteral("Matched to"), voiceRow_);
    matched->setObjectName(QStringLiteral("matchedToLabel"));
    matched->setFont(SettingsFonts::caption(QFont::Medium));
    matched->setFixedWidth(82);
    SettingsFonts::makeSecondary(matched);
    voiceLayout->addWidget(matched);
    voicePicker_ = new QComboBox(voiceRow_);
    voicePicker_->setObjectName(QStringLiteral("voicePrintPicker"));
    voicePicker_->setAccessibleName(QStringLiteral("Voice print"));
    voicePicker_->setMaximumWidth(260);
    fillVoicePicker();
    // activated is emitted for a choice by the user and not for setCurrentIndex, so showProfile
    // can select an entry without starting another request.
    connect(voicePicker_, &QComboBox::activated, this, [this](int index) {
        std::optional<QUuid> chosen;
        // Entry 0 is the title for no voice and leaves the choice empty, which asks for the link
        // to be removed. The id is copied before anything else runs, since the callback may lead
        // to the picker being refilled.
        if (index > 0) {
            chosen = voicePicker_->itemData(index).toUuid();
        }
        // the picker shows the stored link until the page answers
        showProfile();
        if (onRecognizedVoiceChange_) {
            onRecognizedVoiceChange_(chosen);
        }
    });
    voiceLayout->addWidget(voicePicker_, 0, Qt::AlignLeft);
    splitButton_ = new QPushButton(QStringLiteral("Split"), voiceRow_);
    splitButton_->setObjectName(QStringLiteral("splitVoicePrint"));
    splitButton_->setAccessibleName(QStringLiteral("Split"));
    splitButton_->setFont(SettingsFonts::caption());
    // like the other buttons of the card, a click leaves the keyboard focus where it is
    splitButton_->setFocusPolicy(Qt::TabFocus);
    // Sends the same request as choosing the first entry of the picker: no linked voice.
    connect(splitButton_, &QPushButton::clicked, this, [this] {
        if (onRecognizedVoiceChange_) {
            onRecognizedVoiceChange_(std::nullopt);
        }
    });
    voiceLayout->addWidget(splitButton_);
    voiceLayout->addStretch(1);
    column->addWidget(voiceRow_);

    localLabel_ = new QLabel(localLabelNote, this);
    localLabel_->setObjectName(QStringLiteral("recordingLocalLabelNote"));
    localLabel_->setFont(SettingsFonts::caption());
    localLabel_->setWordWrap(true);
    SettingsFonts::makeSecondary(localLabel_);
    column->addWidget(localLabel_);
    updateGlobalVoiceButton_ = new QPushButton(QStringLiteral("Update global voice print"), this);
    updateGlobalVoiceButton_->setObjectName(QStringLiteral("updateGlobalVoicePrint"));
    updateGlobalVoiceButton_->setAccessibleName(QStringLiteral("Update global voice print"));
    updateGlobalVoiceButton_->setFont(SettingsFonts::caption());
    updateGlobalVoiceButton_->setFocusPolicy(Qt::TabFocus);
    connect(updateGlobalVoiceButton_, &QPushButton::clicked, this, [this] {
        // a name still being typed is saved before the voice print takes it
        commitDisplayName();
        if (onUpdateGlobalVoice_) {
            onUpdateGlobalVoice_();
        }
    });
    column->addWidget(updateGlobalVoiceButton_, 0, Qt::AlignLeft);
    // Must come last, because it touches all the controls above and places the evidence relative
    // to localLabel_.
    showProfile();
}

void TranscriptionLabSpeakerProfileEditor::setProfile(const TranscriptionLabSpeakerProfile& profile)
{
    // A copy is needed, since the next statement overwrites the profile and the draft has to be
    // told both the old and the new name.
    const QString previousName = profile_.displayName;
    profile_ = profile;
    // A new stored name makes the sent mark stale. Without the reset, a draft "Bob" sent earlier
    // would be held back even after the stored name had moved on to "Carol".
    if (previousName != profile_.displayName) {
        sentDraft_.reset();
    }
    draft_->followStoredName(previousName, profile_.displayName);
    showProfile();
}

// Takes a full set of new inputs while keeping the widgets, and with them the name field and its
// draft. The picker has to be brought up to date before setProfile, which looks up the linked
// voice among its entries.
void TranscriptionLabSpeakerProfileEditor::setInputs(const TranscriptionLabSpeakerProfile& profile,
    const QString& effectiveDisplayName, const QList<RecognizedVoiceProfile>& recognizedVoiceOptions,
    bool showsGlobalUpdateButton)
{
    effectiveDisplayName_ = effectiveDisplayName;
    nameField_->setPlaceholderText(effectiveDisplayName_);
    showsGlobalUpdateButton_ = showsGlobalUpdateButton;
    // Compares just what the picker holds, the id and the name. A change in other fields of a
    // voice does not clear and refill the entries.
    const auto sameEntry = [](const RecognizedVoiceProfile& a, const RecognizedVoiceProfile& b) {
        return a.id == b.id && a.displayName == b.displayName;
    };
    // The form with both end iterators also reports lists of different length as unequal.
    if (!std::equal(recognizedVoiceOptions.begin(), recognizedVoiceOptions.end(), recognizedVoiceOptions_.begin(),
            recognizedVoiceOptions_.end(), sameEntry)) {
        recognizedVoiceOptions_ = recognizedVoiceOptions;
        fillVoicePicker();
    } else {
        // The entries stay as they are, but the other fields of the voices may have changed, so
        // the new list is still stored.
        recognizedVoiceOptions_ = recognizedVoiceOptions;
    }
    setProfile(profile);
}

// Entry 0 carries no id, and the voice at position i of the list becomes entry i + 1. Refilling
// loses the selection, so a caller must run showProfile afterwards; the constructor does so
// directly and setInputs through setProfile.
void TranscriptionLabSpeakerProfileEditor::fillVoicePicker()
{
    voicePicker_->clear();
    voicePicker_->addItem(noVoiceTitle);
    for (const RecognizedVoiceProfile& voice : recognizedVoiceOptions_) {
        voicePicker_->addItem(voice.displayName, voice.id);
    }
}

void TranscriptionLabSpeakerProfileEditor::paintEvent(QPaintEvent*)
{
    TranscriptionLabCardBackground::paint(*this, 1, true, cardCornerRadius);
    if (badge_->isVisible()) {
        // the badge's capsule of the control background
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The badge is a direct child of this widget, so its geometry is already in the
        // coordinates painted here. The capsule lies beneath the label's text, and a badge 20 high
        // gets corners of radius 10.
        const QRectF capsule = QRectF(badge_->geometry());
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(path, TranscriptionLabCardBackground::fill(*this, 1));
    }
}

// Brings the controls into line with profile_ and the current options, and can be repeated freely.
// It leaves the name field alone, because the draft there may be ahead of the stored name.
void TranscriptionLabSpeakerProfileEditor::showProfile()
{
    badge_->setVisible(isLinked());
    isMeCheckBox_->setChecked(profile_.isMe);
    // A linked speaker keeps the row even when no voices are offered, since the row also holds the
    // Split button.
    voiceRow_->setVisible(!recognizedVoiceOptions_.isEmpty() || isLinked());
    // a link to a voice that is not offered selects no entry
    int index = 0;
    if (isLinked()) {
        // findData gives -1 for an id that is not in the list, and setCurrentIndex(-1) clears the
        // selection. With three voices offered, a link to the second gives index 2.
        index = voicePicker_->findData(*profile_.recognizedVoiceID);
    }
    voicePicker_->setCurrentIndex(index);
    splitButton_->setVisible(isLinked());
    // The note and the badge exclude each other: a speaker has either a label local to the
    // recording or a link.
    localLabel_->setVisible(!isLinked());
    // The update needs a voice print to write to, so the page's wish to show the button counts
    // only for a linked speaker.
    updateGlobalVoiceButton_->setVisible(isLinked() && showsGlobalUpdateButton_);
    showEvidence();
}

// Creates, replaces or removes the evidence section to match the profile's transcript; an empty
// transcript has no section at all.
void TranscriptionLabSpeakerProfileEditor::showEvidence()
{
    const QString& text = profile_.evidenceTranscript;
    // An unchanged text keeps the existing pane, so a profile update for another reason does not
    // rebuild it while it is being read.
    if (evidencePane_ != nullptr && evidencePane_->text() == text) {
        return;
    }
    if (evidence_ != nullptr) {
        // deleteLater only takes effect back in the event loop, so the old section is hidden at
        // once to keep it from showing beside its replacement. Clearing both pointers stops later
        // calls from using the dying widgets.
        evidence_->hide();
        evidence_->deleteLater();
        evidence_ = nullptr;
        evidencePane_ = nullptr;
    }
    if (text.isEmpty()) {
        return;
    }
    evidence_ = new QWidget(this);
    evidence_->setObjectName(QStringLiteral("speakerEvidence"));
    auto* evidenceColumn = new QVBoxLayout(evidence_);
    evidenceColumn->setContentsMargins(0, 0, 0, 0);
    evidenceColumn->setSpacing(6);
    auto* evidenceTitle = new QLabel(QStringLiteral("Tagged transcript evidence"), evidence_);
    evidenceTitle->setFont(SettingsFonts::caption(QFont::Medium));
    SettingsFonts::makeSecondary(evidenceTitle);
    evidenceColumn->addWidget(evidenceTitle);
    evidencePane_ = new ReadOnlyTextPane(text, 52, 110, false, evidence_);
    evidencePane_->setObjectName(QStringLiteral("speakerEvidencePane"));
    evidenceColumn->addWidget(evidencePane_);
    // between the voice-print row and the footer
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Inserting at the position of localLabel_ pushes the note down by one. The label is found
    // even while hidden, since it stays in the layout.
    column->insertWidget(column->indexOf(localLabel_), evidence_);
}

// Reports the draft unless it equals the stored name or has already been sent. With "Ann" stored
// and "Bob" typed, the first call sends "Bob" and a second one before the answer does nothing. An
// empty sentDraft_ equals no text, not even an empty one, so clearing the name can be sent too.
void TranscriptionLabSpeakerProfileEditor::commitDisplayName()
{
    if (draft_->text() == profile_.displayName || sentDraft_ == draft_->text()) {
        return;
    }
    // Set before the callback, so a commit nested inside it finds the draft already sent, and a
    // setProfile called from it can still clear the mark.
    sentDraft_ = draft_->text();
    if (onDisplayNameChange_) {
        onDisplayNameChange_(draft_->text());
    }
}

const QString& TranscriptionLabSpeakerProfileEditor::draftDisplayName() const
{
    return draft_->text();
}

bool TranscriptionLabSpeakerProfileEditor::isNameFieldFocused() const
{
    return draft_->isFieldFocused();
}

TranscriptionLabSpeakerProfileEditor::~TranscriptionLabSpeakerProfileEditor()
{
    // The child widgets are deleted by the base class after this body, when the members that
    // commitDisplayName reads are already gone. Taking the filter off first keeps events of the
    // dying field from reaching the draft and, through it, this editor.
    nameField_->removeEventFilter(draft_);
}
