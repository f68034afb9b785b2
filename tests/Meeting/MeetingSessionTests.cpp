/*
 * Takes a meeting session through its life against the rig's fakes: start, audio and segments
 * coming in, saves of the note, then the stop with its drain. A test awaits start(), sends audio
 * through the fake capture or hands a finished segment straight to the pipeline's callback, and
 * reads the result from the transcript, the console lines or the files on disk. The order matters,
 * because the rig's pipeline pointer is set only when the session asks for a pipeline. Tests that
 * need another archive root than the rig's build the session themselves instead of calling make().
 */
#include "Meeting/MeetingSessionTestRig.h"

#include "Meeting/InterruptedMeetingRecovery.h"
#include "Transcription/ChunkedTranscriptResult.h"
#include "support/MissingPart.h"
#include "support/ScopedTmpfs.h"

#include <QFileInfo>

#include <filesystem>

#include "Support/AppPaths.h"
#include "Support/FutureCallback.h"

using namespace std::chrono_literals;

namespace meetingsessiontest {

using MeetingSession = MeetingSessionRig;

TEST_F(MeetingSession, AStopBeforeAnyStartRefusesEveryLaterStart)
{
    auto& s = make();
    auto stopped = s.stop();
    EXPECT_TRUE(stopped.isFinished());
    EXPECT_TRUE(s.stopRequested());

    auto started = s.start();
    ASSERT_TRUE(started.isFinished());
    // A refused start is no error: its future is already finished and holds a value, although
    // nothing was captured and no note was made.
    EXPECT_TRUE(started.result().has_value());
    EXPECT_FALSE(s.isActive());
    EXPECT_FALSE(s.isStarting());
    EXPECT_EQ(capture->starts, 0);
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(MeetingSession, AStopDuringTheStartWaitsAndThenDrainsOnce)
{
    // In this mode the start stays open until release(), which leaves room for a stop in the
    // middle of it.
    capture->mode = FakeMeetingAudioCapture::Mode::wait;
    auto& s = make();
    auto started = s.start();
    EXPECT_TRUE(s.isStarting());
    auto stopped = s.stop();
    // Gives a stop that did not wait the chance to finish, so that the check below can fail.
    drainEvents();
    EXPECT_FALSE(stopped.isFinished()) << "the stop waits for the start";
    EXPECT_EQ(capture->stops, 0);

    capture->release();
    ASSERT_TRUE(spinUntil([&] { return stopped.isFinished(); }));
    // The start is not cancelled by the waiting stop: it succeeds first, and then the one drain
    // ends the meeting and leaves a single note with an end date.
    EXPECT_TRUE(started.result().has_value());
    EXPECT_EQ(capture->stops, 1);
    EXPECT_FALSE(s.isActive());
    EXPECT_FALSE(s.isDraining());
    EXPECT_TRUE(s.transcript().endDate().has_value());
    ASSERT_EQ(notes().size(), 1);
    EXPECT_EQ(notes().first(), *s.fileURL());
    EXPECT_EQ(console.filter(QStringLiteral("stopped '")).size(), 1);
}

TEST_F(MeetingSession, TwoStopsDuringOneDrainShareIt)
{
    // The test keeps this promise, so the drain stays open at the tagger until the test answers
    // it.
    auto tagging = std::make_shared<QPromise<std::optional<SpeakerTaggedTranscript>>>();
    auto o = options();
    o.remoteSpeakerTagger = [tagging](const QUuid&, const std::vector<float>&) {
        tagging->start();
        return tagging->future();
    };
    auto& s = make(QStringLiteral("Weekly sync"), std::move(o));
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    // System audio is the remote side of the meeting, the side whose speakers are tagged.
    capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.25f));

    QStringList finished;
    auto first = s.stop();
    ASSERT_TRUE(spinUntil([&] { return s.isTaggingRemoteSpeakers(); })) << "the drain waits in the tagger";
    auto second = s.stop();
    FutureCallback::whenFinished(first, &s, [&](const QFuture<void>&) { finished << "first"; });
    FutureCallback::whenFinished(second, &s, [&](const QFuture<void>&) { finished << "second"; });
    // Both callbacks are in place and the events have run, so an empty list means that neither
    // stop ended before the tagger answered.
    drainEvents();
    EXPECT_TRUE(finished.isEmpty());

    // An answer without a tagged transcript is enough to let the drain go on.
    tagging->addResult(std::nullopt);
    tagging->finish();
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }));
    // The callers hear of the shared end in the order in which they asked for the stop.
    EXPECT_EQ(finished, (QStringList { "first", "second" }));
    EXPECT_EQ(capture->stops, 1);
    EXPECT_EQ(console.filter(QStringLiteral("stopped '")).size(), 1);
}

TEST_F(MeetingSession, ASecondStartWhileStartingOrActiveDoesNothing)
{
    capture->mode = FakeMeetingAudioCapture::Mode::wait;
    auto& s = make();
    auto first = s.start();
    auto whileStarting = s.start();
    // The second call does not join the first one: it is finished at once, while the first start
    // still waits for the capture.
    EXPECT_TRUE(whileStarting.isFinished());
    capture->release();
    ASSERT_TRUE(awaitResult(first).has_value());
    EXPECT_TRUE(s.isActive());
    auto whileActive = s.start();
    EXPECT_TRUE(whileActive.isFinished());
    EXPECT_EQ(capture->starts, 1);
    EXPECT_EQ(console.filter(QStringLiteral("started '")).size(), 1);
}

TEST_F(MeetingSession, AFailedCaptureFailsTheStartAndLeavesNoNote)
{
    capture->mode = FakeMeetingAudioCapture::Mode::fail;
    auto& s = make();
    const auto result = awaitResult(s.start());
    ASSERT_FALSE(result.has_value());
    // The capture's own error reaches the caller of start() unchanged.
    EXPECT_EQ(result.error(), capture->error);
    EXPECT_FALSE(s.isActive());
    EXPECT_FALSE(s.isStarting());
    EXPECT_FALSE(s.fileURL().has_value());

    // A stop after a failed start must still finish, so that a caller can stop without knowing how
    // the start went.
    ASSERT_TRUE(finishes(s.stop()));
    EXPECT_FALSE(s.isDraining());
    EXPECT_TRUE(notes().isEmpty()) << "a meeting that never recorded leaves nothing in the archive";
    EXPECT_FALSE(s.fileURL().has_value());
}

TEST_F(MeetingSession, OnlyAChunkLouderThanTheThresholdEndsTheNoAudioWatch)
{
    // The comparison is strict: a sample of 0.001 still counts as silence and 0.0011 does not. The
    // last case has its loud sample at the end, so looking at the first sample alone would miss
    // it.
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool loud;
    };
    const std::vector<Case> cases {
        { "exactly 0.001", { 0.001f }, false },
        { "0.0011", { 0.0011f }, true },
        { "no samples", {}, false },
        { "quiet then one loud sample", { 0.0f, 0.0f, 0.0f, 0.01f }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The timer fake is shared by the rounds, so the entries of the session before go first;
        // otherwise fire(10s) could still reach them.
        timers->entries.clear();
        auto& s = make();
        ASSERT_TRUE(awaitResult(s.start()).has_value());
        capture->deliver(AudioStreamSource::mic, c.samples);
        // Lets the delivered chunk take effect before the ten seconds are declared over.
        drainEvents();
        timers->fire(10s);
        EXPECT_EQ(s.noAudioDetected(), !c.loud);
        EXPECT_EQ(console.contains(QStringLiteral("no audio detected after 10 seconds")), !c.loud);
        // The first case leaves the "no audio" line here, and the second would then seem to have
        // printed it.
        console.clear();
        ASSERT_TRUE(finishes(s.stop()));
    }
}

TEST_F(MeetingSession, TheNoAudioFlagComesAtTenSecondsAndLoudSystemAudioClearsIt)
{
    auto& s = make();
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    EXPECT_EQ(timers->fire(10s), 1);
    EXPECT_TRUE(s.noAudioDetected());
    EXPECT_TRUE(s.isActive()) << "recording goes on";

    capture->deliver(AudioStreamSource::system, std::vector<float>(160, 0.5f));
    // The flag does not have to clear within deliver(), so the test waits for it with the event
    // loop running.
    ASSERT_TRUE(spinUntil([&] { return !s.noAudioDetected(); }));
    ASSERT_TRUE(finishes(s.stop()));
    // Once the meeting is stopped, no ten-second timer is left to fire.
    EXPECT_EQ(timers->fire(10s), 0);
}

TEST_F(MeetingSession, SegmentsKeepTheirArrivalOrderAndTheirSource)
{
    auto& s = make();
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    // Segments go in by hand, the one for seconds 30 to 60 before the one for 0 to 30. The
    // callback does its work before it returns, so the transcript and the note can be read right
    // after it without running events.
    pipeline->onSegmentTranscribed({ AudioStreamSource::system, 30, 60, QStringLiteral("later chunk") });
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("earlier chunk") });
    const auto& segments = s.transcript().segments();
    ASSERT_EQ(segments.size(), 2);
    // The speaker follows from the source alone: system audio is the remote side, the microphone
    // is the user.
    EXPECT_EQ(segments[0].speaker, SpeakerLabel::remote());
    EXPECT_EQ(segments[0].text, QStringLiteral("later chunk"));
    EXPECT_EQ(segments[0].startTime, 30);
    EXPECT_EQ(segments[1].speaker, SpeakerLabel::me());
    EXPECT_EQ(segments[1].text, QStringLiteral("earlier chunk"));
    EXPECT_TRUE(read(*s.fileURL()).contains(QStringLiteral("later chunk")));
}

TEST_F(MeetingSession, TheFirstSaveChoosesTheFileAndARenameKeepsIt)
{
    auto& s = make();
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    ASSERT_TRUE(s.fileURL().has_value());
    // The path is fixed by the save made during the start, with "Weekly sync" turned into
    // weekly-sync.md.
    const QString file = *s.fileURL();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("weekly-sync.md"));
    EXPECT_TRUE(console.contains(QStringLiteral("transcript file created at ") + file));

    s.transcript().setMeetingName(QStringLiteral("Planning"));
    // Any segment makes the session save again, now under the new name. Only the heading changes;
    // a second file here would split the meeting over two notes.
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("hello") });
    EXPECT_EQ(*s.fileURL(), file);
    EXPECT_EQ(notes(), QStringList { file });
    EXPECT_TRUE(read(file).startsWith(QStringLiteral("# Planning\n")));
}

TEST_F(MeetingSession, AFilePointedElsewhereTakesTheLaterSaves)
{
    auto& s = make();
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    ASSERT_TRUE(s.fileURL().has_value());
    const QString renamed = QFileInfo(*s.fileURL()).dir().filePath(QStringLiteral("planning.md"));
    ASSERT_TRUE(QFile::rename(*s.fileURL(), renamed));
    int announced = 0;
    // In this namespace MeetingSession is the test fixture, so the class under test needs the
    // leading colons.
    QObject::connect(&s, &::MeetingSession::fileURLChanged, [&announced] { ++announced; });

    s.setFileURL(renamed);
    // Setting the same path again changes nothing and is not announced.
    s.setFileURL(renamed);
    EXPECT_EQ(announced, 1);
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("after the rename") });
    // A single file also shows that the later save did not bring the old name back to life.
    EXPECT_EQ(notes(), QStringList { renamed });
    EXPECT_TRUE(read(renamed).contains(QStringLiteral("after the rename")));
}

// The note edited in another program while the meeting records: the next save leaves that file
// as it is and the recording goes on in a conflict copy beside it, which later saves keep.
TEST_F(MeetingSession, ANoteEditedElsewhereWhileRecordingIsKeptAndTheRecordingGoesOnBeside)
{
    auto& s = make();
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    ASSERT_TRUE(s.fileURL().has_value());
    const QString file = *s.fileURL();
    // Each conflict adds two entries, the original and the copy, so a size of 2 after both saves
    // means exactly one conflict.
    QStringList conflicts;
    QObject::connect(&s, &::MeetingSession::noteConflict,
        [&conflicts](const QString& original, const QString& copy) { conflicts << original << copy; });
    // The other program's text differs from what the session last wrote, which is what the next
    // save has to notice.
    const QString theirs = read(file).replace(QStringLiteral("*No notes.*"), QStringLiteral("Typed in an editor."));
    {
        // The inner scope closes the file, so the edit is on disk before the session saves.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(theirs.toUtf8());
    }
    // The first segment's save meets the foreign edit and moves to the copy; the second finds the
    // copy as the session left it and stays there.
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("first words") });
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 30, 60, QStringLiteral("second words") });

    EXPECT_EQ(read(file), theirs);
    ASSERT_EQ(conflicts.size(), 2);
    EXPECT_EQ(conflicts[0], file);
    EXPECT_EQ(*s.fileURL(), conflicts[1]);
    EXPECT_TRUE(QFileInfo(conflicts[1]).fileName().startsWith(QStringLiteral("weekly-sync (conflict ")));
    EXPECT_TRUE(read(conflicts[1]).contains(QStringLiteral("second words")));
    EXPECT_EQ(notes().size(), 2);
}

TEST_F(MeetingSession, AFailedFirstSaveIsTriedAgainAtTheNextSegment)
{
    // the archive folder is a plain file, so no day folder can be made in it
    const QString blocked = archive.path() + QStringLiteral("/archive");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto o = options();
    // Built without make(), which would put the archive at the rig's own folder.
    session = std::make_unique<::MeetingSession>(QStringLiteral("Weekly sync"), nullptr, blocked, std::move(o));
    auto& s = *session;
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    // A note that cannot be saved does not fail the start: the meeting records on, without a file
    // for now.
    EXPECT_TRUE(s.isActive());
    EXPECT_FALSE(s.fileURL().has_value());
    EXPECT_EQ(console.filter(QStringLiteral("failed to save transcript — ")).size(), 1);

    // The plain file makes way for a real folder, so the next save can succeed. It writes the
    // whole transcript, not just what is new since the failure.
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked));
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("hello") });
    ASSERT_TRUE(s.fileURL().has_value());
    EXPECT_TRUE(s.fileURL()->startsWith(blocked + QLatin1Char('/')));
    EXPECT_TRUE(read(*s.fileURL()).contains(QStringLiteral("hello")));
}

// The archive's disk full during a meeting (a real 64 KiB tmpfs): each save says why it failed
// and leaves the note as it last was, and the stop, which cannot write the note either, keeps
// the meeting's audio for the recovery at the next launch.
TEST_F(MeetingSession, AFullArchiveDiskKeepsTheLastNoteAndTheAudioForTheNextLaunch)
{
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        VS_MISSING_PART("a tmpfs: " << disk.why().toStdString());
    }
    // The audio goes to a folder outside the small disk, so filling that disk does not stop the
    // spool.
    QTemporaryDir spoolRoot;
    auto o = options();
    o.audioSpoolRoot = spoolRoot.path();
    session = std::make_unique<::MeetingSession>(QStringLiteral("Weekly sync"), nullptr, disk.path(), std::move(o));
    auto& s = *session;
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("said before the disk filled") });
    ASSERT_TRUE(s.fileURL().has_value());
    const QString file = *s.fileURL();
    // The last good state of the note, compared byte for byte in meaning after each failed save
    // below.
    const QString before = read(file);
    ASSERT_TRUE(before.contains(QStringLiteral("said before the disk filled")));
    ASSERT_TRUE(s.audioSpoolFolder().has_value());
    const QString spool = *s.audioSpoolFolder();

    disk.fill(QStringLiteral("filler"));
    // Only failures from here on are to be counted.
    console.clear();
    // These 20000 characters add at least 20000 bytes to the note, so the save cannot get by on a
    // little room left over.
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 30, 60, QString(20000, QLatin1Char('w')) });
    EXPECT_EQ(read(file), before);
    EXPECT_EQ(console.filter(QStringLiteral("failed to save transcript — ")).size(), 1)
        << console.join(u'\n').toStdString();
    EXPECT_TRUE(console.join(u'\n').contains(QStringLiteral("The disk is full"))) << console.join(u'\n').toStdString();
    capture->deliver(AudioStreamSource::mic, std::vector<float>(16000, 0.25f));
    // 16000 samples make 32000 bytes, two for each sample. Waiting for the full size keeps the
    // stop from coming before the audio is on disk.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(spool + QStringLiteral("/mic.pcm")).size() == 32000; }, 10s));

    ASSERT_TRUE(finishes(s.stop()));
    EXPECT_EQ(read(file), before) << "the note stays whole";
    // Hidden files are listed too, since a temporary file may begin with a dot.
    QStringList left = QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList { QFileInfo(file).fileName() }) << "no half-written file beside it";
    EXPECT_FALSE(console.filter(QStringLiteral("the meeting's audio stays in ") + spool).isEmpty())
        << console.join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo(spool + QStringLiteral("/mic.pcm")).size(), 32000);
    const auto interrupted = InterruptedMeetingRecovery::find(spoolRoot.path());
    // What the next launch would find: one unfinished meeting whose record still points at the old
    // note.
    ASSERT_EQ(interrupted.size(), 1);
    EXPECT_EQ(interrupted.first().record.noteFile, file);
}

// The disk already full when the meeting starts: its small note never fits. No empty note is
// taken as written; the stop says the note could not be written, and the audio stays for the
// recovery at the next launch.
TEST_F(MeetingSession, AMeetingStoppedOnAFullDiskSaysItsNoteWasNotWrittenAndKeepsItsAudio)
{
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        VS_MISSING_PART("a tmpfs: " << disk.why().toStdString());
    }
    disk.fill(QStringLiteral("filler"));
    QTemporaryDir spoolRoot;
    auto o = options();
    o.audioSpoolRoot = spoolRoot.path();
    session = std::make_unique<::MeetingSession>(QStringLiteral("Weekly sync"), nullptr, disk.path(), std::move(o));
    auto& s = *session;
    // Collects each message about a failed write: those of the single saves first, then the one
    // from the stop.
    QStringList said;
    QObject::connect(&s, &::MeetingSession::noteNotWritten, &s, [&](const QString& message) { said << message; });
    int written = 0;
    QObject::connect(&s, &::MeetingSession::noteWritten, &s, [&] { ++written; });
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    pipeline->onSegmentTranscribed({ AudioStreamSource::mic, 0, 30, QStringLiteral("said on a full disk") });
    ASSERT_TRUE(s.audioSpoolFolder().has_value());
    const QString spool = *s.audioSpoolFolder();
    capture->deliver(AudioStreamSource::mic, std::vector<float>(16000, 0.25f));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(spool + QStringLiteral("/mic.pcm")).size() == 32000; }, 10s));

    ASSERT_TRUE(finishes(s.stop()));
    EXPECT_EQ(written, 0) << "no save was taken as written";
    EXPECT_FALSE(s.fileURL().has_value());
    QStringList left;
    // Looks at the top of the disk and one folder down, hidden files included. A folder that was
    // made for the note may stay, since only files are listed; for a plain file the inner listing
    // is empty.
    for (const QFileInfo& entry :
        QDir(disk.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isFile()) {
            left << entry.fileName();
        }
        for (const QString& inner : QDir(entry.filePath()).entryList(QDir::Files | QDir::Hidden)) {
            left << entry.fileName() + QLatin1Char('/') + inner;
        }
    }
    EXPECT_EQ(left, QStringList { QStringLiteral("filler") }) << "no empty note is left";
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("The disk is full: \u201Cweekly-sync.md\u201D was not saved")))
        << said.first().toStdString();
    // The stop's message wraps the reason of the failed save and adds what becomes of the audio,
    // so the user is not left with the bare error.
    EXPECT_EQ(said.last(),
        QStringLiteral(
            "The meeting\u2019s note could not be written (The disk is full: \u201Cweekly-sync.md\u201D was not saved)."
            " Its audio is kept and goes into the note at the next launch."));
    EXPECT_EQ(QFileInfo(spool + QStringLiteral("/mic.pcm")).size(), 32000);
    const auto interrupted = InterruptedMeetingRecovery::find(spoolRoot.path());
    ASSERT_EQ(interrupted.size(), 1);
    // There is no note file to go by here, so the meeting's name in the record is what tells the
    // recovery which meeting this was.
    EXPECT_EQ(interrupted.first().record.meetingName, QStringLiteral("Weekly sync"));
}

TEST_F(MeetingSession, TheChunkFolderGoesWhenTheStopIsDoneAndOldLeftoversGoAtAStart)
{
    // The identifier is a throw-away one, used only to learn the layout: the first path() drops
    // the chunks folder, the second drops the meeting's folder, and the common root is left.
    const QString root = QFileInfo(QFileInfo(AppPaths::meetingChunkDirectory(QUuid::createUuid())).path()).path();
    const QString stale = root + QStringLiteral("/meeting-OLD/chunks");
    const QString recent = root + QStringLiteral("/meeting-RECENT/chunks");
    ASSERT_TRUE(QDir().mkpath(stale));
    ASSERT_TRUE(QDir().mkpath(recent));
    const auto twoDaysAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    // Both the chunks folder and its parent are set back 48 hours, so the leftover is old
    // whichever of the two is looked at.
    for (const QString& path : { stale, QFileInfo(stale).path() }) {
        std::filesystem::last_write_time(path.toStdString(), twoDaysAgo);
    }

    auto& s = make();
    ASSERT_TRUE(awaitResult(s.start()).has_value());
    capture->deliver(AudioStreamSource::mic, std::vector<float>(1600, 0.25f));
    capture->deliver(AudioStreamSource::system, std::vector<float>(1600, 0.5f));
    // Each source has only 1600 samples waiting; this has them transcribed now instead of after a
    // full interval, giving one segment for each source.
    pipeline->drainAndTranscribe();
    ASSERT_TRUE(spinUntil([&] { return s.transcript().segments().size() == 2; }));
    // The chunk file has to be there during the meeting, or its absence after the stop would prove
    // nothing.
    EXPECT_TRUE(QFileInfo::exists(s.chunkDirectory() + QStringLiteral("/chunk-0-mic.wav")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stale).path())) << "a leftover older than a day goes";
    EXPECT_TRUE(QFileInfo::exists(recent)) << "a recent folder may belong to a running meeting";

    ASSERT_TRUE(finishes(s.stop()));
    EXPECT_FALSE(QFileInfo::exists(s.meetingDirectory()));
    // The segments outlive the folder, and the stop does not transcribe the same audio again.
    EXPECT_EQ(s.transcript().segments().size(), 2);
}

} // namespace meetingsessiontest
