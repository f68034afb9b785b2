/*
 * Measures the text in a scratch document, caps its one-line width and reports the height that the
 * wrapped lines need.
 */
#include "UI/Components/WrappingLabel.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize WrappingLabel::sizeHint() const
{
    // the text's own width on one line (markup left out), at most one line length
    QTextDocument document;
    document.setDefaultFont(font());
    if (textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()))) {
        document.setHtml(text());
    } else {
        document.setPlainText(text());
    }
    document.setDocumentMargin(0);
    // Rounded up, plus two pixels: 200.3 with no margin gives 203, while 700 gives 702 and is
    // capped at 540.
    const int natural = static_cast<int>(std::ceil(document.idealWidth())) + 2 * margin() + 2;
    const int width = std::min(natural, lineWidth);
    return { width, text().isEmpty() ? 0 : heightForWidth(width) };
}
