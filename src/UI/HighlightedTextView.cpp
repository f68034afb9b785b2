/*
 * Finds the matches of a query in a plain text and marks them with extra selections, which are
 * painted over the document without changing it. Each update sets the text if it differs,
 * recomputes all matches, replaces the marks, then posts the match count and the scroll to the
 * current match, so neither runs inside the caller's own update.
 */
#include "UI/HighlightedTextView.h"

#include "Support/MainThread.h"
#include "UI/ThemeColors.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

HighlightedTextView::HighlightedTextView(QWidget* parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("HighlightedTextView"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A read-only text needs no undo history, which would cost memory with long texts.
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(4, 8, 4, 8);
}

QList<HighlightedTextView::Range> HighlightedTextView::findMatches(const QString& text, const QString& query)
{
    QList<Range> matches;
    if (query.isEmpty()) {
        return matches;
    }
    // Canonically equivalent spellings match: an NFC text is searched for the query's NFC form, so
    // the ranges stay those of the text as given.
    const QString needle = text.normalized(QString::NormalizationForm_C) == text
        ? query.normalized(QString::NormalizationForm_C)
        : query;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype found = text.indexOf(needle, start, Qt::CaseInsensitive);
        if (found < 0) {
            break;
        }
        matches.append(Range { found, needle.size() });
        // Continuing after the match keeps ranges from overlapping: "aa" in "aaaa" is found at 0
        // and 2, not at 1. The step of 1 for an empty needle keeps the loop moving.
        start = found + (needle.isEmpty() ? 1 : needle.size());
    }
    return matches;
}

void HighlightedTextView::update(const QString& text, const QString& query, int currentMatchIndex, const QFont& font,
    std::function<void(int)> onMatchCountChange)
{
    if (document()->toPlainText() != text) {
        document()->setDefaultFont(font);
        setPlainText(text);
    }
    const QList<Range> matches = findMatches(text, query);
    const int count = int(matches.size());
    // With three matches, -1 and 3 both become 0, and 2 stays 2.
    const int current = currentMatchIndex < 0 || currentMatchIndex >= count ? 0 : currentMatchIndex;

    QList<QTextEdit::ExtraSelection> selections;
    for (int i = 0; i < count; ++i) {
        QColor color = ThemeColors::systemOrange();
        color.setAlphaF(i == current ? 0.7f : 0.3f);
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(int(matches[i].location));
        selection.cursor.setPosition(int(matches[i].location + matches[i].length), QTextCursor::KeepAnchor);
        selection.format.setBackground(color);
        selections.append(selection);
    }
    // Replaces the earlier list, so an empty query removes the old marks.
    setExtraSelections(selections);

    MainThread::post([onMatchCountChange = std::move(onMatchCountChange), count] {
        if (onMatchCountChange) {
            onMatchCountChange(count);
        }
    });
    if (count > 0) {
        const Range target = matches[current];
        MainThread::post(QPointer<HighlightedTextView>(this), [target](HighlightedTextView& view) {
            QTextCursor cursor(view.document());
            cursor.setPosition(int(target.location));
            cursor.setPosition(int(target.location + target.length), QTextCursor::KeepAnchor);
            const QRect rect = view.cursorRect(cursor);
            const int height = view.viewport()->height();
            // Scrolls only when the end of the match is outside the viewport, and then centres it:
            // at scroll value 100, a centre at y 500 in a viewport 300 high gives 100 + 500 - 150
            // = 450.
            if (rect.top() < 0 || rect.bottom() > height) {
                view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + rect.center().y() - height / 2);
            }
        });
    }
}
