#pragma once
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QWidget>

#include <functional>

class QPushButton;

// One recording speaker linked to a voice print: its label, the first eight characters of the
// recording's id, an "Unlink" button that calls `onUnlink`, and its evidence on up to two lines.
class RecognizedVoiceLinkedSpeakerProfileRow : public QWidget {
    Q_OBJECT

public:
    RecognizedVoiceLinkedSpeakerProfileRow(
        TranscriptionLabSpeakerProfile profile, std::function<void()> onUnlink, QWidget* parent = nullptr);

    const TranscriptionLabSpeakerProfile& profile() const { return profile_; }
    QPushButton* unlinkButton() const { return unlinkButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TranscriptionLabSpeakerProfile profile_;
    std::function<void()> onUnlink_;
    QPushButton* unlinkButton_ = nullptr;
};
