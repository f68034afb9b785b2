/*
 * Shows label and value pairs in a row or a grid, each pair painted by a small widget of its own.
 * The line drops repeated items first and then hands one pair view per remaining item to the
 * layout. A pair states the room it wants through its size hints, and painting elides whatever the
 * width it was given cannot hold. Measuring and painting must keep to the same two fonts and the
 * same gap, or text would be cut in a pair that got its full hint.
 */
#include "UI/SettingsWindow/TranscriptionLabMetadataLine.h"

#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/AdaptiveRowLayout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSet>

namespace {

// One pair: the label in medium weight, 4 apart from the value; the value elided at its end.
class MetadataPairView : public QWidget {
public:
    MetadataPairView(TranscriptionLabMetadataItem item, QWidget* parent)
        : QWidget(parent)
        , item_(std::move(item))
    {
        setObjectName(QStringLiteral("metadataItem"));
        setAccessibleName(TranscriptionLabMetadataLine::metadataText(item_));
        // The tooltip holds the whole text, so a value that is cut short can still be read.
        setToolTip(accessibleName());
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics labelMetrics(SettingsFonts::caption(QFont::Medium));
        const QFontMetrics valueMetrics(SettingsFonts::caption());
        // With a label of 50 and a value of 30 the width is 50 + 4 + 30 + 1 = 85. Painting then
        // leaves the value 85 - 54 = 31, one more than it needs, so it is not elided.
        return QSize(
            labelMetrics.horizontalAdvance(item_.label) + spacing + valueMetrics.horizontalAdvance(item_.value) + 1,
            lineHeight());
    }
    // A minimum width of 0 lets the layout make a pair narrower than its text; the height never
    // gives way.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor text = palette().color(QPalette::WindowText);
        text.setAlphaF(0.6f);
        painter.setPen(text);
        const QFont labelFont = SettingsFonts::caption(QFont::Medium);
        const QFontMetrics labelMetrics(labelFont);
        painter.setFont(labelFont);
        // The label may use the whole width and is cut only when it does not fit alone; the value
        // gets the rest.
        const QString label = labelMetrics.elidedText(item_.label, Qt::ElideRight, width());
        // Both texts stand on the baseline of the taller font: ascents of 12 and 11 put it at 12
        // for each.
        const int baseline = std::max(labelMetrics.ascent(), QFontMetrics(SettingsFonts::caption()).ascent());
        painter.drawText(QPoint(0, baseline), label);
        const int valueX = labelMetrics.horizontalAdvance(label) + spacing;
        // A label of 60 in a width of 62 puts the value at 64, outside the widget, so only the
        // label is drawn.
        if (valueX >= width()) {
            return;
        }
        const QFont valueFont = SettingsFonts::caption();
        painter.setFont(valueFont);
        const QString value = QFontMetrics(valueFont).elidedText(item_.value, Qt::ElideRight, width() - valueX);
        painter.drawText(QPoint(valueX, baseline), value);
    }

private:
    // Ascent and descent of both fonts, with the room an underscore takes below the baseline
    // ("Q4_K_M"), which in some fonts reaches past the descent.
    static int lineHeight()
    {
        int ascent = 0;
        int below = 0;
        for (const QFont& font : { SettingsFonts::caption(QFont::Medium), SettingsFonts::caption() }) {
            const QFontMetrics metrics(font);
            ascent = std::max(ascent, metrics.ascent());
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. An ascent of
            // 12, a descent of 3 and an underscore ending in row 3 give below = 4 and a line
            // height of 12 + 4 + 1 = 17.
            below = std::max({ below, metrics.descent(), metrics.boundingRect(QLatin1Char('_')).bottom() + 1,
                metrics.underlinePos() + metrics.lineWidth() });
        }
        return ascent + below + 1;
    }

private:
    static constexpr int spacing = 4;
    TranscriptionLabMetadataItem item_;
};

} // namespace

TranscriptionLabMetadataLine::TranscriptionLabMetadataLine(QList<TranscriptionLabMetadataItem> items, QWidget* parent)
    : QWidget(parent)
    , items_(std::move(items))
{
    setObjectName(QStringLiteral("metadataLine"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_ = new AdaptiveRowLayout(
        AdaptiveRowLayout::Fallback::grid, rowSpacing, gridRowSpacing, minimumColumnWidth, this);
    // Only the display leaves repeats out; items_ keeps the list as it was passed.
    for (const TranscriptionLabMetadataItem& item : distinctItems(items_)) {
        layout_->addWidget(new MetadataPairView(item, this));
    }
}

QList<TranscriptionLabMetadataItem> TranscriptionLabMetadataLine::distinctItems(
    const QList<TranscriptionLabMetadataItem>& items)
{
    QList<TranscriptionLabMetadataItem> distinct;
    // The set answers whether an identity was seen, while the list keeps the order: A, B, A
    // becomes A, B.
    QSet<QString> seen;
    for (const TranscriptionLabMetadataItem& item : items) {
        const QString id = item.id();
        if (!seen.contains(id)) {
            seen.insert(id);
            distinct.append(item);
        }
    }
    return distinct;
}

QString TranscriptionLabMetadataLine::metadataText(const TranscriptionLabMetadataItem& item)
{
    return item.label + QLatin1Char(' ') + item.value;
}
