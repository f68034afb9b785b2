/*
 * Draws one transcript segment as a row of labels: the timestamp, a speaker badge for some
 * speakers, and the wrapped, selectable text with search matches marked. The constructor fixes the
 * segment and the badge; afterwards only the highlight changes, which rebuilds the text's HTML. No
 * layout object is used: the size hints and heightForWidth report the space needed, and each
 * resize places the labels by hand. Measuring and placing have to agree on the text's left edge
 * and width, or text is cut off. Heights already measured are cached per width until the font or
 * style changes.
 */
#include "UI/MainWindow/TranscriptSegmentRow.h"

#include "Support/LineBreaks.h"
#include "UI/ThemeColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {

constexpr int segmentRowSpacing = 10;

// a long word or address gets break opportunities, so that it wraps inside the row
QString segmentRowHtmlText(const QString& text)
{
    // The order matters: break opportunities go into the plain text, so they can't split an entity
    // such as "&amp;", and "<br>" comes after escaping, which would otherwise turn its brackets
    // into visible text.
    return LineBreaks::withBreakOpportunities(text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

} // namespace

// The timestamp label reads segment_, so segment_ has to stay declared before time_ in the class.
// The parameter is moved from; the body must use segment_.
TranscriptSegmentRow::TranscriptSegmentRow(TranscriptSegment segment, const QString& highlightText, QWidget* parent)
    : QWidget(parent)
    , segment_(std::move(segment))
    , time_(new QLabel(segment_.formattedTimestamp()))
    , text_(new QLabel)
{
    setObjectName(QStringLiteral("TranscriptSegmentRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    time_->setParent(this);
    text_->setParent(this);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF() * 0.85);
    time_->setObjectName(QStringLiteral("segmentTime"));
    time_->setAccessibleName(time_->text());
    time_->setFont(mono);
    time_->setFixedWidth(timeColumnWidth);
    time_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette faint = time_->palette();
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.45f);
    faint.setColor(QPalette::WindowText, tertiary);
    time_->setPalette(faint);

    if (showsSpeakerBadge(segment_.speaker)) {
        const QString name = segment_.speaker.displayName();
        badge_ = new QLabel(name, this);
        badge_->setObjectName(QStringLiteral("speakerBadge"));
        badge_->setAccessibleName(name);
        badge_->setTextFormat(Qt::PlainText);
        QFont caption = badge_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.8);
        caption.setWeight(QFont::DemiBold);
        badge_->setFont(caption);
        // Half the badge's height, for round ends: the 4 is the style sheet's 2px padding above
        // and below. A caption 15 high gives (15 + 4) / 2 = 9.
        const int radius = (QFontMetrics(caption).height() + 4) / 2;
        badge_->setStyleSheet(
            QStringLiteral("QLabel { color: white; background: %1; border-radius: %2px; padding: 2px 6px; }")
                .arg(ThemeColors::underWhiteText(speakerColor(segment_.speaker)).name())
                .arg(radius));
    }

    text_->setObjectName(QStringLiteral("segmentText"));
    // The accessible name is the plain text, without the markup the label is given below.
    text_->setAccessibleName(segment_.text);
    QFont body = text_->font();
    body.setPixelSize(14);
    text_->setFont(body);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::RichText);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Set directly and not through setHighlightText(), which returns early for an unchanged
    // highlight: with an empty one the label would never get its text.
    text_->setText(highlightedText(segment_.text, highlightText));
    highlightText_ = highlightText;
}

// Left edge of the text: with a badge 50 wide it is timeColumnWidth + 10 + 50 + 10, without one
// timeColumnWidth + 10. placeParts() adds up the same sum, so change both together.
int TranscriptSegmentRow::textLeft() const
{
    int left = timeColumnWidth + segmentRowSpacing;
    if (badge_ != nullptr) {
        left += badge_->sizeHint().width() + segmentRowSpacing;
    }
    return left;
}

int TranscriptSegmentRow::heightForWidth(int width) const
{
    const auto found
        = std::find_if(measured_.begin(), measured_.end(), [width](const Measured& m) { return m.width == width; });
    if (found != measured_.end()) {
        return found->height;
    }
    int height = time_->sizeHint().height();
    if (badge_ != nullptr) {
        height = std::max(height, badge_->sizeHint().height());
    }
    // At least 1, as in placeParts(), for a row narrower than its time and badge columns.
    height = std::max(height, text_->heightForWidth(std::max(width - textLeft(), 1)));
    // Moves the last entry to the front, where it is overwritten. A hit doesn't reorder the
    // entries, so the one measured longest ago is dropped, not the least used.
    std::rotate(measured_.begin(), measured_.end() - 1, measured_.end());
    measured_.front() = Measured { width, height };
    return height;
}

QSize TranscriptSegmentRow::sizeHint() const
{
    const int width = textLeft() + text_->sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize TranscriptSegmentRow::minimumSizeHint() const
{
    int height = std::max(time_->sizeHint().height(), text_->minimumSizeHint().height());
    if (badge_ != nullptr) {
        height = std::max(height, badge_->sizeHint().height());
    }
    return QSize(textLeft() + text_->minimumSizeHint().width(), height);
}

void TranscriptSegmentRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void TranscriptSegmentRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Cached heights were measured with the old metrics; updateGeometry() then makes the
        // parent layout ask again.
        measured_.fill(Measured {});
        updateGeometry();
    }
}

void TranscriptSegmentRow::placeParts()
{
    time_->setGeometry(0, 0, timeColumnWidth, time_->sizeHint().height());
    int left = timeColumnWidth + segmentRowSpacing;
    if (badge_ != nullptr) {
        badge_->setGeometry(left, 0, badge_->sizeHint().width(), badge_->sizeHint().height());
        left += badge_->sizeHint().width() + segmentRowSpacing;
    }
    // the row is as high as its text at this width (or its badge): the text starts at the top
    text_->setGeometry(left, 0, std::max(width() - left, 1), height());
}

void TranscriptSegmentRow::setHighlightText(const QString& text)
{
    if (text == highlightText_) {
        return;
    }
    highlightText_ = text;
    text_->setText(highlightedText(segment_.text, text));
}

bool TranscriptSegmentRow::showsSpeakerBadge(const SpeakerLabel& speaker)
{
    // Other speakers without a name get no badge, and their text starts right after the time
    // column.
    return speaker.isMe() || speaker.name().has_value();
}

QColor TranscriptSegmentRow::speakerColor(const SpeakerLabel& speaker)
{
    return speaker.isMe() ? ThemeColors::systemOrange() : ThemeColors::systemBlue();
}

QColor TranscriptSegmentRow::markColor()
{
    QColor yellow(Qt::yellow);
    yellow.setAlphaF(0.5f);
    return yellow;
}

QList<HighlightedTextView::Range> TranscriptSegmentRow::marks(const QString& text, const QString& highlightText)
{
    return HighlightedTextView::findMatches(text, highlightText);
}

QString TranscriptSegmentRow::highlightedText(const QString& text, const QString& highlightText)
{
    const QList<HighlightedTextView::Range> found = marks(text, highlightText);
    // line height 14 + 3 points of extra spacing
    QString html = QStringLiteral("<div style=\"line-height: 121%;\">");
    qsizetype at = 0;
    const QColor mark = markColor();
    // The alpha is rounded because QColor stores it as an integer, so 0.5 can read back slightly
    // off. Black text stays readable on the yellow in a dark theme too.
    const QString open = QStringLiteral("<span style=\"background-color: rgba(%1, %2, %3, %4); color: #000000;\">")
                             .arg(mark.red())
                             .arg(mark.green())
                             .arg(mark.blue())
                             .arg(std::round(mark.alphaF() * 100) / 100);
    // Ranges index the unescaped text, so each piece is cut first and escaped after. They must be
    // ascending and not overlap. For "say hi now" and a match at 4 of length 2: "say " is added,
    // "hi" goes into the span, at becomes 6, and " now" follows after the loop. Without matches
    // that last step adds the whole text.
    for (const auto& range : found) {
        html += segmentRowHtmlText(text.mid(at, range.location - at));
        html += open + segmentRowHtmlText(text.mid(range.location, range.length)) + QStringLiteral("</span>");
        at = range.location + range.length;
    }
    html += segmentRowHtmlText(text.mid(at)) + QStringLiteral("</div>");
    return html;
}
