/*
 * Builds the card for one voice print and turns user input into change requests. profile_ is the
 * stored state that input is compared with, and after construction it changes only in setProfile.
 * A click on the box or a committed name copies profile_, alters the copy and passes it to
 * onChange_; the card shows the new state once the owner hands it back through setProfile. The
 * evidence and the linked speakers are built once, from the constructor's arguments, and
 * setProfile leaves them as they are.
 */
#include "UI/SettingsWindow/RecognizedVoiceProfileEditor.h"

#include "Lab/TranscriptionLabController.h"
#include "Meeting/NoteDateFormatter.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/EditorNameDraft.h"
#include "UI/SettingsWindow/ReadOnlyTextPane.h"
#include "UI/SettingsWindow/RecognizedVoiceLinkedSpeakerProfileRow.h"
#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

RecognizedVoiceProfileEditor::RecognizedVoiceProfileEditor(RecognizedVoiceProfile profile,
    QList<TranscriptionLabSpeakerProfile> linkedSpeakerProfiles,
    std::function<void(const RecognizedVoiceProfile&)> onChange,
    std::function<void(const TranscriptionLabSpeakerProfile&)> onUnlinkSpeakerProfile, QWidget* parent)
    : QWidget(parent)
    , profile_(std::move(profile))
    , linkedSpeakerProfiles_(std::move(linkedSpeakerProfiles))
    , onChange_(std::move(onChange))
    , onUnlinkSpeakerProfile_(std::move(onUnlinkSpeakerProfile))
{
    setObjectName(QStringLiteral("recognizedVoiceEditor"));
    setAccessibleName(profile_.displayName);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("voiceNameField"));
    nameField_->setAccessibleName(QStringLiteral("Recognized voice name"));
    // The draft holds the text being typed apart from profile_.displayName and calls
    // commitDisplayName when editing ends, so that method must cope with a draft that did not
    // change.
    draft_ = new EditorNameDraft(
        nameField_, profile_.displayName, [this] { commitDisplayName(); }, this);
    nameRow->addWidget(nameField_, 1);
    isMeCheckBox_ = new QCheckBox(QStringLiteral("This is me"), this);
    isMeCheckBox_->setObjectName(QStringLiteral("voiceIsMe"));
    isMeCheckBox_->setAccessibleName(QStringLiteral("This is me"));
    // Uses clicked because setChecked does not emit it: putting the box back here, or setting it
    // in showProfile, cannot send another change.
    connect(isMeCheckBox_, &QCheckBox::clicked, this, [this](bool checked) {
        // the box shows the stored flag; the page answers with the saved voice print
        isMeCheckBox_->setChecked(profile_.isMe);
        // Only the copy takes the new value. With a stored flag of false, a click gives checked =
        // true, the box goes back to unticked, and a copy with isMe = true goes out; the tick
        // appears when setProfile brings that copy back.
        RecognizedVoiceProfile changed = profile_;
        changed.isMe = checked;
        changed.updatedAt = clock_();
        if (onChange_) {
            onChange_(changed);
        }
    });
    nameRow->addWidget(isMeCheckBox_);
    column->addLayout(nameRow);

    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    updatedLabel_ = new QLabel(this);
    updatedLabel_->setObjectName(QStringLiteral("voiceUpdated"));
    matchesLabel_ = new QLabel(this);
    matchesLabel_->setObjectName(QStringLiteral("voiceMatches"));
    // This label needs no member, as the list of linked speakers is set at construction only. The
    // other two stay empty until showProfile fills them.
    auto* linkedCount = new QLabel(linkedSpeakerPrintCountText(linkedSpeakerProfiles_.size()), this);
    linkedCount->setObjectName(QStringLiteral("voiceLinkedCount"));
    for (QLabel* label : { updatedLabel_, matchesLabel_, linkedCount }) {
        label->setFont(SettingsFonts::caption());
        SettingsFonts::makeSecondary(label);
        facts->addWidget(label);
    }
    facts->addStretch(1);
    column->addLayout(facts);

    if (!profile_.evidenceTranscript.isEmpty()) {
        auto* evidence = new QWidget(this);
        evidence->setObjectName(QStringLiteral("voiceEvidence"));
        auto* evidenceColumn = new QVBoxLayout(evidence);
        evidenceColumn->setContentsMargins(0, 0, 0, 0);
        evidenceColumn->setSpacing(6);
        auto* evidenceTitle = new QLabel(QStringLiteral("Latest transcript evidence"), evidence);
        evidenceTitle->setFont(SettingsFonts::caption(QFont::Medium));
        SettingsFonts::makeSecondary(evidenceTitle);
        evidenceColumn->addWidget(evidenceTitle);
        evidenceColumn->addWidget(new ReadOnlyTextPane(profile_.evidenceTranscript, 52, 110, false, evidence));
        column->addWidget(evidence);
    }

    linkedSpeakersToggle_ = new QToolButton(this);
    linkedSpeakersToggle_->setObjectName(QStringLiteral("linkedSpeakerPrintsToggle"));
    linkedSpeakersToggle_->setText(QStringLiteral("Linked speaker prints"));
    linkedSpeakersToggle_->setAccessibleName(QStringLiteral("Linked speaker prints"));
    linkedSpeakersToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    linkedSpeakersToggle_->setArrowType(Qt::RightArrow);
    linkedSpeakersToggle_->setAutoRaise(true);
    linkedSpeakersToggle_->setCheckable(true);
    linkedSpeakersToggle_->setFont(SettingsFonts::caption(QFont::Medium));
    column->addWidget(linkedSpeakersToggle_, 0, Qt::AlignLeft);

    linkedSpeakersList_ = new QWidget(this);
    linkedSpeakersList_->setObjectName(QStringLiteral("linkedSpeakerPrints"));
    auto* list = new QVBoxLayout(linkedSpeakersList_);
    list->setSpacing(10);
    if (linkedSpeakerProfiles_.isEmpty()) {
        list->setContentsMargins(0, 4, 0, 0);
        auto* none = new QLabel(
            QStringLiteral("No saved recording speaker prints are linked to this voice."), linkedSpeakersList_);
        none->setObjectName(QStringLiteral("noLinkedSpeakerPrints"));
        none->setFont(SettingsFonts::caption());
        SettingsFonts::makeSecondary(none);
        list->addWidget(none);
    } else {
        list->setContentsMargins(0, 6, 0, 0);
        for (const TranscriptionLabSpeakerProfile& linked : linkedSpeakerProfiles_) {
            // The row's closure takes no argument, so each one carries its own copy of the speaker
            // to say which link to remove.
            list->addWidget(new RecognizedVoiceLinkedSpeakerProfileRow(
                linked,
                [this, linked] {
                    if (onUnlinkSpeakerProfile_) {
                        onUnlinkSpeakerProfile_(linked);
                    }
                },
                linkedSpeakersList_));
        }
    }
    // An unchecked toggle emits nothing at the start, so the hidden list, the right arrow and the
    // false flag are set separately and have to agree. From then on the toggled handler changes
    // all three together.
    linkedSpeakersList_->setVisible(false);
    column->addWidget(linkedSpeakersList_);
    connect(linkedSpeakersToggle_, &QToolButton::toggled, this, [this](bool shown) {
        showsLinkedSpeakerProfiles_ = shown;
        linkedSpeakersToggle_->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
        linkedSpeakersList_->setVisible(shown);
    });
    // Comes last because it writes to the box and to both labels, which must exist by then.
    showProfile();
}

QString RecognizedVoiceProfileEditor::linkedSpeakerPrintCountText(qsizetype count)
{
    // Only 1 takes the singular; 0 gives "0 linked speaker prints".
    if (count == 1) {
        return QStringLiteral("1 linked speaker print");
    }
    return QString::number(count) + QStringLiteral(" linked speaker prints");
}

void RecognizedVoiceProfileEditor::setProfile(const RecognizedVoiceProfile& profile)
{
    // Has to be read before profile_ is overwritten, because the draft needs both the old and the
    // new stored name to decide whether to replace what the user is typing.
    const QString previousName = profile_.displayName;
    profile_ = profile;
    draft_->followStoredName(previousName, profile_.displayName);
    showProfile();
}

void RecognizedVoiceProfileEditor::paintEvent(QPaintEvent*)
{
    TranscriptionLabCardBackground::paint(*this, 1, true, 12);
}

void RecognizedVoiceProfileEditor::showProfile()
{
    isMeCheckBox_->setChecked(profile_.isMe);
    // The default clock stamps UTC, so the time is converted to local time for display.
    updatedLabel_->setText(
        QStringLiteral("Updated ") + NoteDateFormatter::system().startText(profile_.updatedAt.toLocalTime()));
    matchesLabel_->setText(QString::number(profile_.updateCount) + QStringLiteral(" matches"));
}

// Sends the typed name as a changed copy, or nothing. With "Anna" stored, the draft " Bea " goes
// out as "Bea", while a draft of blanks puts "Anna" back in the field. profile_ keeps "Anna" until
// setProfile is called. If that happens between Return and the loss of focus, the second commit
// finds the draft "Bea" equal to the stored name and stops at the first check.
void RecognizedVoiceProfileEditor::commitDisplayName()
{
    if (draft_->text() == profile_.displayName) {
        return;
    }
    const QString trimmed = TranscriptionLabController::normalizedDisplayName(draft_->text());
    if (trimmed.isEmpty()) {
        draft_->setText(profile_.displayName);
        return;
    }
    RecognizedVoiceProfile changed = profile_;
    changed.displayName = trimmed;
    changed.updatedAt = clock_();
    if (onChange_) {
        // Passes the local copy, which stays intact even if the handler calls setProfile before it
        // returns.
        onChange_(changed);
    }
}

const QString& RecognizedVoiceProfileEditor::draftDisplayName() const
{
    return draft_->text();
}

bool RecognizedVoiceProfileEditor::isNameFieldFocused() const
{
    return draft_->isFieldFocused();
}

RecognizedVoiceProfileEditor::~RecognizedVoiceProfileEditor()
{
    // The base class deletes the child widgets after this class's members are gone. A focus change
    // of the field at that point would reach the draft and, through its closure, commitDisplayName
    // on a half-destroyed editor, so the filter is taken off while everything is still alive.
    nameField_->removeEventFilter(draft_);
}
