/*
 * Shows how a recording was divided among speakers: a summary sentence, a coloured timeline strip,
 * a legend of chips and a footer line. The constructor takes one Visualization, keeps it and
 * builds the child widgets from it, with the static functions turning it into texts, colours and
 * rectangles. Those functions hold no state of their own, so the same input gives the same result
 * wherever they are called. Strip and legend agree on colours because both ask speakerColor, which
 * goes by the speaker's place in the display order. The strip computes its rectangles afresh on
 * each paint, so it follows the widget's width.
 */
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"

#include "UI/Components/SettingsFonts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The font of a segment's name and of a chip's status: caption2, semibold.
QFont diarizationStripNameFont()
{
    QFont font = SettingsFonts::caption2();
    font.setWeight(QFont::DemiBold);
    return font;
}

// The timeline strip: the segments clipped to a capsule outlined with the separator colour.
class DiarizationTimelineStrip : public QWidget {
public:
    DiarizationTimelineStrip(
        const TranscriptionLabDiarizationSummaryView::Visualization& visualization, QWidget* parent)
        : QWidget(parent)
        , visualization_(visualization)
    {
        setObjectName(QStringLiteral("diarizationStrip"));
        setAccessibleName(QStringLiteral("Speaker timeline"));
        setFixedHeight(TranscriptionLabDiarizationSummaryView::stripHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return { 200, TranscriptionLabDiarizationSummaryView::stripHeight }; }
    // A zero minimum width lets the layout squeeze the strip as far as it likes; segments that no
    // longer fit are cut by the clip in paintEvent.
    QSize minimumSizeHint() const override { return { 0, TranscriptionLabDiarizationSummaryView::stripHeight }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        using View = TranscriptionLabDiarizationSummaryView;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Half a pixel in on each side, so the 1-px outline drawn last lies on pixel centres and
        // within the widget.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double capsuleRadius = bounds.height() / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, capsuleRadius, capsuleRadius);
        // The clip is meant for the segments only. It is undone by restore() before the outline is
        // drawn, since the clip follows the middle of that line and would cut off its outer half.
        painter.save();
        painter.setClipPath(capsule);
        const QColor accent = palette().color(QPalette::Highlight);
        const QFont baseFont = diarizationStripNameFont();
        const QList<QRectF> segments = View::segmentRects(visualization_, width(), height());
        // segmentRects returns one rectangle per span in the same order, so one index serves both
        // lists. Skipping a span there would pair the later rectangles with the wrong speakers.
        for (qsizetype index = 0; index < segments.size(); ++index) {
            const auto& span = visualization_.spans[index];
            const QRectF& segment = segments[index];
            QColor fill = View::speakerColor(visualization_, span.speakerID, accent);
            fill.setAlphaF(float(span.isIncludedInTranscript ? 1.0 : View::excludedSegmentOpacity));
            QPainterPath shape;
            shape.addRoundedRect(segment, View::segmentCornerRadius, View::segmentCornerRadius);
            painter.fillPath(shape, fill);
            // White is used on the fully opaque fill of an included span; an excluded one is drawn
            // at excludedSegmentOpacity, where the window's text colour is used instead.
            drawName(painter, segment, span.displayName, baseFont,
                span.isIncludedInTranscript ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        }
        painter.restore();
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(capsule);
    }

private:
    // The name centred in its segment, shrunk down to 65 % of its size to fit inside the padding,
    // and cut with an ellipsis when it still does not.
    static void drawName(
        QPainter& painter, const QRectF& segment, const QString& name, const QFont& baseFont, const QColor& colour)
    {
        using View = TranscriptionLabDiarizationSummaryView;
        const QRectF area = segment.adjusted(View::segmentNamePadding, 0, -View::segmentNamePadding, 0);
        // A segment no wider than twice the padding has no room left for text and stays a plain
        // block of colour.
        if (area.width() <= 0 || name.isEmpty()) {
            return;
        }
        QFont font = baseFont;
        const double fullWidth = QFontMetricsF(font).horizontalAdvance(name);
        if (fullWidth > area.width()) {
            // A name 80 px wide in an area of 60 gives 0.75, so a 10-px font becomes 7 px after
            // rounding down. For an area of 40 the ratio 0.5 is raised to minimumNameScale, and
            // the text is then cut instead. The base font has to be sized in pixels, as
            // pixelSize() is -1 for one sized in points; the lower bound of 1 keeps the value
            // valid for setPixelSize.
            const double scale = std::max(View::minimumNameScale, area.width() / fullWidth);
            font.setPixelSize(std::max(1, int(std::floor(baseFont.pixelSize() * scale))));
        }
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(colour);
        // Measured with the shrunk font, not the base one; a name that now fits comes back from
        // elidedText unchanged.
        painter.drawText(area, Qt::AlignCenter, metrics.elidedText(name, Qt::ElideRight, area.width()));
    }

    TranscriptionLabDiarizationSummaryView::Visualization visualization_;
};

// A filled circle of one speaker's colour.
class DiarizationLegendDot : public QWidget {
public:
    DiarizationLegendDot(QColor colour, QWidget* parent)
        : QWidget(parent)
        , colour_(std::move(colour))
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

// One legend chip: dot, name and status on a capsule of the text background, outlined.
class DiarizationLegendChip : public QWidget {
public:
    DiarizationLegendChip(
        const TranscriptionLabDiarizationSummaryView::LegendEntry& entry, const QColor& colour, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("diarizationLegendChip"));
        // The chip is announced as one phrase, such as "Speaker 1 Kept", or by the name alone when
        // the speaker has no status.
        setAccessibleName(entry.status ? entry.displayName + QLatin1Char(' ') + *entry.status : entry.displayName);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(6);
        row->addWidget(new DiarizationLegendDot(colour, this), 0, Qt::AlignVCenter);
        auto* name = new QLabel(entry.displayName, this);
        name->setObjectName(QStringLiteral("diarizationLegendName"));
        name->setFont(SettingsFonts::caption());
        row->addWidget(name);
        if (entry.status) {
            auto* status = new QLabel(*entry.status, this);
            status->setObjectName(QStringLiteral("diarizationLegendStatus"));
            status->setFont(diarizationStripNameFont());
            SettingsFonts::makeSecondary(status);
            row->addWidget(status);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The radius is half the height, which makes the ends full half circles whatever height
        // the row's contents give the chip.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(capsule, palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(capsule);
    }
};

QLabel* diarizationFooterLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("diarizationFooterText"));
    label->setAccessibleName(text);
    label->setFont(SettingsFonts::caption());
    SettingsFonts::makeSecondary(label);
    return label;
}

} // namespace

TranscriptionLabDiarizationSummaryView::TranscriptionLabDiarizationSummaryView(
    Visualization visualization, QWidget* parent)
    : QWidget(parent)
    , visualization_(std::move(visualization))
{
    // From here on the data must be read from visualization_, because the parameter has been moved
    // from.
    setObjectName(QStringLiteral("diarizationSummary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Speaker tagging"), this);
    title->setObjectName(QStringLiteral("diarizationSummaryTitle"));
    title->setFont(SettingsFonts::subheadline(QFont::Medium));
    header->addWidget(title);
    summaryLabel_ = new QLabel(summaryText(visualization_), this);
    summaryLabel_->setObjectName(QStringLiteral("diarizationSummaryText"));
    summaryLabel_->setAccessibleName(summaryLabel_->text());
    summaryLabel_->setFont(SettingsFonts::caption());
    // A long sentence, such as one with a fallback reason, wraps onto more lines instead of
    // forcing the page wider.
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsFonts::makeSecondary(summaryLabel_);
    // the sentence takes the rest of the row, set against its right edge
    summaryLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(summaryLabel_, 1);
    column->addLayout(header);

    strip_ = new DiarizationTimelineStrip(visualization_, this);
    column->addWidget(strip_);

    const QList<LegendEntry> entries = legendEntries(visualization_);
    // Without speakers no scroll area is made, so the column has no empty row between strip and
    // footer.
    if (!entries.isEmpty()) {
        legend_ = new QScrollArea(this);
        legend_->setObjectName(QStringLiteral("diarizationLegend"));
        legend_->setFrameShape(QFrame::NoFrame);
        // With both bars hidden, the fixed height set below needs no allowance for a bar; chips
        // beyond the width are reached by scrolling without one.
        legend_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        legend_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        legend_->setWidgetResizable(true);
        auto* chips = new QWidget(legend_);
        chips->setObjectName(QStringLiteral("diarizationLegendChips"));
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(8);
        const QColor accent = palette().color(QPalette::Highlight);
        for (const LegendEntry& entry : entries) {
            chipRow->addWidget(
                new DiarizationLegendChip(entry, speakerColor(visualization_, entry.speakerID, accent), chips), 0,
                Qt::AlignVCenter);
        }
        // The stretch takes the spare width, so the chips keep their own size at the left when the
        // area is wider than the row.
        chipRow->addStretch(1);
        // setWidget turns on the widget's automatic background fill, so switching it off has to
        // come after this call.
        legend_->setWidget(chips);
        // the page's own background shows through
        chips->setAutoFillBackground(false);
        legend_->viewport()->setAutoFillBackground(false);
        // The hint is read once the chips are in the row, so the area is as high as the tallest
        // chip.
        legend_->setFixedHeight(chips->sizeHint().height());
        column->addWidget(legend_);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    for (const QString& text : footerTexts(visualization_)) {
        footer->addWidget(diarizationFooterLabel(text, this));
    }
    footer->addStretch(1);
    column->addLayout(footer);
}

// The wording is a fragment without capital or full stop, because summaryText puts it in brackets
// inside a sentence. The switch has no default, which lets the compiler warn when a new reason is
// added without a text; a value outside the enumeration gives an empty string.
QString TranscriptionLabDiarizationSummaryView::fallbackReasonText(DiarizationSummary::FallbackReason reason)
{
    using R = DiarizationSummary::FallbackReason;
    switch (reason) {
    case R::noUsableSpeakerSpans:
        return QStringLiteral("no usable speaker spans");
    case R::noSpeakerReachedThreshold:
        return QStringLiteral("no speaker reached the selection threshold");
    case R::ambiguousDominantSpeaker:
        return QStringLiteral("speaker split was too close to call");
    case R::singleDetectedSpeaker:
        return QStringLiteral("only one speaker was detected");
    case R::insufficientKeptAudio:
        return QStringLiteral("kept audio was too short");
    case R::filteredAudioExtractionFailed:
        return QStringLiteral("filtered audio extraction failed");
    case R::emptyFilteredTranscription:
        return QStringLiteral("filtered transcription came back empty");
    }
    return {};
}

// Only exactly one is singular, so zero reads "0 speakers".
QString TranscriptionLabDiarizationSummaryView::formattedSpeakerCount(qsizetype count)
{
    if (count == 1) {
        return QStringLiteral("1 speaker");
    }
    return QString::number(count) + QStringLiteral(" speakers");
}

// One decimal and no split into minutes: 12.34 gives "12.3s" and 75 gives "75.0s".
QString TranscriptionLabDiarizationSummaryView::formattedDuration(double seconds)
{
    // QString::number uses the C locale: always a full stop, never a grouping mark
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

// Counts on the target being among the included speakers, hence the subtraction of one: three
// included speakers read "Speaker 1 + 2 matching speakers". With none or one included, the name
// stands alone.
QString TranscriptionLabDiarizationSummaryView::includedSpeakerSummaryText(
    const Visualization& visualization, const QString& targetSpeakerID)
{
    const QString name = visualization.displayName(targetSpeakerID);
    const qsizetype included = visualization.includedSpeakerIDsInDisplayOrder().size();
    if (included < 2) {
        return name;
    }
    if (included == 2) {
        return name + QStringLiteral(" + 1 matching speaker");
    }
    return name + QStringLiteral(" + ") + QString::number(included - 1) + QStringLiteral(" matching speakers");
}

QString TranscriptionLabDiarizationSummaryView::summaryText(const Visualization& visualization)
{
    const qsizetype speakers = visualization.speakerIDsInDisplayOrder().size();
    QString lead = QStringLiteral("Speaker tagging ran");
    if (speakers >= 1) {
        lead = QStringLiteral("Tagged ") + formattedSpeakerCount(speakers);
    }
    if (visualization.usedFallback) {
        if (!visualization.fallbackReason) {
            return lead + QStringLiteral(", but transcription fell back to the full recording.");
        }
        return lead + QStringLiteral(", but transcription fell back to the full recording (")
            + fallbackReasonText(*visualization.fallbackReason) + QStringLiteral(").");
    }
    if (visualization.targetSpeakerID) {
        const QString& target = *visualization.targetSpeakerID;
        // The figure changes with the wording: a single speaker is reported with the duration of
        // the kept audio, several with the duration of the included transcript.
        if (visualization.includedSpeakerIDsInDisplayOrder().size() < 2) {
            return lead + QStringLiteral(" and kept ") + formattedDuration(visualization.keptAudioDuration)
                + QStringLiteral(" from ") + visualization.displayName(target) + QLatin1Char('.');
        }
        return lead + QStringLiteral(" and transcribed ")
            + formattedDuration(visualization.includedTranscriptDuration()) + QStringLiteral(" from ")
            + includedSpeakerSummaryText(visualization, target) + QLatin1Char('.');
    }
    return lead + QLatin1Char('.');
}

// The time that the strip's full width stands for: the recording's length, or the latest span end
// if that is later. A 10-second recording with a span ending at 12.5 gives 12.5. Values that are
// not finite are passed over, so one bad span can't spoil the scale. The result may be zero, which
// segmentRects checks before dividing.
double TranscriptionLabDiarizationSummaryView::totalDuration(const Visualization& visualization)
{
    const double recording = std::isfinite(visualization.audioDuration) ? visualization.audioDuration : 0;
    if (visualization.spans.isEmpty()) {
        return recording > 0 ? recording : 0;
    }
    double total = recording;
    for (const auto& span : visualization.spans) {
        if (std::isfinite(span.endTime)) {
            total = std::max(total, span.endTime);
        }
    }
    return total;
}

// The order matters, since speakers get colours by position: moving an entry recolours existing
// speakers. The array is built on the first call and shared afterwards, so returning a reference
// is valid.
const std::array<QColor, 8>& TranscriptionLabDiarizationSummaryView::speakerPalette()
{
    static const std::array<QColor, 8> colours {
        QColor::fromRgbF(0.0f, 0.478f, 1.0f), // blue
        QColor::fromRgbF(0.204f, 0.780f, 0.349f), // green
        QColor::fromRgbF(1.0f, 0.584f, 0.0f), // orange
        QColor::fromRgbF(1.0f, 0.176f, 0.333f), // pink
        QColor::fromRgbF(0.188f, 0.690f, 0.780f), // teal
        QColor::fromRgbF(1.0f, 0.231f, 0.188f), // red
        QColor::fromRgbF(0.345f, 0.337f, 0.839f), // indigo
        QColor::fromRgbF(0.635f, 0.518f, 0.369f), // brown
    };
    return colours;
}

// Colours repeat after eight speakers: the ninth has index 8, and 8 % 8 is 0, so it is blue again.
// An ID that is not in the display order gets the accent colour rather than a palette entry.
QColor TranscriptionLabDiarizationSummaryView::speakerColor(
    const Visualization& visualization, const QString& speakerID, const QColor& accent)
{
    const qsizetype index = visualization.speakerIDsInDisplayOrder().indexOf(speakerID);
    if (index < 0) {
        return accent;
    }
    return speakerPalette()[size_t(index) % speakerPalette().size()];
}

std::optional<QString> TranscriptionLabDiarizationSummaryView::speakerStatusText(
    const Visualization& visualization, const QString& speakerID)
{
    // An absent target compares unequal to every ID, so no separate check is needed.
    const bool isTarget = visualization.targetSpeakerID == speakerID;
    // After a fallback the full recording was transcribed, so "Kept" and "Included" would mislead;
    // just the target is marked, and the others have no status.
    if (visualization.usedFallback) {
        return isTarget ? std::optional(QStringLiteral("Target")) : std::nullopt;
    }
    if (isTarget) {
        return QStringLiteral("Kept");
    }
    if (visualization.includedSpeakerIDsInDisplayOrder().contains(speakerID)) {
        return QStringLiteral("Included");
    }
    return std::nullopt;
}

// Lays the segments side by side in list order, each as wide as its share of the total: a span
// from 2 to 5 seconds of a total of 10 is 60 wide on a strip of 200. The start time affects the
// width but not the position, so silence between spans is not shown. Minimum widths and spacing
// can push the row past the given width; the strip's clip cuts off the excess.
QList<QRectF> TranscriptionLabDiarizationSummaryView::segmentRects(
    const Visualization& visualization, double width, double height)
{
    QList<QRectF> rects;
    const double total = totalDuration(visualization);
    const qsizetype count = visualization.spans.size();
    double x = 0;
    for (const auto& span : visualization.spans) {
        double segmentWidth = 0;
        if (total > 0) {
            // a duration that is not finite (a broken summary) counts as none
            const double duration = span.endTime - span.startTime;
            // A span that ends before it starts counts as zero seconds, and the minimum width
            // below still keeps it visible.
            const double seconds = std::isfinite(duration) ? std::max(0.0, duration) : 0.0;
            segmentWidth = std::max(minimumSegmentWidth, width * seconds / total);
        } else {
            // With no usable total the spans share the width equally, so four of them on a width
            // of 200 get 50 each, with the spacing added on top.
            segmentWidth = width / double(std::max<qsizetype>(1, count));
        }
        rects << QRectF(x, 0, segmentWidth, height);
        x += segmentWidth + segmentSpacing;
    }
    return rects;
}

// One entry per speaker in display order, the order that also picks the colours, so chips run
// through the palette from its start.
QList<TranscriptionLabDiarizationSummaryView::LegendEntry> TranscriptionLabDiarizationSummaryView::legendEntries(
    const Visualization& visualization)
{
    QList<LegendEntry> entries;
    for (const QString& speakerID : visualization.speakerIDsInDisplayOrder()) {
        entries << LegendEntry { speakerID, visualization.displayName(speakerID),
            speakerStatusText(visualization, speakerID) };
    }
    return entries;
}

// With a target and a fallback, 4 seconds kept and 20 in the transcript, the list is "Target:
// Speaker 1", "Kept 4.0s", "Transcript 20.0s" and "Used full recording". The target's label
// changes to "Kept: " when there was no fallback. The kept duration is the one entry that is there
// in every case, so the footer is not empty.
QStringList TranscriptionLabDiarizationSummaryView::footerTexts(const Visualization& visualization)
{
    QStringList texts;
    if (visualization.targetSpeakerID) {
        texts << (visualization.usedFallback ? QStringLiteral("Target: ") : QStringLiteral("Kept: "))
                + visualization.displayName(*visualization.targetSpeakerID);
    }
    texts << QStringLiteral("Kept ") + formattedDuration(visualization.keptAudioDuration);
    const double included = visualization.includedTranscriptDuration();
    // The transcript's duration is left out when it equals the kept audio's, as it would repeat
    // the entry before it.
    if (included != visualization.keptAudioDuration) {
        texts << QStringLiteral("Transcript ") + formattedDuration(included);
    }
    if (visualization.usedFallback) {
        texts << QStringLiteral("Used full recording");
    }
    return texts;
}
