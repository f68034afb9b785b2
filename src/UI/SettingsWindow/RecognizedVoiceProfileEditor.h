#pragma once
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class EditorNameDraft;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The card of one global voice print (a rounded card on the control background with a separator
// line): its name ("Recognized voice name"), "This is me", when it
// was updated, how often it matched and how many recording speakers are linked, its latest
// evidence, and the "Linked speaker prints" list (collapsed at first) with an unlink button per
// speaker.
//
// It writes nothing: a rename or a switch of "This is me" goes out through `onChange` as a whole
// copy of the voice print with `updatedAt` set to the clock's now. A name is committed on Return
// and when the field loses focus, trimmed; a draft equal to the stored name sends nothing, and a
// draft that is empty once trimmed sends nothing and shows the stored name again. `setProfile`
// takes a newer stored voice print and replaces the draft when the stored name changed to
// something else. Main thread.
class RecognizedVoiceProfileEditor : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    RecognizedVoiceProfileEditor(RecognizedVoiceProfile profile,
        QList<TranscriptionLabSpeakerProfile> linkedSpeakerProfiles,
        std::function<void(const RecognizedVoiceProfile&)> onChange,
        std::function<void(const TranscriptionLabSpeakerProfile&)> onUnlinkSpeakerProfile, QWidget* parent = nullptr);

    // Drops an uncommitted draft: the field's last focus change reaches no closure.
    ~RecognizedVoiceProfileEditor() override;

    const RecognizedVoiceProfile& profile() const { return profile_; }
    void setProfile(const RecognizedVoiceProfile& profile);
    const QList<TranscriptionLabSpeakerProfile>& linkedSpeakerProfiles() const { return linkedSpeakerProfiles_; }

    const QString& draftDisplayName() const;
    bool showsLinkedSpeakerProfiles() const { return showsLinkedSpeakerProfiles_; }
    bool isNameFieldFocused() const;

    // The time stamped on a changed copy (the current time unless a test pins it).
    void setClock(Clock clock) { clock_ = std::move(clock); }

    QLineEdit* nameField() const { return nameField_; }
    QCheckBox* isMeCheckBox() const { return isMeCheckBox_; }
    QToolButton* linkedSpeakersToggle() const { return linkedSpeakersToggle_; }
    QWidget* linkedSpeakersList() const { return linkedSpeakersList_; }

    // "1 linked speaker print", else the count and " linked speaker prints".
    static QString linkedSpeakerPrintCountText(qsizetype count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commitDisplayName();
    void showProfile();

    RecognizedVoiceProfile profile_;
    QList<TranscriptionLabSpeakerProfile> linkedSpeakerProfiles_;
    std::function<void(const RecognizedVoiceProfile&)> onChange_;
    std::function<void(const TranscriptionLabSpeakerProfile&)> onUnlinkSpeakerProfile_;
    EditorNameDraft* draft_ = nullptr;
    bool showsLinkedSpeakerProfiles_ = false;
    Clock clock_ = [] { return QDateTime::currentDateTimeUtc(); };

    QLineEdit* nameField_ = nullptr;
    QCheckBox* isMeCheckBox_ = nullptr;
    QLabel* updatedLabel_ = nullptr;
    QLabel* matchesLabel_ = nullptr;
    QToolButton* linkedSpeakersToggle_ = nullptr;
    QWidget* linkedSpeakersList_ = nullptr;
};
