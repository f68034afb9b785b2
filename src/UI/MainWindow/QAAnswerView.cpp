/*
 * Shows a Markdown answer as a column with one widget per block, and on new source touches only
 * the blocks that differ. `setSource` parses the text and compares it with `shown_`; a changed
 * block goes to `updateInPlace`, and if that refuses, `makeBlockView` builds a new widget. Entry i
 * of `shown_` is the widget at place i of the layout, so both must change together. The two
 * functions must also agree on how each kind of block is built.
 */
#include "UI/MainWindow/QAAnswerView.h"

#include "MainWindow/QAAnswerCitations.h"
#include "Support/InlineMarkdown.h"
#include "UI/ThemeColors.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

QColor secondaryText(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// The quote's bar: 3 px wide, orange at 60%, as tall as the quote.
class QuoteBar : public QWidget {
public:
    // The bar has no height of its own; the expanding policy lets the row, as tall as the quote's
    // text, stretch it.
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
        QColor fill = secondaryText(this);
        // Replaces the 60% set by `secondaryText` rather than multiplying it, so the fill is the
        // text colour at 10%, not 6%.
        fill.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

// A block's text. A wrapped label lays its whole text out again for every height it is asked
// for, twice (it puts the old width back), and a layout pass asks several times: the heights are
// kept per width until the text, font or style changes, so a pass over an answer lays out only the
// block whose text changed. (Glyphs of colour emoji are decoded again at every layout.)
class BlockTextLabel : public QLabel {
public:
    // A label that fills the width of a column (a paragraph, code): only its height for that
    // width matters, so its hints need no layouts at other widths of their own (a plain label
    // lays its text out at three more widths for them after every change).
    explicit BlockTextLabel(bool fillsColumn)
        : fillsColumn_(fillsColumn)
    {
    }

    // New text must come through here: `QLabel::setText` is not virtual, and calling it directly
    // would leave the old text's heights in use. They are cleared first, so none of them can
    // answer a layout that the new text sets off.
    void setBlockText(const QString& text)
    {
        if (text == this->text()) {
            return;
        }
        heights_.clear();
        setText(text);
    }
    int heightForWidth(int width) const override
    {
        for (const auto& [known, height] : heights_) {
            if (known == width) {
                return height;
            }
        }
        const int height = QLabel::heightForWidth(width);
        // Room for four widths, the one stored longest ago going first: after 300, 310, 320 and
        // 330, a request for 340 drops 300. A hit doesn't renew an entry.
        if (heights_.size() == 4) {
            heights_.erase(heights_.begin());
        }
        heights_.emplace_back(width, height);
        return height;
    }
    QSize sizeHint() const override
    {
        if (!fillsColumn_) {
            return QLabel::sizeHint();
        }
        // The height comes through the same store, so a hint at the current width costs no further
        // layout once that width is known.
        const int width = std::max(this->width(), minimumSizeHint().width());
        return { width, heightForWidth(width) };
    }
    QSize minimumSizeHint() const override
    {
        if (!fillsColumn_) {
            return QLabel::minimumSizeHint();
        }
        // About eight average characters wide and one line high, measured without laying the text
        // out. With 7 px characters, 16 px lines and no margins that is 56 by 16, so a long text
        // never keeps the column from narrowing.
        const QMargins margins = contentsMargins();
        return { fontMetrics().averageCharWidth() * 8 + margins.left() + margins.right(),
            fontMetrics().lineSpacing() + margins.top() + margins.bottom() };
    }

protected:
    bool event(QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // These change the height a width needs although the text stays the same, so the kept
        // heights no longer hold.
        if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::ContentsRectChange) {
            heights_.clear();
        }
        return QLabel::event(event);
    }

private:
    bool fillsColumn_;
    // Pairs of width and height, oldest first; mutable because `heightForWidth` is const.
    mutable std::vector<std::pair<int, int>> heights_;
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

void QAAnswerView::setSource(const QString& source)
{
    // `built_` marks that a first source was taken. Without it, a first source that is empty would
    // equal the still empty `source_` and count as already shown.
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
    // From the first difference on, each place is kept, updated, replaced or added. If blocks A, B
    // become A, B2, C, the index stops at 1, B is updated or replaced by B2, and C is appended.
    for (; index < blocks.size(); ++index) {
        if (index < shown_.size()) {
            if (shown_[index].block == blocks[index] || updateInPlace(shown_[index], blocks[index])) {
                continue;
            }
            QWidget* replaced = shown_[index].view;
            // Taken out before the new view goes in at the same index. It remains a child of this
            // widget until the event loop deletes it, so it is hidden to stop it being drawn.
            // Deleting later also lets a label finish a `linkActivated` signal whose handler led
            // here.
            layout_->removeWidget(replaced);
            replaced->hide();
            replaced->deleteLater();
            shown_[index] = makeBlockView(blocks[index]);
        } else {
            shown_.append(makeBlockView(blocks[index]));
        }
        layout_->insertWidget(int(index), shown_[index].view);
    }
    // A shorter answer loses its entries from the end, so the indexes of the others still match
    // the layout.
    while (shown_.size() > blocks.size()) {
        QWidget* gone = shown_.takeLast().view;
        layout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
}

// Puts the new block's text into the existing labels. Every refusal comes before the first change,
// so on false the old view is still whole and the caller can replace it.
bool QAAnswerView::updateInPlace(Shown& shown, const QAMarkdownBlock& block)
{
    if (shown.block.value().index() != block.value().index()) {
        return false;
    }
    if (const auto* heading = block.as<QAMarkdownBlock::Heading>()) {
        // The level decided the font size, margins and object name when the label was made, so
        // another level needs a new view.
        if (shown.block.as<QAMarkdownBlock::Heading>()->level != heading->level) {
            return false;
        }
    }
    if (const auto* paragraph = block.as<QAMarkdownBlock::Paragraph>()) {
        const QStringList pieces = paragraphPieces(*paragraph);
        // A paragraph of one piece is a bare label, one of several pieces a column of labels.
        // Going from two pieces to three stays in place; going from one to two, or back, needs a
        // new view.
        if ((pieces.size() > 1) != !shown.pieces.isEmpty()) {
            return false;
        }
        if (shown.pieces.isEmpty()) {
            static_cast<BlockTextLabel*>(shown.text)->setBlockText(pieces.first());
        } else {
            // the pieces before the last seldom change: a label whose text stays is not laid out again
            auto* column = static_cast<QVBoxLayout*>(shown.view->layout());
            // At least two pieces remain here, so the first label, which `shown.text` also points
            // to, is never removed.
            while (shown.pieces.size() > pieces.size()) {
                QLabel* gone = shown.pieces.takeLast();
                column->removeWidget(gone);
                gone->hide();
                gone->deleteLater();
            }
            for (qsizetype index = 0; index < pieces.size(); ++index) {
                if (index < shown.pieces.size()) {
                    static_cast<BlockTextLabel*>(shown.pieces[index])->setBlockText(pieces[index]);
                } else {
                    shown.pieces << textLabel(pieces[index], Qt::RichText, 13, true);
                    column->addWidget(shown.pieces.last());
                }
            }
        }
    } else if (const auto* code = block.as<QAMarkdownBlock::CodeBlock>()) {
        static_cast<BlockTextLabel*>(shown.text)->setBlockText(code->text);
    } else {
        // Headings, list items and quotes: only the text changes, while the font, palette and
        // margins set by `makeBlockView` stay.
        static_cast<BlockTextLabel*>(shown.text)->setBlockText(QAAnswerCitations::styledSpan(*block.inlineText()));
    }
    // The number can change while the item's text stays, as when item 2 becomes item 3.
    if (const auto* ordered = block.as<QAMarkdownBlock::Ordered>()) {
        static_cast<BlockTextLabel*>(shown.marker)->setBlockText(QStringLiteral("%1.").arg(ordered->number));
    }
    // `setSource` compares the next source with this copy; an old one would make it misjudge what
    // is on screen.
    shown.block = block;
    return true;
}

// Fills `view` with the widget that goes into the layout and `text` with the label holding the
// words. `marker` is set for list items only, and `pieces` only for a paragraph split into several
// labels; `updateInPlace` tells the two paragraph forms apart by that.
QAAnswerView::Shown QAAnswerView::makeBlockView(const QAMarkdownBlock& block)
{
    Shown shown { .block = block, .pieces = {} };
    if (const auto* heading = block.as<QAMarkdownBlock::Heading>()) {
        const double size = heading->level == 1 ? 18 : heading->level == 2 ? 15 : 13;
        QLabel* label = textLabel(QAAnswerCitations::styledSpan(heading->text), Qt::RichText, size);
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
        // With the column's spacing of 6, a level 1 heading stands 14 px below the block before
        // it, the others 10.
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
        QLabel* marker = textLabel(
            ordered ? QStringLiteral("%1.").arg(ordered->number) : QStringLiteral("\u2022"), Qt::PlainText, 13);
        marker->setTextInteractionFlags(Qt::NoTextInteraction);
        QPalette palette = marker->palette();
        // The colour is read from this view, as the marker has no parent yet to take a palette
        // from.
        palette.setColor(QPalette::WindowText, secondaryText(this));
        marker->setPalette(palette);
        if (ordered) {
            // Right-aligned in at least 16 px, so the points of 9. and 10. line up as long as the
            // numbers fit that width.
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
        // Plain text, so tags or entities in the code appear as typed. Size 0 leaves the font
        // alone, as the monospaced one is set next.
        QLabel* text = textLabel(code->text, Qt::PlainText, 0, true);
        QFont mono(QStringLiteral("monospace"));
        // Guides the choice of a substitute when no family of that name is found.
        mono.setStyleHint(QFont::TypeWriter);
        mono.setFixedPitch(true);
        mono.setPointSizeF(10);
        text->setFont(mono);
        boxLayout->addWidget(text);
        shown.view = box;
        shown.text = text;
    } else {
        const QStringList pieces = paragraphPieces(*block.as<QAMarkdownBlock::Paragraph>());
        if (pieces.size() == 1) {
            QLabel* label = textLabel(pieces.first(), Qt::RichText, 13, true);
            shown.view = label;
            shown.text = label;
        } else {
            auto* column = new QWidget;
            column->setObjectName(QStringLiteral("qaParagraphPieces"));
            auto* columnLayout = new QVBoxLayout(column);
            columnLayout->setContentsMargins(0, 0, 0, 0);
            columnLayout->setSpacing(0);
            for (const QString& piece : pieces) {
                shown.pieces << textLabel(piece, Qt::RichText, 13, true);
                columnLayout->addWidget(shown.pieces.last());
            }
            shown.view = column;
            shown.text = shown.pieces.first();
        }
    }
    return shown;
}

QStringList QAAnswerView::paragraphPieces(const QAMarkdownBlock::Paragraph& paragraph)
{
    // Styled first and split afterwards, so the limit applies to the marked-up text. Both callers
    // rely on getting at least one piece back.
    return InlineMarkdown::pieces(QAAnswerCitations::styledSpan(paragraph.text), paragraphPieceLength);
}

QLabel* QAAnswerView::textLabel(const QString& text, Qt::TextFormat format, double pointSize, bool fillsColumn)
{
    auto* label = new BlockTextLabel(fillsColumn);
    label->setTextFormat(format);
    // The format is set before the text, so the text is never read in another format. The font
    // comes later, and its change event clears any heights kept by then.
    label->setBlockText(text);
    label->setWordWrap(true);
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

// The labels in reading order: a split paragraph gives all its pieces, and list markers are left
// out.
QList<QLabel*> QAAnswerView::textLabels() const
{
    QList<QLabel*> labels;
    for (const Shown& shown : shown_) {
        if (shown.pieces.isEmpty()) {
            labels << shown.text;
        } else {
            labels << shown.pieces;
        }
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
