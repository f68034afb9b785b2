// The sidebar's list over an archive of thousands of notes (index kinds, the two sections, the
// "Meetings" heading, date headings and notes: rows of five heights) beside a plain list view of
// the same rows and delegate, as Qt lays it out: the rows must stand in the same places, draw the
// same pixels and answer the same keys, while a new set of rows is laid out without asking the
// delegate for every row's size.
#include "UI/MainWindow/MeetingSidebarList.h"

#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindow/MeetingSidebarRows.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using Kind = MeetingSidebarRow::Kind;

// `days` date folders of `perDay` notes, two index kinds and the Airtable section.
MeetingSidebarRows::Input sidebarArchive(int days, int perDay)
{
    MeetingSidebarRows::Input input;
    const QDate first(2025, 1, 1);
    for (int day = 0; day < days; ++day) {
        MeetingHistory::Group group { first.addDays(days - day).toString(QStringLiteral("yyyy-MM-dd")), {} };
        for (int i = 0; i < perDay; ++i) {
            MeetingHistoryEntry entry;
            entry.fileURL = QStringLiteral("/archive/%1/note-%2.md").arg(group.date).arg(i);
            entry.id = entry.fileURL;
            entry.name = QStringLiteral("Note %1 of %2").arg(i).arg(group.date);
            entry.dateFolder = group.date;
            group.entries.append(entry);
        }
        input.historyGroups.append(group);
    }
    input.kinds = { { IndexKind::people(), QStringLiteral("People"), QStringLiteral("person.3") },
        { IndexKind(QStringLiteral("companies")), QStringLiteral("Companies"), QStringLiteral("building.2") } };
    input.indexItems = { { IndexKind::people(), {} }, { IndexKind(QStringLiteral("companies")), {} } };
    return input;
}

// Counts the delegate's size questions.
class CountingRowDelegate : public MeetingSidebarRowDelegate {
public:
    using MeetingSidebarRowDelegate::MeetingSidebarRowDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++asked;
        return MeetingSidebarRowDelegate::sizeHint(option, index);
    }
    mutable int asked = 0;
};

// Counts the key releases a widget gets.
class KeyReleases : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

class MeetingSidebarListViewDesktop : public ::testing::Test {
protected:
    MeetingSidebarListViewDesktop()
    {
        model.setRows(MeetingSidebarRows::list(sidebarArchive(120, 40), MeetingSidebarViewState()));
        // the plain list, set up as the sidebar's list is
        plain.setModel(&model);
        plain.setItemDelegate(new MeetingSidebarRowDelegate(model, &plain));
        plain.setSelectionMode(QAbstractItemView::NoSelection);
        plain.setEditTriggers(QAbstractItemView::NoEditTriggers);
        plain.setFrameShape(QFrame::NoFrame);
        plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.setAttribute(Qt::WA_TranslucentBackground);
        plain.viewport()->setAutoFillBackground(false);
        plain.setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        auto* row = new QHBoxLayout(&host);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(&sidebar);
        row->addWidget(&plain);
        host.setWindowTitle(QStringLiteral("Sidebar lists"));
        host.resize(2 * 240, 520);
    }

    bool showHost()
    {
        host.show();
        host.raise();
        host.activateWindow();
        return spinUntil([this] { return host.windowHandle()->isExposed() && host.isActiveWindow(); });
    }

    // The rows drawn, as pixels.
    static QImage picture(QListView& list) { return list.viewport()->grab().toImage(); }
    // The rows as the screen shows them.
    static QImage onScreen(QListView& list)
    {
        xtestpointer::pumpEvents(50);
        const QPoint at = list.viewport()->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), list.viewport()->width(), list.viewport()->height())
            .toImage();
    }

    MeetingSidebarListModel model;
    QWidget host;
    MeetingSidebarListView sidebar { model };
    QListView plain;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingSidebarListViewDesktop, RowsStandDrawAndScrollAsInAPlainListView)
{
    ASSERT_TRUE(showHost());
    // neither list has the keys (no focus ring)
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    drainEvents();
    ASSERT_GT(model.rowCount(), 4'000);
    ASSERT_EQ(sidebar.viewport()->size(), plain.viewport()->size());
    EXPECT_EQ(sidebar.verticalScrollBar()->maximum(), plain.verticalScrollBar()->maximum());
    EXPECT_EQ(sidebar.verticalScrollBar()->singleStep(), plain.verticalScrollBar()->singleStep());
    EXPECT_EQ(sidebar.verticalScrollBar()->pageStep(), plain.verticalScrollBar()->pageStep());

    // the top, a place in the middle (a row cut by the top edge), and the end
    const int maximum = plain.verticalScrollBar()->maximum();
    for (const int scrolled : { 0, maximum / 2 + 7, maximum }) {
        sidebar.verticalScrollBar()->setValue(scrolled);
        plain.verticalScrollBar()->setValue(scrolled);
        drainEvents();
        for (const QPoint point : { QPoint(10, 0), QPoint(10, 33), QPoint(100, 250), QPoint(5, 519) }) {
            EXPECT_EQ(sidebar.indexAt(point), plain.indexAt(point)) << scrolled << " " << point.y();
        }
        const int top = plain.indexAt(QPoint(10, 0)).row();
        for (int row = top; row < std::min(top + 40, model.rowCount()); ++row) {
            EXPECT_EQ(sidebar.visualRect(model.index(row)), plain.visualRect(model.index(row))) << row;
        }
        EXPECT_EQ(picture(sidebar), picture(plain)) << "scrolled to " << scrolled;
        EXPECT_EQ(onScreen(sidebar), onScreen(plain)) << "scrolled to " << scrolled;
    }
    sidebar.verticalScrollBar()->setValue(maximum / 2 + 7);
    drainEvents();
    EXPECT_TRUE(saveScreenshot(sidebar.grab(), QStringLiteral("MeetingSidebarListView-middle")));

    // scrolled to a row as a click or the keys ask
    for (const auto hint : { QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
             QAbstractItemView::PositionAtCenter, QAbstractItemView::PositionAtBottom }) {
        for (const int row : { 3, 2'000, model.rowCount() - 1 }) {
            sidebar.scrollTo(model.index(row), hint);
            plain.scrollTo(model.index(row), hint);
            EXPECT_EQ(sidebar.verticalScrollBar()->value(), plain.verticalScrollBar()->value())
                << "row " << row << " hint " << int(hint);
            EXPECT_EQ(onScreen(sidebar), onScreen(plain)) << "row " << row << " hint " << int(hint);
        }
    }
}

TEST_F(MeetingSidebarListViewDesktop, KeysMoveTheCurrentRowAndScrollAsInAPlainListView)
{
    ASSERT_TRUE(keyboard.isAvailable());
    ASSERT_TRUE(showHost());
    // over headings, a page at a time both ways, to the end and back
    const std::vector<unsigned long> keys { XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Up, XK_Next, XK_Next,
        XK_Next, XK_Prior, XK_Down, XK_End, XK_Prior, XK_Prior, XK_Up, XK_Next, XK_Home, XK_Prior, XK_Next, XK_Up,
        XK_Left, XK_Right };
    // the current row and the scrolling after each key
    const auto strike = [&](QListView& list) {
        std::vector<std::pair<int, int>> after;
        list.setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(spinUntil([&] { return list.hasFocus(); }));
        KeyReleases releases;
        list.installEventFilter(&releases);
        for (const unsigned long key : keys) {
            const int released = releases.count;
            keyboard.tapKeysym(key);
            // the press is handled before its release arrives
            EXPECT_TRUE(spinUntil([&] { return releases.count > released; }));
            drainEvents();
            after.emplace_back(list.currentIndex().row(), list.verticalScrollBar()->value());
        }
        return after;
    };
    const auto sidebarMoves = strike(sidebar);
    // the focus ring on the current row, drawn as the plain list draws it
    const QImage sidebarPicture = picture(sidebar);
    EXPECT_TRUE(saveScreenshot(sidebar.grab(), QStringLiteral("MeetingSidebarListView-keys")));
    const auto plainMoves = strike(plain);
    ASSERT_EQ(sidebarMoves.size(), plainMoves.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(sidebarMoves[i], plainMoves[i]) << "key " << i;
    }
    EXPECT_EQ(sidebarMoves[11].first, model.rowCount() - 1) << "End reaches the last note";
    EXPECT_EQ(sidebarMoves[16].first, 0) << "Home the first row";
    EXPECT_EQ(sidebarPicture, picture(plain));
}

TEST_F(MeetingSidebarListViewDesktop, ANewSetOfRowsIsLaidOutWithoutMeasuringEveryRow)
{
    auto* counting = new CountingRowDelegate(model, &sidebar);
    sidebar.setItemDelegate(counting);
    ASSERT_TRUE(showHost());
    drainEvents();
    // what a search that leaves a third of 30,000 notes gives, and then every note again
    MeetingSidebarViewState view;
    view.searchText = QStringLiteral("Note 1");
    const MeetingSidebarRows::Input archive = sidebarArchive(300, 100);
    for (const bool searching : { true, false }) {
        counting->asked = 0;
        model.setRows(MeetingSidebarRows::list(archive, searching ? view : MeetingSidebarViewState()));
        ASSERT_TRUE(spinUntil([&] { return sidebar.verticalScrollBar()->maximum() > 0; }));
        drainEvents();
        EXPECT_GT(model.rowCount(), 3'000);
        // once per kind of row (and for the rows drawn, when the delegate asks again)
        EXPECT_LE(counting->asked, 12) << model.rowCount() << " rows";
    }
    sidebar.scrollToBottom();
    drainEvents();
    const QModelIndex last = model.index(model.rowCount() - 1);
    EXPECT_EQ(sidebar.indexAt(sidebar.visualRect(last).center()), last);
    EXPECT_EQ(sidebar.visualRect(last).bottom(), sidebar.viewport()->height() - 1) << "the end at the bottom edge";
}
