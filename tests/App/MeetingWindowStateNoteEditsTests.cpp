// Saving and renaming the selected meeting tab's note on a temporary archive: only an edited
// note is written, its change-log event, a note gone or outside the archive, a failed write that
// is reported and kept, and renames after the meeting's title.
#include "MeetingWindowStateEditRig.h"
#include "MeetingWindowStateSessionMaker.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/ScopedTmpfs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using windowedits::EditRig;

namespace {

// The note as it lies on disk before a test touches it. Tests swap "First notes." for other text
// to play an edit made by another program, so that phrase has to stay in it exactly once.
const QString syncNote
    = QStringLiteral("# Sync\n\n**Date:** Jul 15, 2026 at 9:00 AM\n\n## Notes\n\nFirst notes.\n\n## Transcript\n\n");
// A file time far in the past. Once a file carries it, any rewrite moves the time to the present,
// so an unwanted write shows even if it put back the same bytes.
const QDateTime longAgo(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);

// The tests open a note in a tab, change the tab's transcript or the file behind it, save or
// rename, and then compare the file, the tab's state and the logged events.
class MeetingWindowStateNoteEdits : public ::testing::Test {
protected:
    // A conflict copy has the time in its file name. With this clock it is always "2026-07-16
    // 09.30.00", so the tests can spell the name out.
    MeetingWindowStateNoteEdits()
    {
        rig.state.conflictClock = [] { return QDateTime(QDate(2026, 7, 16), QTime(9, 30), Qt::UTC); };
    }

    // Opens the note file in a tab, which becomes the selected one.
    std::shared_ptr<OpenMeetingTab> open(const QString& path)
    {
        rig.state.openFile(path);
        const auto tab = rig.state.activeTab();
        // A fatal ASSERT works only in functions that return void, so a missing tab is just
        // recorded here and the callers assert on the pointer before using it.
        EXPECT_NE(tab, nullptr) << path.toStdString();
        return tab;
    }
    std::shared_ptr<OpenMeetingTab> openSync()
    {
        return open(rig.write(QStringLiteral("2026-07-15/sync.md"), syncNote));
    }
    // The session's recording tab, which becomes the selected one.
    std::shared_ptr<OpenMeetingTab> recordingTab(const std::shared_ptr<MeetingSession>& session)
    {
        // The session may or may not have started. Before its first write the tab has no file,
        // which some tests below depend on.
        rig.state.addRecordingTab(session);
        const auto tab = rig.state.activeTab();
        EXPECT_NE(tab, nullptr);
        return tab;
    }

    // setFileTime needs an open file, and ReadWrite opens it without emptying it. A failed
    // assertion leaves just this helper, not the calling test.
    static void setModified(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // A new QFileInfo is made for every call, so the time is read from disk and not taken from an
    // earlier look.
    static QDateTime modified(const QString& path) { return QFileInfo(path).lastModified().toUTC(); }

    // Runs the action and returns what it wrote to standard output. GoogleTest allows one such
    // capture at a time, so calls must not be nested.
    static QString printed(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    }

    EditRig rig;
};

} // namespace

TEST_F(MeetingWindowStateNoteEdits, AnEditedNoteIsWrittenWithOneEvent)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    tab->transcript()->setNotes(QStringLiteral("Edited notes."));
    EXPECT_TRUE(tab->isEdited());
    rig.state.saveActiveTab();

    const QString file = *tab->fileURL();
    const QString written = wikitest::readText(file);
    // The file has to equal the rendering of the tab's transcript in full, so nothing of the old
    // text may survive beside the new.
    EXPECT_EQ(written, MeetingMarkdownWriter::renderMarkdown(*tab->transcript()));
    EXPECT_TRUE(written.contains(QStringLiteral("Edited notes.")));
    EXPECT_FALSE(tab->isEdited());
    const auto events = rig.events();
    // Asserted rather than expected, since indexing an empty vector below would be undefined
    // behaviour.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, QStringLiteral("edit_meeting_note"));
    EXPECT_EQ(events[0].actor, VorntSaffelHistoryActor::user);
    EXPECT_EQ(events[0].summary, QStringLiteral("Saved meeting note edits for Sync."));
    EXPECT_EQ(events[0].relativePath, QStringLiteral("2026-07-15/sync.md"));
    // The event ties the two versions together: the first hash is of the text the tab had opened,
    // the second of the text now on disk.
    EXPECT_EQ(events[0].beforeHash, VorntSaffelHistoryStore::stableHash(syncNote));
    EXPECT_EQ(events[0].afterHash, VorntSaffelHistoryStore::stableHash(written));
    EXPECT_EQ(events[0].metadata,
        (VorntSaffelHistoryStore::Metadata { { QStringLiteral("meeting_name"), QStringLiteral("Sync") },
            { QStringLiteral("source"), QStringLiteral("meeting_editor") } }));
}

TEST_F(MeetingWindowStateNoteEdits, AnUneditedNoteIsNotRewritten)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    // The old time is set after opening, so the only thing that could change it is the save that
    // follows.
    setModified(*tab->fileURL(), longAgo);
    rig.state.saveActiveTab();
    EXPECT_EQ(modified(*tab->fileURL()), longAgo);
    EXPECT_EQ(wikitest::readText(*tab->fileURL()), syncNote);
    // Not even the history folder exists, so the save stopped before it reached the change log.
    EXPECT_FALSE(rig.hasHistory());

    tab->transcript()->setNotes(QStringLiteral("Edited."));
    rig.state.saveActiveTab();
    // The save just above did write and refreshed the file's time. It is set back so that a
    // further write by the next save would be noticed.
    setModified(*tab->fileURL(), longAgo);
    rig.state.saveActiveTab();
    EXPECT_EQ(modified(*tab->fileURL()), longAgo) << "a saved tab is clean again";
    EXPECT_EQ(rig.events().size(), 1u);
}

// Deleted or moved elsewhere: nothing is written back to the old place on a guess.
TEST_F(MeetingWindowStateNoteEdits, ANoteDeletedElsewhereIsNotWrittenBack)
{
    const auto clean = openSync();
    ASSERT_NE(clean, nullptr);
    const QString file = *clean->fileURL();
    ASSERT_TRUE(QFile::remove(file));
    // The check of the files is called directly, so the test need not wait for a watcher to report
    // the removal.
    rig.state.followTabFiles();
    ASSERT_TRUE(clean->fileNotice().has_value());
    EXPECT_EQ(clean->fileNotice()->kind, OpenMeetingTab::FileNotice::Kind::gone);
    EXPECT_EQ(clean->fileNotice()->text,
        QStringLiteral("This note was moved or deleted in another program. Nothing is written back to its old place."));

    // From here on the tab holds text that exists nowhere else. The save must neither drop it nor
    // bring the deleted file back, so it goes into a conflict copy in the same folder.
    clean->transcript()->setNotes(QStringLiteral("Kept in the tab."));
    printed([&] { rig.state.saveActiveTab(); });
    EXPECT_FALSE(QFileInfo::exists(file));
    // Read again after the save, because the tab now points at the copy and no longer at the old
    // path.
    const QString copy = *clean->fileURL();
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("sync (conflict 2026-07-16 09.30.00).md"));
    EXPECT_TRUE(wikitest::readText(copy).contains(QStringLiteral("Kept in the tab.")));
    ASSERT_TRUE(clean->fileNotice().has_value());
    EXPECT_EQ(clean->fileNotice()->kind, OpenMeetingTab::FileNotice::Kind::conflict);
    EXPECT_TRUE(
        clean->fileNotice()->text.startsWith(QStringLiteral("This note was moved or deleted in another program.")));
}

TEST_F(MeetingWindowStateNoteEdits, AnEditedNoteOutsideTheArchiveIsWrittenWithoutAnEvent)
{
    // A path outside the archive has no place in that archive's change log, so the note is written
    // as usual but no event is recorded.
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(QStringLiteral("sync.md"));
    wikitest::writeBytes(path, syncNote.toUtf8());
    const auto tab = open(path);
    ASSERT_NE(tab, nullptr);
    tab->transcript()->setNotes(QStringLiteral("Edited elsewhere."));
    rig.state.saveActiveTab();
    EXPECT_TRUE(wikitest::readText(path).contains(QStringLiteral("Edited elsewhere.")));
    EXPECT_FALSE(rig.hasHistory());
}

TEST_F(MeetingWindowStateNoteEdits, AFailedWriteIsReportedKeptAndNotLogged)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    tab->transcript()->setNotes(QStringLiteral("Must not be lost."));
    const QString file = *tab->fileURL();
    ASSERT_TRUE(QFile::remove(file));
    // A folder at the note's path makes the write fail whatever rights the test runs with, which a
    // read-only file would not do for root.
    ASSERT_TRUE(QDir().mkpath(file)) << "a folder in the note's place";

    const QString output = printed([&] { rig.state.saveActiveTab(); });
    EXPECT_EQ(output, QStringLiteral("A folder is in the file\u2019s place: \u201Csync.md\u201D was not saved\n"));
    ASSERT_TRUE(rig.state.noteSaveError().has_value());
    // The window and the console get the same sentence; the console line just ends in a newline.
    EXPECT_EQ(*rig.state.noteSaveError() + QLatin1Char('\n'), output);
    // The tab must stay edited after a failure. Marked as saved, it would skip the next save and
    // the text would be lost.
    EXPECT_TRUE(tab->isEdited());
    EXPECT_FALSE(rig.hasHistory());

    ASSERT_TRUE(QDir(file).removeRecursively());
    // The original bytes are needed. With other content the save would find a change made
    // elsewhere and write a conflict copy instead of this file.
    wikitest::writeBytes(file, syncNote.toUtf8()); // the file as the tab read it
    rig.state.saveActiveTab();
    EXPECT_EQ(rig.state.noteSaveError(), std::nullopt) << "a good save clears the message";
    EXPECT_TRUE(wikitest::readText(file).contains(QStringLiteral("Must not be lost.")));
    // The one event belongs to the second save, so the failed one has left no trace in the log.
    EXPECT_EQ(rig.events().size(), 1u);
}

TEST_F(MeetingWindowStateNoteEdits, ARenameThatWouldNotMoveOnlySaves)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    const QString file = *tab->fileURL();
    rig.write(QStringLiteral("2026-07-15/other.md"), QStringLiteral("# Other\n"));
    // Two reasons not to move: "SYNC!" reduces to the file name the note already has, and "Other"
    // leads to other.md, which is taken. In both cases the new title is still written into
    // sync.md.
    for (const QString& name : { QStringLiteral("SYNC!"), QStringLiteral("Other") }) {
        SCOPED_TRACE(name.toStdString());
        tab->transcript()->setMeetingName(name);
        const QString output = printed([&] { rig.state.renameActiveTab(); });
        EXPECT_EQ(tab->fileURL(), file);
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        EXPECT_TRUE(wikitest::readText(file).startsWith(QStringLiteral("# ") + name + QLatin1Char('\n')));
    }
    // The neighbour keeps its text, so the clash did not overwrite it.
    EXPECT_EQ(wikitest::readText(rig.archive.path(QStringLiteral("2026-07-15/other.md"))), QStringLiteral("# Other\n"));
}

TEST_F(MeetingWindowStateNoteEdits, ANameWithoutLettersRenamesToMeeting)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    // Nothing of "!!!" can be used in a file name, so the name falls back to meeting.md rather
    // than becoming empty.
    tab->transcript()->setMeetingName(QStringLiteral("!!!"));
    const QString output = printed([&] { rig.state.renameActiveTab(); });
    EXPECT_EQ(tab->fileURL(), rig.archive.path(QStringLiteral("2026-07-15/meeting.md")));
    EXPECT_EQ(output, QStringLiteral("Renamed sync.md \u2192 meeting.md\n"));
}

TEST_F(MeetingWindowStateNoteEdits, ARenamedRecordingKeepsSavingIntoTheNewFile)
{
    windowedits::SessionMaker sessions { rig.archive.root() };
    const auto session = sessions.startedSession(QStringLiteral("Weekly sync"));
    // A started session has already written its note, so there is a real file to rename.
    ASSERT_TRUE(session->fileURL().has_value());
    const QString old = *session->fileURL();
    const auto tab = recordingTab(session);
    ASSERT_NE(tab, nullptr);

    session->transcript().setMeetingName(QStringLiteral("Planning"));
    const QString output = printed([&] { rig.state.renameActiveTab(); });
    const QString renamed = QFileInfo(old).dir().filePath(QStringLiteral("planning.md"));
    EXPECT_EQ(output, QStringLiteral("Renamed weekly-sync.md \u2192 planning.md\n"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(tab->fileURL(), renamed);
    // The session must learn the new path as well as the tab. It writes once more when it stops,
    // and with the old path it would create weekly-sync.md again.
    EXPECT_EQ(session->fileURL(), renamed);
    EXPECT_TRUE(wikitest::readText(renamed).startsWith(QStringLiteral("# Planning\n")));
    QFuture<void> stopping = session->stop();
    ASSERT_TRUE(spinUntil([&] { return stopping.isFinished(); }));
    EXPECT_FALSE(QFileInfo::exists(old)) << "the session's last save went to the new file";
    EXPECT_TRUE(QFileInfo::exists(renamed));
}

// A meeting shown inside an index tab is no meeting tab of the window: its edits are written
// through the tab itself, while the active-tab forms leave it alone.
TEST_F(MeetingWindowStateNoteEdits, ATabOutsideTheWindowsMeetingTabsRenamesAndSavesThroughItself)
{
    rig.write(QStringLiteral("2026-07-15/sync.md"), syncNote);
    rig.state.openMeetingInNewIndexTab(QStringLiteral("2026-07-15/sync.md"));
    ASSERT_EQ(rig.state.indexTabs().size(), 1);
    // `as` gives a null pointer when the index tab shows another kind of content, hence the
    // assertion before the tab is taken from it.
    const auto* meeting = rig.state.indexTabs().first()->content().as<NavTabContent::MeetingContent>();
    ASSERT_NE(meeting, nullptr);
    const std::shared_ptr<OpenMeetingTab> tab = meeting->tab;
    // This is what sets the case apart: the meeting is open, yet the window has no active meeting
    // tab.
    ASSERT_EQ(rig.state.activeTab(), nullptr);
    const QString old = *tab->fileURL();

    tab->transcript()->setMeetingName(QStringLiteral("Roadmap"));
    rig.state.renameActiveTab();
    EXPECT_EQ(tab->fileURL(), old) << "no active meeting tab: nothing is renamed";

    // Here the tab is passed explicitly, so the rename no longer depends on what is selected.
    const QString output = printed([&] { rig.state.renameTab(tab); });
    const QString renamed = rig.archive.path(QStringLiteral("2026-07-15/roadmap.md"));
    EXPECT_EQ(output, QStringLiteral("Renamed sync.md \u2192 roadmap.md\n"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(tab->fileURL(), renamed);
    EXPECT_TRUE(wikitest::readText(renamed).startsWith(QStringLiteral("# Roadmap\n")));

    tab->transcript()->setNotes(QStringLiteral("Kept from the index tab."));
    rig.state.saveTab(tab);
    EXPECT_TRUE(wikitest::readText(renamed).contains(QStringLiteral("Kept from the index tab.")));
    const auto events = rig.events();
    // One event comes from the rename, which writes the new title, and one from the save. The
    // rename without an active tab added none. The second event already carries the new path.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].operation, QStringLiteral("edit_meeting_note"));
    EXPECT_EQ(events[1].relativePath, QStringLiteral("2026-07-15/roadmap.md"));
}

// A note saved by another program (its editor open beside the app) while the tab has no edits of
// its own: the tab shows the file's text and nothing is written.
TEST_F(MeetingWindowStateNoteEdits, ANoteChangedElsewhereIsTakenIntoATabWithoutEdits)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    const QString file = *tab->fileURL();
    // `replace` changes the string it is called on, so it works on a copy and `syncNote` stays as
    // it was.
    const QString theirs
        = QString(syncNote).replace(QStringLiteral("First notes."), QStringLiteral("Changed in an editor."));
    wikitest::writeBytes(file, theirs.toUtf8());
    rig.state.followTabFiles();
    EXPECT_EQ(tab->transcript()->notes(), QStringLiteral("Changed in an editor."));
    EXPECT_FALSE(tab->isEdited());
    // An explicit save and leaving the tab are both tried, since either could write the tab's
    // version over the file. Neither may, and no history may appear.
    rig.state.saveActiveTab();
    rig.state.selectHome();
    EXPECT_EQ(wikitest::readText(file), theirs);
    EXPECT_FALSE(rig.hasHistory());

    // The watcher sees the next save without being asked.
    const QString again
        = QString(theirs).replace(QStringLiteral("Changed in an editor."), QStringLiteral("And once more."));
    wikitest::writeBytes(file, again.toUtf8());
    // followTabFiles is not called this time. spinUntil runs the event loop, which lets the file
    // watcher deliver the change.
    EXPECT_TRUE(spinUntil([&] { return tab->transcript()->notes() == QStringLiteral("And once more."); }));
    EXPECT_EQ(wikitest::readText(file), again);
}

TEST_F(MeetingWindowStateNoteEdits, WhenBothChangedTheFileStaysAndTheTabsVersionGoesBeside)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    const QString file = *tab->fileURL();
    // The tab is edited before the file changes, so neither side holds the other's text.
    tab->transcript()->setNotes(QStringLiteral("Typed in the app."));
    const QString theirs
        = QString(syncNote).replace(QStringLiteral("First notes."), QStringLiteral("Typed in an editor."));
    wikitest::writeBytes(file, theirs.toUtf8());
    rig.state.followTabFiles();
    EXPECT_EQ(tab->transcript()->notes(), QStringLiteral("Typed in the app."))
        << "an edited tab is not overwritten either";

    // The file no longer holds what the tab had read, so the save leaves it alone and writes the
    // tab's version to a new file beside it.
    const QString output = printed([&] { rig.state.saveActiveTab(); });
    EXPECT_EQ(wikitest::readText(file), theirs);
    const QString copy = rig.archive.path(QStringLiteral("2026-07-15/sync (conflict 2026-07-16 09.30.00).md"));
    EXPECT_EQ(output, QStringLiteral("Kept both versions of sync.md: sync (conflict 2026-07-16 09.30.00).md\n"));
    EXPECT_EQ(wikitest::readText(copy), MeetingMarkdownWriter::renderMarkdown(*tab->transcript()));
    // Moving the tab to the copy is what keeps later saves out of conflict: from now on the tab
    // compares against a file it wrote itself.
    EXPECT_EQ(tab->fileURL(), copy) << "the tab goes on with its own version";
    EXPECT_FALSE(tab->isEdited());
    ASSERT_TRUE(tab->fileNotice().has_value());
    EXPECT_EQ(tab->fileNotice()->kind, OpenMeetingTab::FileNotice::Kind::conflict);
    // The notice keeps both paths, `file` for the note changed elsewhere and `conflictCopy` for
    // the tab's own version.
    EXPECT_EQ(tab->fileNotice()->file, file);
    EXPECT_EQ(tab->fileNotice()->conflictCopy, copy);
    EXPECT_EQ(tab->fileNotice()->text,
        QStringLiteral("This note was changed in another program. Your version was saved beside it as "
                       "\u201Csync (conflict 2026-07-16 09.30.00).md\u201D."));
    EXPECT_EQ(rig.state.noteSaveError(), std::nullopt);

    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    // The operation differs from that of an ordinary edit. The event is filed under the copy's
    // path, and its metadata names the original and the hash of the text found there.
    EXPECT_EQ(events[0].operation, QStringLiteral("keep_conflicting_meeting_note"));
    EXPECT_EQ(events[0].relativePath, QStringLiteral("2026-07-15/sync (conflict 2026-07-16 09.30.00).md"));
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("conflict_with")), QStringLiteral("2026-07-15/sync.md"));
    EXPECT_EQ(
        events[0].metadata.value(QStringLiteral("conflict_with_hash")), VorntSaffelHistoryStore::stableHash(theirs));

    // Later edits go to the copy; the other program's file is never touched again.
    tab->transcript()->setNotes(QStringLiteral("Typed in the app, twice."));
    rig.state.saveActiveTab();
    EXPECT_TRUE(wikitest::readText(copy).contains(QStringLiteral("Typed in the app, twice.")));
    EXPECT_EQ(wikitest::readText(file), theirs);
}

// The road: a meeting recorded and stopped in its tab, its note edited in an editor, then
// another tab chosen. The session's own writes leave the tab clean, so nothing is written over
// the edit, and the tab shows it.
TEST_F(MeetingWindowStateNoteEdits, AJustRecordedNoteEditedElsewhereKeepsTheEdit)
{
    windowedits::SessionMaker sessions { rig.archive.root() };
    const auto session = sessions.startedSession(QStringLiteral("Weekly sync"));
    const auto tab = recordingTab(session);
    ASSERT_NE(tab, nullptr);
    // The text is set in the tab, but the session is what writes it, with its last save at the
    // stop. The test itself calls no save before that.
    tab->transcript()->setNotes(QStringLiteral("Typed while recording."));
    QFuture<void> stopping = session->stop();
    ASSERT_TRUE(spinUntil([&] { return stopping.isFinished(); }));
    ASSERT_TRUE(tab->fileURL().has_value());
    const QString file = *tab->fileURL();
    // If the tab still counted as edited, the save further down would see changes on both sides
    // and produce a needless conflict copy.
    EXPECT_FALSE(tab->isEdited()) << "the session's last write holds the tab's text";
    EXPECT_TRUE(wikitest::readText(file).contains(QStringLiteral("Typed while recording.")));

    const QString theirs = wikitest::readText(file).replace(
        QStringLiteral("Typed while recording."), QStringLiteral("Fixed in an editor."));
    wikitest::writeBytes(file, theirs.toUtf8());
    // A save and a switch to another view, the two moments at which the tab could write its older
    // text over the edit.
    rig.state.saveActiveTab();
    rig.state.selectHome();
    EXPECT_EQ(wikitest::readText(file), theirs);
    rig.state.selectTab(tab->id());
    // Coming back to the tab shows the editor's text, so the tab took it from the file rather than
    // keep what it had.
    EXPECT_EQ(tab->transcript()->notes(), QStringLiteral("Fixed in an editor."));
    EXPECT_EQ(wikitest::readText(file), theirs);
}

// A meeting recorded into an archive on a full disk: its tab says that the note was not written,
// with the disk's reason, and at the stop that the audio is kept for the next launch.
TEST_F(MeetingWindowStateNoteEdits, ARecordingOnAFullDiskSaysInItsTabThatTheNoteWasNotWritten)
{
    // Mounting a tmpfs needs rights that not every machine grants, so the test is skipped where it
    // fails.
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
    }
    // The disk is filled before the session exists, so already the first write of the note finds
    // no room.
    disk.fill(QStringLiteral("filler"));
    windowedits::SessionMaker sessions { disk.path() };
    const auto session = sessions.session(QStringLiteral("Weekly sync"));
    // The tab opens before the start, so it is there to receive the notice about the failed first
    // write.
    const auto tab = recordingTab(session);
    ASSERT_NE(tab, nullptr);
    // The start has to succeed even though the note could not be written: a full disk costs the
    // note, not the recording.
    ASSERT_TRUE(awaitResult(session->start()).has_value());
    ASSERT_TRUE(tab->fileNotice().has_value()) << sessions.consoleLines.join(u'\n').toStdString();
    EXPECT_EQ(tab->fileNotice()->kind, OpenMeetingTab::FileNotice::Kind::notWritten);
    EXPECT_EQ(tab->fileNotice()->text,
        QStringLiteral("The disk is full: \u201Cweekly-sync.md\u201D was not saved. The recording goes on."));

    QFuture<void> stopping = session->stop();
    ASSERT_TRUE(spinUntil([&] { return stopping.isFinished(); }));
    ASSERT_TRUE(tab->fileNotice().has_value());
    EXPECT_TRUE(tab->fileNotice()->text.startsWith(
        QStringLiteral("The meeting\u2019s note could not be written (The disk is full")))
        << tab->fileNotice()->text.toStdString();
    // No write ever succeeded, so the tab must not claim a file.
    EXPECT_FALSE(tab->fileURL().has_value());
}

// A recording's note is written once its capture has started, after its tab opened: the window
// follows that file too, and sees a change made elsewhere after the stop without being asked.
TEST_F(MeetingWindowStateNoteEdits, ANoteARecordingWritesAfterItsTabOpenedIsFollowedOnceItStops)
{
    windowedits::SessionMaker sessions { rig.archive.root() };
    const auto session = sessions.session(QStringLiteral("Standup"));
    const auto tab = recordingTab(session);
    ASSERT_NE(tab, nullptr);
    // Lets the window finish whatever it does for a new tab while there is still no file. The file
    // then has to be picked up later, which is the case under test.
    drainEvents();
    ASSERT_FALSE(tab->fileURL().has_value());
    ASSERT_TRUE(awaitResult(session->start()).has_value());
    QFuture<void> stopping = session->stop();
    ASSERT_TRUE(spinUntil([&] { return stopping.isFinished(); }));
    ASSERT_TRUE(tab->fileURL().has_value());
    const QString file = *tab->fileURL();
    // The placeholder stands for empty notes. It is asserted because without it the replacement
    // below would change nothing and the wait would run out for the wrong reason.
    ASSERT_TRUE(wikitest::readText(file).contains(QStringLiteral("*No notes.*")));

    const QString theirs
        = wikitest::readText(file).replace(QStringLiteral("*No notes.*"), QStringLiteral("Written in an editor."));
    wikitest::writeBytes(file, theirs.toUtf8());
    // Nobody asks the window to look at its files, so the text can arrive only through the watcher
    // while spinUntil runs the event loop.
    EXPECT_TRUE(spinUntil([&] { return tab->transcript()->notes() == QStringLiteral("Written in an editor."); }));
    EXPECT_FALSE(tab->isEdited());
    EXPECT_EQ(wikitest::readText(file), theirs);
}

// A full disk (a real 64 KiB tmpfs as the archive) during a save: a clear error, the previous file
// whole, the tab still edited; the same save goes through once there is room.
TEST_F(MeetingWindowStateNoteEdits, AFullDiskFailsTheSaveAndKeepsThePreviousFile)
{
    // One short edit and one of 20000 bytes, so the failure is tested for a note that hardly grows
    // and for one that needs much more room. Both fit into 64 KiB once the filler is gone.
    for (const qsizetype size : { qsizetype(40), qsizetype(20000) }) {
        SCOPED_TRACE(size);
        // Created inside the loop, so each size starts on an empty disk and the previous one is
        // gone by then.
        ScopedTmpfs disk(64);
        if (!disk.mounted()) {
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
        }
        MeetingTranscriptSettings::saveSaveDirectory(disk.path());
        const QString file = disk.filePath(QStringLiteral("sync.md"));
        // The note must be written and opened before the disk is filled, or there would be no
        // earlier version to keep.
        wikitest::writeBytes(file, syncNote.toUtf8());
        const auto tab = open(file);
        ASSERT_NE(tab, nullptr);
        disk.fill(QStringLiteral("filler"));
        const QString edit(size, QLatin1Char('n'));
        tab->transcript()->setNotes(edit);

        const QString output = printed([&] { rig.state.saveActiveTab(); });
        EXPECT_EQ(output, QStringLiteral("The disk is full: \u201Csync.md\u201D was not saved\n"));
        EXPECT_EQ(rig.state.noteSaveError(), QStringLiteral("The disk is full: \u201Csync.md\u201D was not saved"));
        // The bytes are compared, so a file cut short or emptied by the failed write would be
        // caught.
        EXPECT_EQ(wikitest::readBytes(file), syncNote.toUtf8());
        EXPECT_TRUE(tab->isEdited());
        rig.state.followTabFiles(); // what the watcher does on a change
        EXPECT_EQ(tab->transcript()->notes(), edit) << "the file was read back over the unsaved text";
        // The complete listing shows that the failed save left no half-written extra file behind,
        // which would also take up space on the full disk.
        EXPECT_EQ(disk.allFiles(), (QStringList { QStringLiteral("filler"), QStringLiteral("sync.md") }));

        // Nothing is typed again after this. The save works from the text the tab kept, which is
        // why it had to stay edited.
        ASSERT_TRUE(disk.makeRoom(QStringLiteral("filler")));
        rig.state.saveActiveTab();
        EXPECT_EQ(rig.state.noteSaveError(), std::nullopt);
        EXPECT_TRUE(wikitest::readText(file).contains(edit));
        // The tab is closed and the archive setting put back while the disk is still mounted,
        // since at the end of this pass the disk goes away and the tab's file with it.
        rig.state.closeTab(tab->id());
        MeetingTranscriptSettings::saveSaveDirectory(rig.archive.root());
    }
}
