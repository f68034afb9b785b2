#pragma once
#include "Lab/TranscriptionLabController.h"

#include <QWidget>

class QLabel;

// One speaker timeline of the lab: the heading "Speaker tagging" and the sentence that sums the
// diarization up (how many speakers, what was kept or transcribed from whom, or why transcription
// fell back to the whole recording). Made afresh by its page for every visualization; no controls.
// Main thread; the text members are pure and read nothing of a window.
class TranscriptionLabDiarizationSummaryView : public QWidget {
    Q_OBJECT

public:
    using Visualization = TranscriptionLabController::DiarizationVisualization;

    explicit TranscriptionLabDiarizationSummaryView(Visualization visualization, QWidget* parent = nullptr);

    const Visualization& visualization() const { return visualization_; }

    // Why speaker filtering fell back, as a lower-case phrase without final punctuation.
    static QString fallbackReasonText(DiarizationSummary::FallbackReason reason);
    // "1 speaker", else the number and " speakers".
    static QString formattedSpeakerCount(qsizetype count);
    // Seconds with one decimal and "s" ("3.4s"), the same in every locale.
    static QString formattedDuration(double seconds);
    // The target's name, then " + 1 matching speaker" or " + <n> matching speakers" for the other
    // included speakers.
    static QString includedSpeakerSummaryText(const Visualization& visualization, const QString& targetSpeakerID);
    // The sentence under the timeline.
    static QString summaryText(const Visualization& visualization);

private:
    Visualization visualization_;
    QLabel* summaryLabel_ = nullptr;
};
