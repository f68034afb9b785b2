// "Save as note" of the chat bubble: where the chat note goes, its name and text, what the button
// shows afterwards, and a failed save. The archive folder is a temporary one.
#include "SaffelChat/ContextBubbleViewState.h"

#include "Debug/DebugLogCategory.h"
#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "SaffelChat/SaffelChatSession.h"

#include "support/ContextBubbleTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeWindowList.h"
#include "support/FileContents.h"
#include "support/ScopedHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using bubbletest::Hooks;
using bubbletest::reply;
using bubbletest::userMessage;

// A bubble's state over a session, the archive in a temporary home, the clock pinned.
struct NoteRig {
    // Members are initialized in declaration order: archive is built from home.path(), so home
    // must stay above it. It is also destroyed after everything below it.
    ScopedHome home;
    QString archive = home.path() + QStringLiteral("/Archive");
    Hooks hooks;
    SaffelChatSession session;
    // Declared below hooks and session so that it is destroyed before them; it is constructed with
    // a pointer to the session.
    std::unique_ptr<ContextBubbleViewState> state;
    // The clock lambda and dayFolder() both read this on each call, so a test moves time for both
    // by assigning to it.
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
    QStringList logLines;

    // The archive folder exists and is stored in the settings before the state is built. The
    // lambdas set here capture this, so a rig must stay where it was constructed and not be copied
    // or moved.
    NoteRig()
    {
        QDir().mkpath(archive);
        MeetingTranscriptSettings::saveSaveDirectory(archive);
        // The category is folded into the line as a prefix, which lets a test check category and
        // text with one string comparison.
        session.debugLogger = [this](DebugLogCategory category, const QString& line) {
            logLines.append(
                (category == DebugLogCategory::model ? QStringLiteral("model: ") : QStringLiteral("other: ")) + line);
        };
        state
            = std::make_unique<ContextBubbleViewState>(&session, hooks.callbacks(), std::make_shared<FakeWindowList>());
        state->clock = [this] { return now; };
    }

    // Only computes the path and creates nothing, so tests can use it to check that the folder is
    // absent. It follows the current value of now, not the time of an earlier save.
    QString dayFolder() const { return archive + u'/' + MeetingMarkdownWriter::dateFolderName(now); }
    // Lists plain files sorted by name; a day folder that does not exist gives an empty list.
    QStringList notes() const { return QDir(dayFolder()).entryList(QDir::Files, QDir::Name); }
    QStringList openCalls() const { return hooks.calls.filter(QStringLiteral("open:")); }
};

// Takes the message by value, so the timestamp is set on a copy and the caller's message is
// unchanged.
SaffelChatMessage at(SaffelChatMessage message, const QDateTime& time)
{
    message.timestamp = time;
    return message;
}

struct NameCase {
    const char* name;
    QList<SaffelChatMessage> messages;
    QString file;
};

} // namespace

// Each case saves one thread and checks the name, the content, the saved flag, the open request
// and that the thread keeps its length.
TEST(ContextBubbleViewNote, FileNamesComeFromTheFirstUserMessage)
{
    // The first 40 characters of the long question end with the space after "planning", and the
    // expected name has no trailing hyphen for it. A first user text without usable characters,
    // even an empty one, gives "meeting"; "zo-chat" appears only when the thread has no user
    // message.
    const QList<NameCase> cases {
        { "punctuation", { userMessage(QStringLiteral("What's up?!")), reply(QStringLiteral("All fine.")) },
            QStringLiteral("zo-what-s-up.md") },
        { "first 40 characters",
            { userMessage(QStringLiteral("Please summarize the quarterly planning document for me")),
                reply(QStringLiteral("Sure.")) },
            QStringLiteral("zo-please-summarize-the-quarterly-planning.md") },
        { "only punctuation and emoji",
            { userMessage(QStringLiteral("?!… \U0001F389\U0001F389")), reply(QStringLiteral("Party.")) },
            QStringLiteral("zo-meeting.md") },
        { "accented letters", { userMessage(QStringLiteral("Ünïcode Über")), reply(QStringLiteral("Ja.")) },
            QStringLiteral("zo-ünïcode-über.md") },
        { "Zo only", { reply(QStringLiteral("Hello there.")), reply(QStringLiteral("Still here.")) },
            QStringLiteral("zo-zo-chat.md") },
        { "empty user text", { userMessage(QString()), reply(QStringLiteral("Did you say something?")) },
            QStringLiteral("zo-meeting.md") },
        { "later user messages do not count",
            { reply(QStringLiteral("Hi.")), userMessage(QStringLiteral("Budget review")),
                userMessage(QStringLiteral("Other topic")) },
            QStringLiteral("zo-budget-review.md") },
    };
    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh rig per row gives each case its own archive, so the listing below must hold
        // exactly one file and no name can collide with an earlier row's.
        NoteRig rig;
        rig.session.setMessages(row.messages);

        rig.state->saveAsNote();

        const QString path = rig.dayFolder() + u'/' + row.file;
        EXPECT_EQ(rig.notes(), QStringList { row.file });
        EXPECT_EQ(fileContents(path), rig.session.exportThreadAsMarkdown().value_or(QString()).toUtf8())
            << "the file is the export, byte for byte";
        EXPECT_TRUE(rig.state->savedNote());
        EXPECT_EQ(rig.openCalls(), QStringList { QStringLiteral("open:") + path });
        EXPECT_EQ(rig.session.messages().size(), row.messages.size()) << "saving leaves the thread as it was";
    }
}

// A thread whose only message is empty must leave no trace: not even the day folder is created,
// and neither the flag nor an open request follows.
TEST(ContextBubbleViewNote, NothingToExportWritesNothing)
{
    NoteRig rig;
    rig.session.setMessages({ userMessage(QString()) });

    rig.state->saveAsNote();

    EXPECT_FALSE(QFileInfo::exists(rig.dayFolder()));
    EXPECT_FALSE(rig.state->savedNote());
    EXPECT_TRUE(rig.openCalls().isEmpty());
}

TEST(ContextBubbleViewNote, TheSameThreadReplacesItsNoteAndAnotherChatGetsItsOwnName)
{
    NoteRig rig;
    const QString question = QStringLiteral("Please summarize the quarterly planning document for me");
    const QDateTime first = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    rig.session.setMessages({ at(userMessage(question), first), at(reply(QStringLiteral("Here it is.")), first) });
    rig.state->saveAsNote();
    // The grown thread keeps its first two messages and their timestamps, so it still counts as
    // the same conversation when saved again.
    QList<SaffelChatMessage> longer = rig.session.messages();
    longer << at(userMessage(QStringLiteral("Thanks")), first);
    rig.session.setMessages(longer);
    rig.state->saveAsNote();
    const QString own = rig.dayFolder() + QStringLiteral("/zo-please-summarize-the-quarterly-planning.md");
    // Exported after the thread grew, so a match with the file proves that the note now includes
    // "Thanks" and is not the first save's text.
    const QByteArray firstChat = rig.session.exportThreadAsMarkdown()->toUtf8();
    ASSERT_EQ(rig.notes().size(), 1) << rig.notes().join(u' ').toStdString();
    EXPECT_EQ(fileContents(own), firstChat) << "the second save replaced the first";

    // another conversation that starts with the same 40 characters
    const QDateTime later = first.addSecs(3600);
    // The added " again" lies beyond the 40 characters used for the name, so both chats want the
    // same file. They differ in their timestamps, an hour apart, and in their texts.
    rig.session.setMessages(
        { at(userMessage(question + QStringLiteral(" again")), later), at(reply(QStringLiteral("Again.")), later) });
    rig.state->saveAsNote();
    // Saving the second chat twice checks that it finds its own "-2" note again instead of moving
    // on to a third name.
    rig.state->saveAsNote();

    const QString other = rig.dayFolder() + QStringLiteral("/zo-please-summarize-the-quarterly-planning-2.md");
    // The "-2" note comes first because '-' (0x2D) sorts before '.' (0x2E) at the point where the
    // two names part.
    EXPECT_EQ(rig.notes(),
        (QStringList { QStringLiteral("zo-please-summarize-the-quarterly-planning-2.md"),
            QStringLiteral("zo-please-summarize-the-quarterly-planning.md") }));
    EXPECT_EQ(fileContents(own), firstChat) << "the first conversation's note is kept";
    EXPECT_EQ(fileContents(other), rig.session.exportThreadAsMarkdown()->toUtf8());
    EXPECT_EQ(rig.openCalls().last(), QStringLiteral("open:") + other);
}

// Two different times are at work: the clock at saving picks the folder, while the messages' own
// time fills the date line in the note.
TEST(ContextBubbleViewNote, ANoteSavedAfterMidnightGoesIntoTheNewDayAndKeepsTheChatsTime)
{
    NoteRig rig;
    const QDateTime chatted(QDate(2026, 3, 14), QTime(23, 59, 59));
    rig.session.setMessages({ at(userMessage(QStringLiteral("Late question")), chatted),
        at(reply(QStringLiteral("Late answer")), chatted) });
    // Two seconds after the chat, but on the next date. The change takes effect although the state
    // already exists, since its clock reads the rig's value when called.
    rig.now = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 1));

    rig.state->saveAsNote();

    const QString path = rig.archive + QStringLiteral("/2026-03-15/zo-late-question.md");
    const QString text = QString::fromUtf8(fileContents(path));
    EXPECT_FALSE(QFileInfo::exists(rig.archive + QStringLiteral("/2026-03-14")));
    EXPECT_TRUE(text.contains(QStringLiteral("**Date:** ") + MeetingMarkdownWriter::dateFormatter().startText(chatted)))
        << text.toStdString();
    EXPECT_EQ(text, *rig.session.exportThreadAsMarkdown());
}

// Failure is forced through the file system: a plain file occupies the day folder's path, so no
// directory can be created there and the note has nowhere to go.
TEST(ContextBubbleViewNote, AFailedSaveIsLoggedAndNotShownAsSaved)
{
    NoteRig rig;
    rig.session.setMessages({ userMessage(QStringLiteral("Keep this")), reply(QStringLiteral("Kept.")) });
    // a plain file where the day folder should be
    QFile blocker(rig.dayFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closing leaves the empty file on disk, which is what blocks the save.
    blocker.close();
    int savedChanges = 0;
    // Counts signals as well as checking the flag afterwards, so a brief switch to saved and back
    // would also be noticed.
    QObject::connect(rig.state.get(), &ContextBubbleViewState::savedNoteChanged, [&] { ++savedChanges; });

    rig.state->saveAsNote();

    // Stops the test here if nothing was logged, because first() below needs a non-empty list.
    ASSERT_EQ(rig.logLines.size(), 1) << rig.logLines.join(u'\n').toStdString();
    EXPECT_TRUE(rig.logLines.first().startsWith(QStringLiteral("model: Zazovor Orevuzo: could not save chat note: ")))
        << rig.logLines.first().toStdString();
    // A line strictly longer than the fixed prefix must carry some reason after it; the wording is
    // left open because it may depend on the system.
    EXPECT_GT(rig.logLines.first().size(), QStringLiteral("model: Zazovor Orevuzo: could not save chat note: ").size())
        << "the line says why";
    EXPECT_FALSE(rig.state->savedNote());
    EXPECT_EQ(savedChanges, 0);
    EXPECT_TRUE(rig.openCalls().isEmpty());
    EXPECT_EQ(rig.session.messages().size(), 2) << "the conversation is still there to save again";
}

// With saves at about 0 and 1000 ms, the first save's reset falls due at about 2000 ms, roughly
// 1000 ms after the second save. A reset restarted by the second save would come about 2000 ms
// after it and break the 1700 ms limit.
TEST(ContextBubbleViewNote, EverySaveResetsTheLabelTwoSecondsAfterIt)
{
    NoteRig rig;
    rig.session.setMessages({ userMessage(QStringLiteral("Twice")), reply(QStringLiteral("Sure.")) });
    QElapsedTimer clock;
    clock.start();
    rig.state->saveAsNote();
    // Runs the event loop instead of just sleeping, so a reset that came too early would be
    // delivered and caught by the next check.
    runEventsFor(std::chrono::milliseconds(1000));
    ASSERT_TRUE(rig.state->savedNote());
    const qint64 secondSave = clock.elapsed();
    rig.state->saveAsNote();

    // The four seconds are only an upper bound for a reset that never comes; the wait ends as soon
    // as the flag drops.
    ASSERT_TRUE(spinUntil([&] { return !rig.state->savedNote(); }, std::chrono::seconds(4)));
    const qint64 afterSecond = clock.elapsed() - secondSave;
    // Allows 100 ms of slack below the nominal two seconds.
    EXPECT_GE(clock.elapsed(), 1900) << "not before the first save's two seconds";
    EXPECT_LT(afterSecond, 1700) << "the first save's reset is not cancelled by the second";
}

// The chat's note edited in another program after it was saved: saving the grown thread again
// keeps that edit and writes the thread beside it.
TEST(ContextBubbleViewNote, ANoteEditedElsewhereIsNotReplacedBySavingAgain)
{
    NoteRig rig;
    const QDateTime first = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    rig.session.setMessages(
        { at(userMessage(QStringLiteral("Plan the offsite")), first), at(reply(QStringLiteral("Sure.")), first) });
    rig.state->saveAsNote();
    const QString own = rig.dayFolder() + QStringLiteral("/zo-plan-the-offsite.md");
    QByteArray edited = fileContents(own);
    // Guards the edit below: with an empty or missing note there would be no "Sure." to replace,
    // and the test would prove nothing.
    ASSERT_FALSE(edited.isEmpty());
    edited.replace("Sure.", "Sure. (My note: book the venue.)");
    {
        // The inner scope destroys the QFile, which flushes and closes it, so the edit is on disk
        // before the next save looks at the note.
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited);
    }
    QList<SaffelChatMessage> longer = rig.session.messages();
    longer << at(userMessage(QStringLiteral("Thanks")), first);
    rig.session.setMessages(longer);
    rig.state->saveAsNote();

    // The edited bytes must survive unchanged, so the grown thread can neither overwrite them nor
    // be merged into them.
    EXPECT_EQ(fileContents(own), edited);
    const QString beside = rig.dayFolder() + QStringLiteral("/zo-plan-the-offsite-2.md");
    EXPECT_EQ(fileContents(beside), rig.session.exportThreadAsMarkdown()->toUtf8());
    // The open request has to name the newly written file, not the edited one that carries the
    // chat's usual name.
    EXPECT_EQ(rig.openCalls().last(), QStringLiteral("open:") + beside);
}
