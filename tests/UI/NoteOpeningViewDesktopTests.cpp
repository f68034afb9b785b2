// Notes that the editor cannot take, opened from the main window's sidebar by real clicks: a
// 100 MB and a 1 GB note open read-only with their first part and a notice while the window keeps
// answering and the process stays small; Latin-1 text, binary data, a link loop and a link to
// nothing each open a tab that says why, and the Latin-1 note opens read-only in its encoding.
#include "UI/MainWindow/NoteOpeningView.h"

#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindowDesktopRig.h"
#include "Meeting/NoteFileReader.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/MainWindow/MeetingSidebarView.h"

#include "Screenshots.h"
#include "support/MainThreadWatchdog.h"
#include "support/PeakResidentMemory.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using SidebarKind = MeetingSidebarRow::Kind;

// Notes are written under the archive folder before the window is shown, then found in the sidebar
// by title and opened with a click at screen coordinates. The tests poll until the active tab's
// opening state and the visible view agree, and only then read the notice, the text and the
// button. One test also measures how long the main thread was held up and how much memory was used
// across startup and all its openings. The other goes through the failures and ends by following
// the read-only button of one of them.
class NoteOpeningViewDesktop : public MainWindowDesktopRig {
protected:
    // A note of `bytes` made of log lines under a heading, written a megabyte at a time; the
    // rest past `textBytes` is left as a hole (read as NUL bytes), which no part of the window
    // should read.
    QString writeLargeNote(const QString& relative, const QString& title, qint64 bytes, qint64 textBytes)
    {
        const QString path = archive() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("# " + title.toUtf8() + "\n\n");
        QByteArray chunk;
        // The chunk grows by whole lines until it reaches 1 MiB, so it ends a little past that at
        // a line break. `10 + i % 50` runs from 10 to 59, which keeps the seconds at two digits.
        for (int i = 0; chunk.size() < 1024 * 1024; ++i) {
            chunk += "2026-01-05 10:00:" + QByteArray::number(10 + i % 50) + " INFO a line of a pasted log, number "
                + QByteArray::number(i) + "\n";
        }
        // Only whole chunks are written, so the text ends less than one chunk short of
        // `textBytes`.
        while (file.size() + chunk.size() <= textBytes) {
            EXPECT_EQ(file.write(chunk), chunk.size());
        }
        // Sets the exact size whatever the loop wrote. For the 1 GB note this adds about 924 MB
        // without writing them.
        EXPECT_TRUE(file.resize(bytes));
        return path;
    }
    // Writes the bytes as given, with no text encoding in between, so invalid UTF-8 and NUL bytes
    // reach the file unchanged.
    QString writeBytes(const QString& relative, const QByteArray& bytes)
    {
        const QString path = archive() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // The cast is unchecked and relies on the root's sidebar being a MeetingSidebarView.
    MeetingSidebarView& sidebar() { return *static_cast<MeetingSidebarView*>(root().sidebar()); }
    bool hasRow(const QString& title) { return sidebar().model().rowOf(SidebarKind::meeting, title) >= 0; }
    // A click on the row's title.
    void clickRow(const QString& title)
    {
        // A missing row gives a negative number, which stops the helper here, before an index is
        // made from it.
        const int row = sidebar().model().rowOf(SidebarKind::meeting, title);
        ASSERT_GE(row, 0) << title.toStdString();
        MeetingSidebarListView& list = *sidebar().list();
        const QModelIndex index = sidebar().model().index(row);
        // The row is scrolled into view and the layout settled before its rectangle is read, as
        // scrolling moves it.
        list.scrollTo(index);
        settle();
        const QRect local = list.visualRect(index);
        // visualRect() is in viewport coordinates, so the viewport does the mapping and not the
        // list. The point lies 60 pixels from the left edge and 6 above the bottom: a row at left
        // 0 and top 0 with height 48 has its bottom at 47 and is clicked at (60, 41).
        clickAt(list.viewport()->mapToGlobal(QPoint(local.left() + 60, local.bottom() - 6)));
    }
    // The opening view the window shows now.
    NoteOpeningView* shownOpening()
    {
        // findChildren() also returns hidden views, so the visible one is picked; null means none
        // is showing.
        for (NoteOpeningView* view : root().findChildren<NoteOpeningView*>()) {
            if (view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }
    // The tab's state and the widget on screen must both have arrived. For a read-only note the
    // text widget must exist too, because the tests use it straight after this wait.
    bool showsOpening(OpenMeetingTab::Opening::Kind kind)
    {
        const auto tab = state().activeTab();
        return tab && tab->opening() && tab->opening()->kind == kind && shownOpening() != nullptr
            && (kind != OpenMeetingTab::Opening::Kind::readOnly || shownOpening()->text() != nullptr);
    }
};

} // namespace

TEST_F(NoteOpeningViewDesktop, A100MBAndA1GBNoteOpenReadOnlyWhileTheWindowAnswers)
{
    struct Case {
        const char* name;
        qint64 bytes;
        QString size;
    };
    const Case cases[] = { { "100 MB", 100LL * 1024 * 1024, QStringLiteral("100 MB") },
        { "1 GB", 1024LL * 1024 * 1024, QStringLiteral("1 GB") } };
    // the 100 MB note is text throughout; the 1 GB one is text for its first 100 MB
    writeLargeNote(
        QStringLiteral("2026-01-05/export.md"), QStringLiteral("Exported log 100 MB"), cases[0].bytes, cases[0].bytes);
    writeLargeNote(
        QStringLiteral("2026-01-05/dump.md"), QStringLiteral("Exported log 1 GB"), cases[1].bytes, cases[0].bytes);
    writeBytes(QStringLiteral("2026-01-05/small.md"), "# Small note\n\nA few words.\n");

    // Both measurements start after the files are written, so the cost of making the notes is not
    // counted.
    PeakResidentMemory::reset();
    MainThreadWatchdog watchdog;
    ASSERT_TRUE(showWindow());
    ASSERT_TRUE(spinUntil(
        [&] { return hasRow(QStringLiteral("Exported log 1 GB")) && hasRow(QStringLiteral("Small note")); }, 20s));
    settle();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickRow(QStringLiteral("Exported log ") + QString::fromLatin1(c.name));
        ASSERT_TRUE(spinUntil([&] { return showsOpening(OpenMeetingTab::Opening::Kind::readOnly); }, 20s));
        settle();
        NoteOpeningView* view = shownOpening();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->notice()->isVisible());
        EXPECT_EQ(view->notice()->text(),
            QStringLiteral("This note is %1; it opens read-only here. Only its first 256 KB are shown.").arg(c.size));
        EXPECT_TRUE(view->text()->isReadOnly());
        EXPECT_TRUE(
            view->text()->toPlainText().startsWith(QStringLiteral("# Exported log ") + QString::fromLatin1(c.name)));
        // The text is plain ASCII, so its length in characters can be compared with a limit in
        // bytes. The check is an upper bound and allows a shorter text.
        EXPECT_LE(view->text()->toPlainText().size(), NoteFileReader::shownBytes);
        EXPECT_TRUE(saveScreenshot(
            window().grab(), QStringLiteral("note-opening-read-only-") + QString::fromLatin1(c.name).remove(u' ')));
        // the note in the editor still opens there
        clickRow(QStringLiteral("Small note"));
        // A tab without an opening state is one shown in the editor. Going back to it each time
        // means the next large note is opened from the editor and not from another read-only view.
        ASSERT_TRUE(spinUntil([&] { return state().activeTab() && !state().activeTab()->opening(); }));
        settle();
    }
    // Read after both notes, so one slow step anywhere since the window was started counts. The
    // values are printed as well, which makes them visible when the test passes.
    const qint64 gap = watchdog.largestGapMs();
    const qint64 peak = PeakResidentMemory::megabytes();
    std::printf("largest main-thread gap %lld ms, peak resident memory %lld MB\n", qlonglong(gap), qlonglong(peak));
    // On failure the message carries the stack of the longest gap, which shows where the main
    // thread was held.
    EXPECT_LT(gap, 100) << watchdog.largestGapStack().join(u'\n').toStdString();
    EXPECT_LT(peak, PeakResidentMemory::bound(300));
}

TEST_F(NoteOpeningViewDesktop, ANoteThatCannotBeOpenedSaysWhyInItsTab)
{
    // The bytes \xe9 and \xe7 stand before ASCII letters or blanks, which is invalid in UTF-8. The
    // literal is split after the last \xe9 of the first line because the following "e" is a hex
    // digit and would be read as part of the escape.
    writeBytes(QStringLiteral("2026-01-05/latin.md"),
        "# R\xe9union\n\nLes participants ont discut\xe9 du budget de l'ann\xe9"
        "e prochaine. Fran\xe7ois pr\xe9sente.\n");
    // The length is given because the data contains NUL bytes; without it the array would end at
    // the first one, after 8 of the 24 bytes.
    writeBytes(
        QStringLiteral("2026-01-05/picture.md"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10", 24));
    QDir().mkpath(archive() + QStringLiteral("/2026-01-05"));
    // A relative target is resolved in the link's own folder, so this link points to itself. The
    // next one names an absolute path that doesn't exist.
    ASSERT_TRUE(QFile::link(QStringLiteral("loop.md"), archive() + QStringLiteral("/2026-01-05/loop.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/nowhere/moved.md"), archive() + QStringLiteral("/2026-01-05/moved.md")));
    ASSERT_TRUE(showWindow());

    // An empty `button` means that the view must offer no read-only button.
    struct Case {
        QString row;
        QString notice;
        QString button;
    };
    // The titles of these rows follow the file names: latin.md is listed as "Latin" although its
    // heading is another word.
    const Case cases[] = {
        { QStringLiteral("Latin"),
            QStringLiteral("\u201Clatin.md\u201D is not valid UTF-8 text. It looks like ISO-8859-1 text, which can be "
                           "shown read-only."),
            QStringLiteral("Open Read-Only as ISO-8859-1") },
        { QStringLiteral("Picture"), QStringLiteral("\u201Cpicture.md\u201D is not a text note: it holds binary data."),
            QString() },
        { QStringLiteral("Loop"),
            QStringLiteral("\u201Cloop.md\u201D could not be opened. Too many levels of symbolic links."), QString() },
        { QStringLiteral("Moved"),
            QStringLiteral("\u201Cmoved.md\u201D could not be opened. It is a link to \u201C/nowhere/moved.md\u201D, "
                           "which does not exist."),
            QString() },
    };
    ASSERT_TRUE(spinUntil([&] { return hasRow(QStringLiteral("Latin")) && hasRow(QStringLiteral("Moved")); }, 20s));
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        clickRow(c.row);
        ASSERT_TRUE(spinUntil([&] { return showsOpening(OpenMeetingTab::Opening::Kind::failed); }));
        settle();
        NoteOpeningView* view = shownOpening();
        EXPECT_EQ(view->notice()->text(), c.notice);
        EXPECT_TRUE(view->notice()->isVisible());
        // Checks presence in both directions, so a button on the binary note or on either link
        // fails as well. The text is compared only when there is a button.
        EXPECT_EQ(view->readOnlyButton() != nullptr, !c.button.isEmpty());
        if (view->readOnlyButton() != nullptr) {
            EXPECT_EQ(view->readOnlyButton()->text(), c.button);
        }
        EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("note-opening-failed-") + c.row.toLower()));
    }

    // the Latin-1 note, read-only in its encoding
    clickRow(QStringLiteral("Latin"));
    // The last tab of the loop has no button, so waiting for one makes sure that the Latin-1
    // note's view is back before it is used.
    ASSERT_TRUE(spinUntil([&] { return shownOpening() != nullptr && shownOpening()->readOnlyButton() != nullptr; }));
    settle();
    clickAt(shownOpening()->readOnlyButton()->mapToGlobal(shownOpening()->readOnlyButton()->rect().center()));
    // The same tab has to move from the failed state to read-only after the click.
    ASSERT_TRUE(spinUntil([&] { return showsOpening(OpenMeetingTab::Opening::Kind::readOnly); }));
    settle();
    EXPECT_EQ(shownOpening()->notice()->text(), QStringLiteral("Shown read-only as ISO-8859-1 text."));
    // The byte \xe9 must come out as U+00E9, which shows that the text was decoded as ISO-8859-1
    // and not filled with replacement characters.
    EXPECT_TRUE(shownOpening()->text()->toPlainText().startsWith(
        QStringLiteral("# R\u00e9union\n\nLes participants ont discut\u00e9")));
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("note-opening-latin1-read-only")));
}
