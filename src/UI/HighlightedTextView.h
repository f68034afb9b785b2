#pragma once
#include <QFont>
#include <QList>
#include <QTextEdit>

#include <functional>

// A long read-only text with every occurrence of a search query marked, the current match more
// strongly than the others, scrolled into view. The caller hands it all its inputs on each update
// and gets the match count back on a later turn of the main thread. Main thread.
class HighlightedTextView : public QTextEdit {
public:
    // A match: location and length in UTF-16 units of the text.
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const Range&) const = default;
    };

    explicit HighlightedTextView(QWidget* parent = nullptr);

    using QTextEdit::update;

    // Shows `text` with the matches of `query` highlighted; an index outside the matches counts as
    // the first. An unchanged text keeps its document (and its font): only the highlights change.
    void update(const QString& text, const QString& query, int currentMatchIndex, const QFont& font,
        std::function<void(int)> onMatchCountChange);

    // Case-insensitive, non-overlapping, in text order; an empty query finds nothing.
    static QList<Range> findMatches(const QString& text, const QString& query);
};
