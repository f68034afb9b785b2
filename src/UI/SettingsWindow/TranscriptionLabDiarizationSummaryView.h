#pragma once
#include "Lab/TranscriptionLabController.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QScrollArea;

// One speaker timeline of the lab: the heading "Speaker tagging" and the sentence that sums the
// diarization up (how many speakers, what was kept or transcribed from whom, or why transcription
// fell back to the whole recording); the strip of the spans in proportion to the recording (a
// 22-px capsule, one rounded segment per span in span order, 2 px apart, silence not drawn, a row
// wider than the strip cut off); a legend chip per speaker with its colour, name and status; and
// the footer of durations. Made afresh by its page for every visualization; no controls.
// Main thread; the static members are pure and read nothing of a window.
class TranscriptionLabDiarizationSummaryView : public QWidget {
    Q_OBJECT

public:
    using Visualization = TranscriptionLabController::DiarizationVisualization;

    // One chip of the legend.
    struct LegendEntry {
        QString speakerID;
        QString displayName;
        std::optional<QString> status;

        friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
    };

    static constexpr int stripHeight = 22;
    static constexpr double segmentSpacing = 2;
    static constexpr double minimumSegmentWidth = 3;
    static constexpr double segmentCornerRadius = 7;
    static constexpr double excludedSegmentOpacity = 0.32;
    // The smallest a segment's name is drawn, as a share of its font size, before it is cut.
    static constexpr double minimumNameScale = 0.65;
    static constexpr double segmentNamePadding = 6;

    explicit TranscriptionLabDiarizationSummaryView(Visualization visualization, QWidget* parent = nullptr);

    const Visualization& visualization() const { return visualization_; }
    // The strip, whose segments are `segmentRects` of its width.
    QWidget* strip() const { return strip_; }
    // Null without speakers.
    QScrollArea* legend() const { return legend_; }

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

    // The length the strip stands for: the largest of the recording's length and every span's end
    // (values that are not finite count for nothing); without spans the recording's length when
    // positive, else 0.
    static double totalDuration(const Visualization& visualization);
    // Blue, green, orange, pink, teal, red, indigo, brown (sRGB).
    static const std::array<QColor, 8>& speakerPalette();
    // The palette colour at the speaker's place in display order (the ninth speaker is blue
    // again); `accent` for a speaker no span names.
    static QColor speakerColor(const Visualization& visualization, const QString& speakerID, const QColor& accent);
    // After a fallback "Target" for the target alone; otherwise "Kept" for the target and
    // "Included" for the other included speakers; nothing for the rest.
    static std::optional<QString> speakerStatusText(const Visualization& visualization, const QString& speakerID);
    // The segments in a strip `width` wide and `height` high, in span order from the left edge,
    // 2 apart: width × duration ÷ total, at least 3 (a span whose duration is not finite counts
    // 0); every segment width ÷ span count when the total is not above 0.
    static QList<QRectF> segmentRects(const Visualization& visualization, double width, double height);
    // The chips, one per speaker in display order.
    static QList<LegendEntry> legendEntries(const Visualization& visualization);
    // "Target: <name>" (after a fallback) or "Kept: <name>" when there is a target; "Kept <d>";
    // "Transcript <d>" when the included duration differs from the kept one; "Used full recording"
    // after a fallback.
    static QStringList footerTexts(const Visualization& visualization);

private:
    Visualization visualization_;
    QLabel* summaryLabel_ = nullptr;
    QWidget* strip_ = nullptr;
    QScrollArea* legend_ = nullptr;
};
