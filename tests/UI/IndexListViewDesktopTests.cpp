// The index list as drawn: header, search with its clear button, rows, the no-match line and the
// empty state, driven by real typing and clicks.
#include "UI/IndexViews/IndexListView.h"

#include "IndexViewTestWindow.h"
#include "LabViewTestWindow.h"
#include "Screenshots.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The path is built from the slug, so alice gives /archive/.indexes/people/alice.md.
IndexHistoryItem personItem(const QString& slug, const QString& name)
{
    return IndexHistoryItem { IndexKind::people(), slug, name,
        QStringLiteral("/archive/.indexes/people/") + slug + QStringLiteral(".md") };
}

// Records the list's closure calls as text in the order they happen. The closures capture this
// object, so it has to outlive the view and is declared before the window in each test.
struct ListCalls {
    QStringList calls;

    IndexListView* list(QList<IndexHistoryItem> items)
    {
        return new IndexListView(
            IndexKind::people(), std::move(items),
            [this](const IndexKind& kind, const QString& slug) {
                calls << QStringLiteral("openEntry ") + kind.rawValue + u' ' + slug;
            },
            [this](const IndexKind& kind, const QString& slug) {
                calls << QStringLiteral("openEntryInNewTab ") + kind.rawValue + u' ' + slug;
            },
            [this] { calls << QStringLiteral("build"); });
    }
};

// Reads the accessible names of the rows visible now, top to bottom as the view returns them, so
// one comparison covers both the filtering and the order.
QStringList listedNames(const IndexListView* view)
{
    QStringList names;
    for (const QAbstractButton* row : view->visibleRows()) {
        names << row->accessibleName();
    }
    return names;
}

// Chosen for the searches below: the letter a is in Alice and andrew but not in Bob Stone, and
// only Bob Stone contains a space. The lower-case andrew shows that names keep their own casing.
const QList<IndexHistoryItem> threePeople { personItem(QStringLiteral("alice"), QStringLiteral("Alice")),
    personItem(QStringLiteral("andrew"), QStringLiteral("andrew")),
    personItem(QStringLiteral("bob-stone"), QStringLiteral("Bob Stone")) };

} // namespace

TEST(IndexListView, TypingFiltersTheRowsAndClearingRestoresThem)
{
    ListCalls calls;
    IndexListView* view = calls.list(threePeople);
    IndexViewTestWindow window(view, QSize(640, 480));
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("(3)"));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search people"));
    // With nothing typed there is nothing to clear, so the button appears only once the field has
    // text.
    EXPECT_FALSE(view->clearButton()->isVisible());
    EXPECT_EQ(listedNames(view),
        (QStringList { QStringLiteral("Alice"), QStringLiteral("andrew"), QStringLiteral("Bob Stone") }));

    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isAvailable());
    // Key presses go to whichever widget has focus, so the field is clicked before typing, and
    // again later because the clear button was clicked in between.
    ASSERT_TRUE(clickIntoField(view->searchField()));
    ASSERT_TRUE(replaceFieldText(view->searchField(), keyboard, "a"));
    EXPECT_EQ(listedNames(view), (QStringList { QStringLiteral("Alice"), QStringLiteral("andrew") }));
    EXPECT_TRUE(view->clearButton()->isVisible());
    EXPECT_FALSE(view->noMatchLabel()->isVisible());
    saveScreenshot(window.window()->grab(), QStringLiteral("index-list-view-search"));

    clickOn(view->clearButton());
    // Waits for the field itself to empty, then checks that the rows and the button followed.
    ASSERT_TRUE(spinUntil([&] { return view->searchField()->text().isEmpty(); }));
    EXPECT_EQ(listedNames(view).size(), 3);
    EXPECT_FALSE(view->clearButton()->isVisible());

    ASSERT_TRUE(clickIntoField(view->searchField()));
    ASSERT_TRUE(replaceFieldText(view->searchField(), keyboard, "zz"));
    EXPECT_TRUE(listedNames(view).isEmpty());
    // The count is the size of the whole list and not of the matches, so it stays at 3 with no row
    // shown.
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("(3)"));
    EXPECT_TRUE(view->noMatchLabel()->isVisible());
    EXPECT_EQ(view->noMatchLabel()->text(), QStringLiteral("No matches for \"zz\""));

    // A single space is a real search and is not trimmed away: it matches the space in Bob Stone
    // and drops the two one-word names.
    ASSERT_TRUE(replaceFieldText(view->searchField(), keyboard, " "));
    EXPECT_EQ(listedNames(view), QStringList { QStringLiteral("Bob Stone") });
}

TEST(IndexListView, ARowClickAndItsContextMenuOpenTheEntry)
{
    ListCalls calls;
    IndexListView* view = calls.list(threePeople);
    IndexViewTestWindow window(view, QSize(640, 480));
    ASSERT_TRUE(window.isReady());
    const QList<QAbstractButton*> rows = view->visibleRows();
    // Stops the test before rows are indexed if any is absent.
    ASSERT_EQ(rows.size(), 3);

    clickOn(rows[1]);
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openEntry people andrew") });

    calls.calls.clear();
    // The menu item is found by its object name, not its visible text, so rewording the menu
    // doesn't break this.
    ASSERT_TRUE(chooseFromContextMenu(rows[2], QStringLiteral("openInNewTab")));
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("openEntryInNewTab people bob-stone") });
}

TEST(IndexListView, AnEmptyKindOffersToBuildTheIndex)
{
    ListCalls calls;
    // An empty list replaces the rows with a title, a note and a build button.
    IndexListView* view = calls.list({});
    IndexViewTestWindow window(view, QSize(640, 480));
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("(0)"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("No people yet"));
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("emptyNote"))->text(),
        QStringLiteral("Build the index from your meeting archive to populate this list."));
    ASSERT_NE(view->buildButton(), nullptr);
    EXPECT_EQ(view->buildButton()->text(), QStringLiteral("Build People index"));
    // The label is not created at all for an empty kind, whereas a list with items has it from the
    // start and keeps it hidden until a search finds nothing.
    EXPECT_EQ(view->noMatchLabel(), nullptr);
    saveScreenshot(window.window()->grab(), QStringLiteral("index-list-view-empty"));

    clickOn(view->buildButton());
    ASSERT_TRUE(spinUntil([&] { return !calls.calls.isEmpty(); }));
    // The build closure takes no arguments, so the recorded call is the bare word.
    EXPECT_EQ(calls.calls, QStringList { QStringLiteral("build") });
}
