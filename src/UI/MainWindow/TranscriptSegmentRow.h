#pragma once
#include "Meeting/TranscriptSegment.h"
#include "UI/HighlightedTextView.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <array>

class QLabel;

// One line of a meeting transcript: the start time right-aligned in a 48-wide monospaced column,
// the speaker's badge (orange "Me", blue for a named far-side speaker, none for an unnamed one)
// and the text, selectable and wrapping, with every occurrence of the highlight text marked
// (yellow at 50 %, black letters; case-insensitive, non-overlapping, left to right); a long word
// or address breaks inside the row rather than running past its edge. The row
// reports nothing back. Main thread.
//
// The row places its parts itself and keeps its heights for the last few widths asked (layouts
// ask for the minimum and the actual width in turn): a transcript of hundreds of rows is laid
// out again whenever a query shows or hides some, and the marks never change a row's height, so
// only a new width (or font) measures the text again.
class TranscriptSegmentRow : public QWidget {
public:
    static constexpr int timeColumnWidth = 48;

    TranscriptSegmentRow(TranscriptSegment segment, const QString& highlightText, QWidget* parent = nullptr);

    const TranscriptSegment& segment() const { return segment_; }
    const QString& highlightText() const { return highlightText_; }
    // Re-marks the text; nothing happens when the highlight text is the same.
    void setHighlightText(const QString& text);

    QLabel* timeLabel() const { return time_; }
    // None when the speaker has no badge.
    QLabel* badge() const { return badge_; }
    QLabel* textLabel() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static bool showsSpeakerBadge(const SpeakerLabel& speaker);
    static QColor speakerColor(const SpeakerLabel& speaker);
    static QColor markColor();
    // The marked stretches of `text` (UTF-16 positions); none for an empty highlight text.
    static QList<HighlightedTextView::Range> marks(const QString& text, const QString& highlightText);
    // The text as rich text with those stretches marked, everything else escaped.
    static QString highlightedText(const QString& text, const QString& highlightText);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the text starts: after the time column and the badge.
    int textLeft() const;
    void placeParts();

    TranscriptSegment segment_;
    QString highlightText_;
    QLabel* time_;
    QLabel* badge_ = nullptr;
    QLabel* text_;
    struct Measured {
        int width = -1;
        int height = 0;
    };
    // newest first
    mutable std::array<Measured, 4> measured_;
};
