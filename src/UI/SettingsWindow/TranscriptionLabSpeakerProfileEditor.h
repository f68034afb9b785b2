#pragma once
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class EditorNameDraft;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ReadOnlyTextPane;

// The card of one speaker of one lab recording (a rounded card on the control background with a
// separator line): its label, a "Reusable voice print" badge while
// linked, the name field ("Name this speaker", the lab's current name as placeholder), "This is
// me", the voice picker ("Matched to": "No reusable voice print" or one of the offered voices) with
// "Split" while linked, the transcript evidence, and "Update global voice print" (when offered,
// while linked) or a note that the speaker only has a label in this recording.
//
// It edits nothing itself: every change leaves through a closure. The name goes out, as typed,
// on Return, when the field loses focus and before the global update, unless it equals the stored
// name or the draft already sent. The check box and the picker show the stored profile, never a choice of their own.
// Only the draft name is the card's; `setProfile` takes a newer stored profile (its badge, box, link and evidence
// follow it) and replaces the draft when the stored name changed to something else. Main thread.
class TranscriptionLabSpeakerProfileEditor : public QWidget {
    Q_OBJECT

public:
    TranscriptionLabSpeakerProfileEditor(TranscriptionLabSpeakerProfile profile, QString effectiveDisplayName,
        QList<RecognizedVoiceProfile> recognizedVoiceOptions, bool showsGlobalUpdateButton,
        std::function<void(const QString&)> onDisplayNameChange, std::function<void(bool)> onIsMeChange,
        std::function<void(std::optional<QUuid>)> onRecognizedVoiceChange, std::function<void()> onUpdateGlobalVoice,
        QWidget* parent = nullptr);

    // Drops an uncommitted draft: the field's last focus change reaches no closure.
    ~TranscriptionLabSpeakerProfileEditor() override;

    const TranscriptionLabSpeakerProfile& profile() const { return profile_; }
    // The stored profile again, after the page saved a change.
    void setProfile(const TranscriptionLabSpeakerProfile& profile);
    // Every input again, for a card that keeps its place (and its draft and focus) while the page
    // redraws: the profile as `setProfile` takes it, the placeholder, the offered voices and
    // whether the global update is offered.
    void setInputs(const TranscriptionLabSpeakerProfile& profile, const QString& effectiveDisplayName,
        const QList<RecognizedVoiceProfile>& recognizedVoiceOptions, bool showsGlobalUpdateButton);
    const QString& effectiveDisplayName() const { return effectiveDisplayName_; }

    const QString& draftDisplayName() const;
    bool isNameFieldFocused() const;

    QLineEdit* nameField() const { return nameField_; }
    QCheckBox* isMeCheckBox() const { return isMeCheckBox_; }
    QComboBox* voicePicker() const { return voicePicker_; }
    QPushButton* splitButton() const { return splitButton_; }
    QPushButton* updateGlobalVoiceButton() const { return updateGlobalVoiceButton_; }

    static constexpr double cardCornerRadius = 12;

    static inline const QString noVoiceTitle = QStringLiteral("No reusable voice print");
    static inline const QString localLabelNote
        = QStringLiteral("This speaker only has a recording-local label because Vornt Saffel could not build a "
                         "reusable voice print from this sample.");

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commitDisplayName();
    void showProfile();
    // The evidence block of the profile's evidence text (none for an empty one), made anew when
    // the text changed.
    void showEvidence();
    void fillVoicePicker();
    bool isLinked() const { return profile_.recognizedVoiceID.has_value(); }

    TranscriptionLabSpeakerProfile profile_;
    QString effectiveDisplayName_;
    QList<RecognizedVoiceProfile> recognizedVoiceOptions_;
    bool showsGlobalUpdateButton_;
    std::function<void(const QString&)> onDisplayNameChange_;
    std::function<void(bool)> onIsMeChange_;
    std::function<void(std::optional<QUuid>)> onRecognizedVoiceChange_;
    std::function<void()> onUpdateGlobalVoice_;
    EditorNameDraft* draft_ = nullptr;
    // The draft last sent, until the user types again or the stored name changes: a press on one
    // of the card's buttons takes the focus from the field (to the page around it) before the
    // button's own commit, and the name is sent once.
    std::optional<QString> sentDraft_;

    QLabel* badge_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QCheckBox* isMeCheckBox_ = nullptr;
    QWidget* voiceRow_ = nullptr;
    QComboBox* voicePicker_ = nullptr;
    QPushButton* splitButton_ = nullptr;
    QWidget* evidence_ = nullptr;
    ReadOnlyTextPane* evidencePane_ = nullptr;
    QLabel* localLabel_ = nullptr;
    QPushButton* updateGlobalVoiceButton_ = nullptr;
};
