// Saving and renaming the selected meeting tab's note on a temporary archive: only an edited
// note is written, its change-log event, a note gone or outside the archive, a failed write that
// is reported and kept, and renames after the meeting's title.
#include "MeetingWindowStateEditRig.h"
#include "MeetingWindowStateSessionMaker.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using windowedits::EditRig;

namespace {

const QString syncNote = QStringLiteral("# Sync\n\n**Date:** Jul 15, 2026 at 9:00 AM\n\n## Notes\n\nFirst notes.\n\n## Transcript\n\n");
const QDateTime longAgo(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);

class MeetingWindowStateNoteEdits : public ::testing::Test {
protected:
    // Opens the note file in a tab, which becomes the selected one.
    std::shared_ptr<OpenMeetingTab> open(const QString& path)
    {
        rig.state.openFile(path);
        const auto tab = rig.state.activeTab();
        EXPECT_NE(tab, nullptr) << path.toStdString();
        return tab;
    }
    std::shared_ptr<OpenMeetingTab> openSync() { return open(rig.write(QStringLiteral("2026-07-15/sync.md"), syncNote)); }

    static void setModified(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    static QDateTime modified(const QString& path) { return QFileInfo(path).lastModified().toUTC(); }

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
    EXPECT_EQ(written, MeetingMarkdownWriter::renderMarkdown(*tab->transcript()));
    EXPECT_TRUE(written.contains(QStringLiteral("Edited notes.")));
    EXPECT_FALSE(tab->isEdited());
    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].operation, QStringLiteral("edit_meeting_note"));
    EXPECT_EQ(events[0].actor, VorntSaffelHistoryActor::user);
    EXPECT_EQ(events[0].summary, QStringLiteral("Saved meeting note edits for Sync."));
    EXPECT_EQ(events[0].relativePath, QStringLiteral("2026-07-15/sync.md"));
    EXPECT_EQ(events[0].beforeHash, VorntSaffelHistoryStore::stableHash(syncNote));
    EXPECT_EQ(events[0].afterHash, VorntSaffelHistoryStore::stableHash(written));
    EXPECT_EQ(events[0].metadata, (VorntSaffelHistoryStore::Metadata{{QStringLiteral("meeting_name"), QStringLiteral("Sync")},
                                                                       {QStringLiteral("source"), QStringLiteral("meeting_editor")}}));
}

TEST_F(MeetingWindowStateNoteEdits, AnUneditedNoteIsNotRewritten)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    setModified(*tab->fileURL(), longAgo);
    rig.state.saveActiveTab();
    EXPECT_EQ(modified(*tab->fileURL()), longAgo);
    EXPECT_EQ(wikitest::readText(*tab->fileURL()), syncNote);
    EXPECT_FALSE(rig.hasHistory());

    tab->transcript()->setNotes(QStringLiteral("Edited."));
    rig.state.saveActiveTab();
    setModified(*tab->fileURL(), longAgo);
    rig.state.saveActiveTab();
    EXPECT_EQ(modified(*tab->fileURL()), longAgo) << "a saved tab is clean again";
    EXPECT_EQ(rig.events().size(), 1u);
}

TEST_F(MeetingWindowStateNoteEdits, AnEditedNoteWhoseFileWasDeletedIsWrittenAgain)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    tab->transcript()->setNotes(QStringLiteral("Kept in the tab."));
    ASSERT_TRUE(QFile::remove(*tab->fileURL()));
    rig.state.saveActiveTab();

    EXPECT_TRUE(wikitest::readText(*tab->fileURL()).contains(QStringLiteral("Kept in the tab.")));
    const auto events = rig.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].beforeHash, std::nullopt);
    EXPECT_EQ(events[0].beforeSnapshotPath, std::nullopt);
    EXPECT_TRUE(events[0].afterSnapshotPath.has_value());
}

TEST_F(MeetingWindowStateNoteEdits, AnEditedNoteOutsideTheArchiveIsWrittenWithoutAnEvent)
{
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
    ASSERT_TRUE(QDir().mkpath(file)) << "a folder in the note's place";

    const QString output = printed([&] { rig.state.saveActiveTab(); });
    EXPECT_TRUE(output.startsWith(QStringLiteral("Failed to save sync.md: "))) << output.toStdString();
    ASSERT_TRUE(rig.state.noteSaveError().has_value());
    EXPECT_EQ(*rig.state.noteSaveError() + QLatin1Char('\n'), output);
    EXPECT_TRUE(tab->isEdited());
    EXPECT_FALSE(rig.hasHistory());

    ASSERT_TRUE(QDir(file).removeRecursively());
    rig.state.saveActiveTab();
    EXPECT_EQ(rig.state.noteSaveError(), std::nullopt) << "a good save clears the message";
    EXPECT_TRUE(wikitest::readText(file).contains(QStringLiteral("Must not be lost.")));
    EXPECT_EQ(rig.events().size(), 1u);
}

TEST_F(MeetingWindowStateNoteEdits, ARenameThatWouldNotMoveOnlySaves)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    const QString file = *tab->fileURL();
    rig.write(QStringLiteral("2026-07-15/other.md"), QStringLiteral("# Other\n"));
    for (const QString& name : {QStringLiteral("SYNC!"), QStringLiteral("Other")}) {
        SCOPED_TRACE(name.toStdString());
        tab->transcript()->setMeetingName(name);
        const QString output = printed([&] { rig.state.renameActiveTab(); });
        EXPECT_EQ(tab->fileURL(), file);
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        EXPECT_TRUE(wikitest::readText(file).startsWith(QStringLiteral("# ") + name + QLatin1Char('\n')));
    }
    EXPECT_EQ(wikitest::readText(rig.archive.path(QStringLiteral("2026-07-15/other.md"))), QStringLiteral("# Other\n"));
}

TEST_F(MeetingWindowStateNoteEdits, ANameWithoutLettersRenamesToMeeting)
{
    const auto tab = openSync();
    ASSERT_NE(tab, nullptr);
    tab->transcript()->setMeetingName(QStringLiteral("!!!"));
    const QString output = printed([&] { rig.state.renameActiveTab(); });
    EXPECT_EQ(tab->fileURL(), rig.archive.path(QStringLiteral("2026-07-15/meeting.md")));
    EXPECT_EQ(output, QStringLiteral("Renamed sync.md \u2192 meeting.md\n"));
}

TEST_F(MeetingWindowStateNoteEdits, ARenamedRecordingKeepsSavingIntoTheNewFile)
{
    windowedits::SessionMaker sessions{rig.archive.root()};
    const auto session = sessions.startedSession(QStringLiteral("Weekly sync"));
    ASSERT_TRUE(session->fileURL().has_value());
    const QString old = *session->fileURL();
    rig.state.addRecordingTab(session);
    const auto tab = rig.state.activeTab();
    ASSERT_NE(tab, nullptr);

    session->transcript().setMeetingName(QStringLiteral("Planning"));
    const QString output = printed([&] { rig.state.renameActiveTab(); });
    const QString renamed = QFileInfo(old).dir().filePath(QStringLiteral("planning.md"));
    EXPECT_EQ(output, QStringLiteral("Renamed weekly-sync.md \u2192 planning.md\n"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(tab->fileURL(), renamed);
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
    const auto* meeting = rig.state.indexTabs().first()->content().as<NavTabContent::MeetingContent>();
    ASSERT_NE(meeting, nullptr);
    const std::shared_ptr<OpenMeetingTab> tab = meeting->tab;
    ASSERT_EQ(rig.state.activeTab(), nullptr);
    const QString old = *tab->fileURL();

    tab->transcript()->setMeetingName(QStringLiteral("Roadmap"));
    rig.state.renameActiveTab();
    EXPECT_EQ(tab->fileURL(), old) << "no active meeting tab: nothing is renamed";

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
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].operation, QStringLiteral("edit_meeting_note"));
    EXPECT_EQ(events[1].relativePath, QStringLiteral("2026-07-15/roadmap.md"));
}
