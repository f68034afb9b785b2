#pragma once
#include "MainWindow/QAMarkdownBlock.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

// An answer of the ask panel laid out block by block, 6 px apart: headings of 18, 15 and 13
// semibold, "•" bullets and right-aligned numbers (a 16 px column) indented 6 px, quotes behind a
// 3 px orange bar, code in a monospace font on a tinted rounded box, paragraphs of 13. Spans are
// styled with their citations as links. The text is selectable; every activated link goes to
// `onLink` and nowhere else. `setSource` touches only the blocks that changed: a block of the
// same kind (and heading level) takes the new text in place, any other is replaced, so a
// streamed answer restyles just its growing last block. A paragraph longer than
// `paragraphPieceLength` characters shows in consecutive labels of about that length, cut at a
// space (InlineMarkdown::pieces): a paragraph that keeps growing lays out only its last piece, so
// drawing a streamed piece costs the same at the start and at the end of a long answer. Main
// thread.
class QAAnswerView : public QWidget {
public:
    static constexpr qsizetype paragraphPieceLength = 1000;

    QAAnswerView(const QString& source, std::function<void(const QUrl&)> onLink, QWidget* parent = nullptr);

    void setSource(const QString& source);
    const QString& source() const { return source_; }
    // The labels that show the blocks' text, in block order (code blocks included; a long
    // paragraph gives the labels of its pieces).
    QList<QLabel*> textLabels() const;
    // The widget of each block, in block order.
    QList<QWidget*> blockViews() const;

private:
    // One block on screen: its widget, the label of its text and, for items, its marker; a
    // paragraph in pieces has a column of labels, one per piece.
    struct Shown {
        QAMarkdownBlock block;
        QWidget* view = nullptr;
        QLabel* text = nullptr;
        QLabel* marker = nullptr;
        QList<QLabel*> pieces;
    };

    Shown makeBlockView(const QAMarkdownBlock& block);
    // Gives `shown` the text of `block` when both are of one kind (a paragraph: and both in one
    // piece or both in several); false when it must be replaced.
    bool updateInPlace(Shown& shown, const QAMarkdownBlock& block);
    static QStringList paragraphPieces(const QAMarkdownBlock::Paragraph& paragraph);
    // `fillsColumn`: a paragraph's or code's text, as wide as its column.
    QLabel* textLabel(const QString& text, Qt::TextFormat format, double pointSize, bool fillsColumn = false);

    QString source_;
    QList<Shown> shown_;
    bool built_ = false;
    std::function<void(const QUrl&)> onLink_;
    QVBoxLayout* layout_;
};
