#pragma once
#include "Meeting/MeetingSpeakerReviewItem.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// One speaker of a meeting's speaker review: the name field (the draft, or the speaker's name
// when there is none), the status capsule ("You", "Voice print" in green, "Transcript label"),
// "1 turn" or "N turns", "Save", and under them the first time and the sample (at most two
// lines). Every change of the field goes to `onDraftChanged` untrimmed; Return and "Save" call
// `onSave` only while the trimmed draft is a new, non-empty name. Main thread.
class SpeakerReviewRow : public QWidget {
public:
    SpeakerReviewRow(MeetingSpeakerReviewItem item, const QString& draftName,
        std::function<void(const QString&)> onDraftChanged, std::function<void()> onSave, QWidget* parent = nullptr);

    // ---- Rules ---------------------------------------------------------------------------------
    // The draft without leading and trailing white space and line breaks.
    static QString normalizedDraftName(const QString& draftName);
    // A non-empty normalized draft that differs from the shown name.
    static bool canSave(const MeetingSpeakerReviewItem& item, const QString& draftName);
    // "You" for the user, else "Voice print" with a linked voice, else "Transcript label".
    static QString statusText(const MeetingSpeakerReviewItem& item);
    // "1 turn", "N turns".
    static QString turnCountText(qint64 segmentCount);
    // The sample, or "No transcript sample available." for an empty one.
    static QString sampleDisplayText(const QString& sampleText);

    const MeetingSpeakerReviewItem& item() const { return item_; }
    QString draftName() const;
    bool canSave() const { return canSave(item_, draftName()); }
    QLineEdit* nameField() const { return name_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* turnsLabel() const { return turns_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* timestampLabel() const { return timestamp_; }
    QLabel* sampleLabel() const { return sample_; }

private:
    void refreshSave();

    MeetingSpeakerReviewItem item_;
    std::function<void(const QString&)> onDraftChanged_;
    std::function<void()> onSave_;
    QLineEdit* name_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* turns_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* timestamp_ = nullptr;
    QLabel* sample_ = nullptr;
};
