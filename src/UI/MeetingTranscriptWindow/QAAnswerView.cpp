/*
 * Lays a Markdown answer out as a column of widgets, one per parsed block, and reuses what it can
 * when the source changes. setSource parses the text, keeps the widgets of equal blocks, lets
 * updateInPlace give new text to a block of the same kind and has makeBlockView build the rest.
 * shown_ pairs each block with its widgets, and its order must match the layout's, since one index
 * serves both. The labels come from textLabel, which sends activated links to the onLink handler.
 */
#include "UI/MeetingTranscriptWindow/QAAnswerView.h"

#include "MainWindow/QAAnswerCitations.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Replaces the alpha of the widget's text colour with 60%, using the palette as it is at the time
// of the call.
QColor secondaryText(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// The quote's bar: 3 px wide, orange at 60%, as tall as the quote.
class QuoteBar : public QWidget {
public:
    QuoteBar()
    {
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor orange = ThemeColors::systemOrange();
        orange.setAlphaF(0.6f);
        painter.fillRect(rect(), orange);
    }
};

// The code block's box: the secondary colour at 10%, radius 4.
class CodeBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Setting the alpha again replaces the 60% from secondaryText instead of multiplying it,
        // so the fill ends at 10%, not 6%.
        QColor fill = secondaryText(this);
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

} // namespace

QAAnswerView::QAAnswerView(const QString& source, std::function<void(const QUrl&)> onLink, QWidget* parent)
    : QWidget(parent)
    , onLink_(std::move(onLink))
    , layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("qaAnswerView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    setSource(source);
}

// Going from paragraphs A, B, C to A, B2: the first loop stops at index 1, the second gives B's
// label the text of B2, and the third removes C from the end.
void QAAnswerView::setSource(const QString& source)
{
    // built_ lets the first call through even if the source equals the initial source_.
    if (built_ && source == source_) {
        return;
    }
    built_ = true;
    source_ = source;
    const QList<QAMarkdownBlock> blocks = QAMarkdownBlock::parse(source);
    qsizetype index = 0;
    // the blocks before the first change keep their widgets untouched
    while (index < blocks.size() && index < shown_.size() && shown_[index].block == blocks[index]) {
        ++index;
    }
    for (; index < blocks.size(); ++index) {
        if (index < shown_.size()) {
            if (shown_[index].block == blocks[index] || updateInPlace(shown_[index], blocks[index])) {
                continue;
            }
            // A link handler may be what set the new source, so the old label can still be
            // delivering its signal: it is hidden now and deleted from the event loop.
            QWidget* replaced = shown_[index].view;
            layout_->removeWidget(replaced);
            replaced->hide();
            replaced->deleteLater();
            shown_[index] = makeBlockView(blocks[index]);
        } else {
            shown_.append(makeBlockView(blocks[index]));
        }
        // The index also fits an appended block, where it equals the number of views already in
        // the layout. Inserting gives the new view its parent.
        layout_->insertWidget(int(index), shown_[index].view);
    }
    while (shown_.size() > blocks.size()) {
        QWidget* gone = shown_.takeLast().view;
        layout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
}

// Returns false, with nothing changed, when the block needs a new widget.
bool QAAnswerView::updateInPlace(Shown& shown, const QAMarkdownBlock& block)
{
    // The same variant index means the same kind, which the unchecked as() on the shown block and
    // the use of the marker below rely on.
    if (shown.block.value().index() != block.value().index()) {
        return false;
    }
    if (const auto* heading = block.as<QAMarkdownBlock::Heading>()) {
        // Font size, margins and object name depend on the level and are set only in
        // makeBlockView, so a changed level needs a new label.
        if (shown.block.as<QAMarkdownBlock::Heading>()->level != heading->level) {
            return false;
        }
    }
    // Code is split off first because its text goes in raw, while for the other kinds inlineText()
    // must hold a value.
    if (const auto* code = block.as<QAMarkdownBlock::CodeBlock>()) {
        shown.text->setText(code->text);
    } else {
        shown.text->setText(QAAnswerCitations::styledSpan(*block.inlineText()));
    }
    if (const auto* ordered = block.as<QAMarkdownBlock::Ordered>()) {
        shown.marker->setText(QStringLiteral("%1.").arg(ordered->number));
    }
    // The next setSource compares against this copy, so it has to match what the label now shows.
    shown.block = block;
    return true;
}

QAAnswerView::Shown QAAnswerView::makeBlockView(const QAMarkdownBlock& block)
{
    Shown shown{block};
    if (const auto* heading = block.as<QAMarkdownBlock::Heading>()) {
        const double size = heading->level == 1 ? 18 : heading->level == 2 ? 15 : 13;
        QLabel* label = textLabel(QAAnswerCitations::styledSpan(heading->text), Qt::RichText, size);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        label->setContentsMargins(0, heading->level == 1 ? 8 : 4, 0, 1);
        label->setObjectName(QStringLiteral("qaHeading%1").arg(heading->level));
        shown.view = label;
        shown.text = label;
    } else if (block.as<QAMarkdownBlock::Bullet>() || block.as<QAMarkdownBlock::Ordered>()) {
        const auto* ordered = block.as<QAMarkdownBlock::Ordered>();
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 0, 0, 0);
        rowLayout->setSpacing(6);
        QLabel* marker = textLabel(ordered ? QStringLiteral("%1.").arg(ordered->number) : QStringLiteral("\u2022"),
                                   Qt::PlainText, 13);
        marker->setTextInteractionFlags(Qt::NoTextInteraction);
        QPalette palette = marker->palette();
        // Taken from this view because the new label has no parent yet to inherit a palette from.
        palette.setColor(QPalette::WindowText, secondaryText(this));
        marker->setPalette(palette);
        if (ordered) {
            // Numbers narrower than 16 px end at one right edge, so the text beside them lines up;
            // a wider one widens its own marker.
            marker->setMinimumWidth(16);
            marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
        }
        marker->setObjectName(QStringLiteral("qaItemMarker"));
        QLabel* text = textLabel(QAAnswerCitations::styledSpan(*block.inlineText()), Qt::RichText, 13);
        rowLayout->addWidget(marker, 0, Qt::AlignTop);
        rowLayout->addWidget(text, 1);
        shown.view = row;
        shown.text = text;
        shown.marker = marker;
    } else if (const auto* quote = block.as<QAMarkdownBlock::Blockquote>()) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* bar = new QuoteBar;
        bar->setObjectName(QStringLiteral("qaQuoteBar"));
        QLabel* text = textLabel(QAAnswerCitations::styledSpan(quote->text), Qt::RichText, 13);
        QFont font = text->font();
        font.setItalic(true);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, secondaryText(this));
        text->setPalette(palette);
        rowLayout->addWidget(bar);
        rowLayout->addWidget(text, 1, Qt::AlignTop);
        shown.view = row;
        shown.text = text;
    } else if (const auto* code = block.as<QAMarkdownBlock::CodeBlock>()) {
        auto* box = new CodeBox;
        box->setObjectName(QStringLiteral("qaCodeBlock"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 8, 8, 8);
        // Plain text keeps markup characters in the code literal, and size 0 leaves the font to
        // the lines below.
        QLabel* text = textLabel(code->text, Qt::PlainText, 0);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::TypeWriter);
        mono.setFixedPitch(true);
        mono.setPointSizeF(10);
        text->setFont(mono);
        boxLayout->addWidget(text);
        shown.view = box;
        shown.text = text;
    } else {
        // The pointer is used unchecked because only paragraphs are left at this point; a new
        // block kind needs its own branch above.
        const auto* paragraph = block.as<QAMarkdownBlock::Paragraph>();
        QLabel* label = textLabel(QAAnswerCitations::styledSpan(paragraph->text), Qt::RichText, 13);
        shown.view = label;
        shown.text = label;
    }
    return shown;
}

// The label starts without a parent, so the caller must put it in a layout that gives it one.
QLabel* QAAnswerView::textLabel(const QString& text, Qt::TextFormat format, double pointSize)
{
    auto* label = new QLabel;
    label->setTextFormat(format);
    label->setText(text);
    label->setWordWrap(true);
    // With this off, the interaction flags below make a click on a link emit linkActivated instead
    // of opening the address.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setProperty("qaText", true);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSizeF(pointSize);
        label->setFont(font);
    }
    // the view opens nothing itself: every link goes to the handler
    connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
        if (onLink_) {
            onLink_(QUrl(link));
        }
    });
    return label;
}

// One label per block; the markers of list items are not included.
QList<QLabel*> QAAnswerView::textLabels() const
{
    QList<QLabel*> labels;
    for (const Shown& shown : shown_) {
        labels << shown.text;
    }
    return labels;
}

QList<QWidget*> QAAnswerView::blockViews() const
{
    QList<QWidget*> views;
    for (const Shown& shown : shown_) {
        views << shown.view;
    }
    return views;
}
