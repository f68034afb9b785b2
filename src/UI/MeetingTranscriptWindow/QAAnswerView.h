#pragma once
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

// An answer of the ask panel laid out block by block, 6 px apart: headings of 18, 15 and 13
// semibold, "•" bullets and right-aligned numbers (a 16 px column) indented 6 px, quotes behind a
// 3 px orange bar, code in a monospace font on a tinted rounded box, paragraphs of 13. Spans are
// styled with their citations as links. The text is selectable; every activated link goes to
// `onLink` and nowhere else. `setSource` rebuilds the blocks. Main thread.
class QAAnswerView : public QWidget {
public:
    QAAnswerView(const QString& source, std::function<void(const QUrl&)> onLink, QWidget* parent = nullptr);

    void setSource(const QString& source);
    const QString& source() const { return source_; }
    // The labels that show the blocks' text, in block order (code blocks included).
    QList<QLabel*> textLabels() const;

private:
    QLabel* textLabel(const QString& text, Qt::TextFormat format, double pointSize);

    QString source_;
    std::function<void(const QUrl&)> onLink_;
    QVBoxLayout* layout_;
};
