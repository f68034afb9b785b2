/*
 * Shows a text with its differences from an original marked inline, removed pieces included.
 * `render` rebuilds the whole document from the diff segments, once at construction and again
 * whenever the palette changes.
 */
#include "UI/SettingsWindow/DiffReadOnlyTextPane.h"

#include "Lab/TranscriptionLabTextDiff.h"
#include "UI/ThemeColors.h"

#include <QEvent>
#include <QTextCursor>

DiffReadOnlyTextPane::DiffReadOnlyTextPane(
    QString originalText, QString text, double minimumHeight, double maximumHeight, bool monospaced, QWidget* parent)
    : ReadOnlyTextPane(Unfilled {}, std::move(text), minimumHeight, maximumHeight, monospaced, parent)
    , originalText_(std::move(originalText))
{
    setObjectName(QStringLiteral("diffReadOnlyTextPane"));
    // Has to wait for the constructor body, since the diff needs `originalText_`, which is set
    // only after the base class is built.
    render();
}

void DiffReadOnlyTextPane::changeEvent(QEvent* event)
{
    ReadOnlyTextPane::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // the colours follow the background
        render();
    }
}

void DiffReadOnlyTextPane::render()
{
    const QList<TranscriptionLabTextDiff::Segment> segments = TranscriptionLabTextDiff::segments(originalText_, text());
    // With no segments to mark, the text is shown as it is.
    if (segments.isEmpty()) {
        setPlainText(text());
        fitHeight(text());
        return;
    }
    clear();
    const QColor background = palette().color(QPalette::Base);
    QTextCharFormat plain;
    QTextCharFormat inserted;
    // Underline with bold, and strike-out below, tell the two kinds apart without relying on
    // colour.
    inserted.setForeground(ThemeColors::readableOn(ThemeColors::systemGreen(), background));
    inserted.setFontUnderline(true);
    inserted.setFontWeight(QFont::Bold);
    QTextCharFormat removed;
    removed.setForeground(ThemeColors::readableOn(ThemeColors::systemRed(), background));
    removed.setFontStrikeOut(true);
    QTextCursor cursor(document());
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const auto& segment = segments[index];
        // The gap is inserted in the plain format so that no underline or strike-out runs across
        // it, and is skipped before the first segment.
        if (index > 0 && segment.needsLeadingSpace) {
            cursor.insertText(QStringLiteral(" "), plain);
        }
        switch (segment.kind) {
        case TranscriptionLabTextDiff::Segment::Kind::unchanged:
            cursor.insertText(segment.text, plain);
            break;
        case TranscriptionLabTextDiff::Segment::Kind::inserted:
            cursor.insertText(segment.text, inserted);
            break;
        case TranscriptionLabTextDiff::Segment::Kind::removed:
            cursor.insertText(segment.text, removed);
            break;
        }
    }
    const QString rendered = TranscriptionLabTextDiff::renderedText(segments);
    // Removed pieces take up room too, so the height follows the rendered text rather than
    // `text()`.
    fitHeight(rendered.isEmpty() ? text() : rendered);
}
