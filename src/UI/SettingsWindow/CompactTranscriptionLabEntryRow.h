#pragma once
#include "Lab/TranscriptionLabEntry.h"

#include <QWidget>

// One row of the lab's recording list: the time and date of the recording, its text (cleaned,
// else raw, else "Recording without transcription") on at most two lines, its duration and a
// chevron. `isHovered` is true while the pointer is over the row, which then gets a faint
// highlight.
class CompactTranscriptionLabEntryRow : public QWidget {
    Q_OBJECT

public:
    explicit CompactTranscriptionLabEntryRow(TranscriptionLabEntry entry, QWidget* parent = nullptr);

    const TranscriptionLabEntry& entry() const { return entry_; }
    bool isHovered() const { return isHovered_; }

    // The row's text: the cleaned transcription, else the raw one, else "Recording without transcription".
    static QString titleText(const TranscriptionLabEntry& entry);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TranscriptionLabEntry entry_;
    bool isHovered_ = false;
};
