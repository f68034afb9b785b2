#pragma once
#include "Lab/TranscriptionLabEntry.h"

#include <QWidget>

#include <functional>

class AdaptiveRowLayout;
class QPushButton;

// The card of a recording's saved audio: the title "Source recording" over the metadata line,
// and the "Play recording" button (to the right while the row fits, else below), enabled only
// when `canPlayRecording`; the button calls `onPlay` and nothing else.
class TranscriptionLabSourceRecordingSummary : public QWidget {
    Q_OBJECT

public:
    TranscriptionLabSourceRecordingSummary(
        TranscriptionLabEntry entry, bool canPlayRecording, std::function<void()> onPlay, QWidget* parent = nullptr);

    const TranscriptionLabEntry& entry() const { return entry_; }
    bool canPlayRecording() const { return canPlayRecording_; }
    QPushButton* playButton() const { return playButton_; }
    AdaptiveRowLayout* rowLayout() const { return rowLayout_; }

    // The "Speech" value of this card: the catalog's status name of the model, else its identifier.
    static QString speechName(const QString& speechModelID);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TranscriptionLabEntry entry_;
    bool canPlayRecording_;
    std::function<void()> onPlay_;
    QPushButton* playButton_ = nullptr;
    AdaptiveRowLayout* rowLayout_ = nullptr;
};
