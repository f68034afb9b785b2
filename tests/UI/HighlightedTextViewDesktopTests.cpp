// The find-highlighting text view: its matches, the strong and weak highlights, the queued count
// and scroll, and an unchanged text keeping its document.
#include "UI/HighlightedTextView.h"

#include "UI/ThemeColors.h"
#include "support/EventLoop.h"

#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <vector>

namespace findview {
namespace {

using Range = ::HighlightedTextView::Range;

// The fixture has the same name as the class it tests and hides it inside this namespace. The
// leading :: in the tests therefore picks the real view.
class HighlightedTextView : public ::testing::Test {
protected:
    // A fixed, small size makes the long text of the scrolling test overflow the view.
    HighlightedTextView() { view.resize(400, 200); }

    // Updates the view and waits for the count it reports.
    int show(const QString& text, const QString& query, int index)
    {
        // No real count is -1, so the value shows whether the callback has run. It must still be
        // -1 right after update() and is returned unchanged if the callback does not come.
        int reported = -1;
        view.update(text, query, index, QFont(), [&reported](int count) { reported = count; });
        EXPECT_EQ(reported, -1) << "the count is reported later, not inside the update";
        drainEvents();
        return reported;
    }

    // Collects the highlights of one strength: 0.7 marks the current match and 0.3 the others. The
    // alpha is compared with a tolerance because QColor stores it in integer steps, and rgb()
    // leaves the alpha out of the colour comparison.
    QList<Range> highlighted(double alpha) const
    {
        QList<Range> ranges;
        for (const auto& selection : view.extraSelections()) {
            const QColor color = selection.format.background().color();
            if (qAbs(color.alphaF() - alpha) < 0.01 && color.rgb() == ThemeColors::systemOrange().rgb()) {
                ranges.append(Range { selection.cursor.selectionStart(),
                    selection.cursor.selectionEnd() - selection.cursor.selectionStart() });
            }
        }
        return ranges;
    }

    ::HighlightedTextView view;
};

struct FindCase {
    const char* name;
    QString text;
    QString query;
    QList<Range> matches;
};

} // namespace

TEST_F(HighlightedTextView, FindsCaseInsensitiveNonOverlappingMatchesInUtf16Units)
{
    // Each range is a start and a length in the searched text. In "banana", "ana" matches at 1 and
    // the search resumes at 4, so the occurrence at 3 is not counted. The emoji takes two units
    // and the space one, so "cafe" starts at 3. The decomposed query has five units but matches
    // four, and the range has the length found in the text.
    const std::vector<FindCase> cases = {
        { "two matches in another case", QStringLiteral("Banana"), QStringLiteral("AN"), { { 1, 2 }, { 3, 2 } } },
        { "overlapping occurrences count once", QStringLiteral("banana"), QStringLiteral("ana"), { { 1, 3 } } },
        { "an empty query finds nothing", QStringLiteral("banana"), QString(), {} },
        { "a space is searched as a space", QStringLiteral("a b  c"), QStringLiteral(" "),
            { { 1, 1 }, { 3, 1 }, { 4, 1 } } },
        { "no occurrence", QStringLiteral("banana"), QStringLiteral("kiwi"), {} },
        { "ranges count UTF-16 units after a surrogate pair", QStringLiteral("\U0001F600 cafe Cafe"),
            QStringLiteral("cafe"), { { 3, 4 }, { 8, 4 } } },
        { "a decomposed query finds the composed text", QStringLiteral("Caf\u00e9 au lait"),
            QStringLiteral("cafe\u0301"), { { 0, 4 } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::HighlightedTextView::findMatches(c.text, c.query), c.matches) << c.name;
    }
}

TEST_F(HighlightedTextView, TheCurrentMatchIsStrongAndScrolledTo)
{
    // Each of the 200 lines holds two matches and the last line two more, 402 in all, so the last
    // index is 401.
    QString text = QStringLiteral("Banana\n").repeated(200);
    text += QStringLiteral("the far end, Banana");
    view.show();
    const auto matches = ::HighlightedTextView::findMatches(text, QStringLiteral("AN"));
    const int last = int(matches.size()) - 1;
    EXPECT_EQ(show(text, QStringLiteral("AN"), last), int(matches.size()));
    EXPECT_EQ(highlighted(0.7), QList<Range> { matches.last() });
    EXPECT_EQ(highlighted(0.3).size(), matches.size() - 1);
    EXPECT_GT(view.verticalScrollBar()->value(), 0) << "the last match lies far below the first screen";

    // Only the index changes here. Index 1 is the second "an" of the first "Banana", at position
    // 3, so the view has to scroll back up.
    EXPECT_EQ(show(text, QStringLiteral("AN"), 1), int(matches.size()));
    EXPECT_EQ(highlighted(0.7), QList<Range> { (Range { 3, 2 }) });
    EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "back at the top, where the second match is";
}

TEST_F(HighlightedTextView, AnIndexOutsideTheMatchesEmphasizesTheFirst)
{
    // Valid indexes for three matches are 0 to 2. The cases are one just past the end, one far
    // past it and one below zero.
    for (const int index : { 5, -1, 3 }) {
        EXPECT_EQ(show(QStringLiteral("an an an"), QStringLiteral("an"), index), 3);
        EXPECT_EQ(highlighted(0.7), QList<Range> { (Range { 0, 2 }) }) << index;
        EXPECT_EQ(highlighted(0.3).size(), 2) << index;
    }
}

TEST_F(HighlightedTextView, AnEmptyQueryReportsZeroAndHighlightsNothing)
{
    // Puts two highlights in place first, so that the empty query has something to clear.
    EXPECT_EQ(show(QStringLiteral("banana"), QStringLiteral("an"), 0), 2);
    // The result is 0 and not -1, so the callback also runs when there is nothing to search for.
    EXPECT_EQ(show(QStringLiteral("banana"), QString(), 0), 0);
    EXPECT_TRUE(view.extraSelections().isEmpty());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("banana"));
}

TEST_F(HighlightedTextView, TheCountIsReportedAfterEveryUpdateAlsoWhenUnchanged)
{
    std::vector<int> counts;
    // The three updates come before any event is handled. Each must keep its own queued callback
    // instead of being merged with the next, even though the text and query stay the same.
    for (int i = 0; i < 3; ++i) {
        view.update(QStringLiteral("banana"), QStringLiteral("a"), i, QFont(),
            [&counts](int count) { counts.push_back(count); });
    }
    drainEvents();
    EXPECT_EQ(counts, (std::vector<int> { 3, 3, 3 }));
}

TEST_F(HighlightedTextView, ChangingOnlyTheQueryKeepsTheDocument)
{
    show(QStringLiteral("Banana bread"), QStringLiteral("an"), 0);
    QTextDocument* document = view.document();
    // Setting the text again would raise the revision, so an equal number shows that the document
    // was not touched.
    const int revision = document->revision();
    QFont larger;
    larger.setPointSize(larger.pointSize() + 10);
    // The callback may be empty. "bread" starts after the seven characters of "Banana ", which
    // gives the range 7, 5 checked below.
    view.update(QStringLiteral("Banana bread"), QStringLiteral("bread"), 0, larger, {});
    drainEvents();
    EXPECT_EQ(view.document(), document);
    EXPECT_EQ(document->revision(), revision);
    EXPECT_EQ(highlighted(0.7), QList<Range> { (Range { 7, 5 }) });
    EXPECT_TRUE(highlighted(0.3).isEmpty()) << "the old highlights are gone";
    EXPECT_NE(document->defaultFont().pointSize(), larger.pointSize()) << "a new font waits for a new text";

    // No events are drained before the checks that follow: a new text and its font are applied
    // inside update(), unlike the count, which is reported later.
    view.update(QStringLiteral("Other text"), QString(), 0, larger, {});
    EXPECT_NE(document->revision(), revision);
    EXPECT_EQ(document->defaultFont().pointSize(), larger.pointSize());
}

TEST_F(HighlightedTextView, IsReadOnlyAndSelectableWithoutUndo)
{
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_TRUE(view.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(view.isUndoRedoEnabled());
    view.show();
    drainEvents();
    // The insets are 4 at the left and right and 8 at the top and bottom, so a view of 400 by 200
    // leaves 392 by 184. The view's own size is used because a window manager may change it.
    EXPECT_EQ(view.viewport()->geometry(), QRect(4, 8, view.width() - 8, view.height() - 16)) << "insets of 4 and 8";
}

} // namespace findview
